/*
 * Renders a page by loading its template and the templates it extends, most derived first, and
 * then walking the node tree of the outermost base. Parser turns each text into nodes,
 * collect_blocks maps every block name to the version that wins, and render_nodes writes the
 * output, looking each block up in that map. Parsed templates are shared through a cache guarded
 * by a mutex. The block map holds plain pointers into them, so render keeps its chain of shared
 * pointers until the output is complete.
 */
#include "web/template_renderer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <set>
#include <sstream>

#include "foundation/errors.h"
#include "foundation/json_writer.h"
#include "foundation/plain_text.h"
#include "foundation/settings.h"

namespace quillmere {
namespace {
struct Node {
  enum class Kind { text, value, block };
  Kind kind = Kind::text;
  std::string text;  // literal text, value name or block name
  // Set for value nodes while parsing, so a value keeps the escaping of the template it was
  // written in, even when its block is rendered inside a base with another ending.
  bool escape = false;
  std::vector<Node> children;  // of a block
};
}  // namespace

// Outside the unnamed namespace because the header forward-declares it for the cache.
struct ParsedTemplate {
  std::string name;
  std::string parent;  // from {% extends %}, empty when none
  std::vector<Node> nodes;
};

namespace {
// The blanks a tag may hold around its name and filter.
constexpr std::string_view TAG_BLANKS = " \t\r\n";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The casts matter: isdigit and isalnum are undefined for negative char values, which non-ASCII
// bytes can have.
bool is_identifier(const std::string& word) {
  if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0]))) return false;
  for (char c : word) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// Reads one template's text into nodes; errors name the template and the line.
class Parser {
 public:
  Parser(std::string name, const std::string& text) : text_(text) { result_.name = std::move(name); }

  ParsedTemplate parse() {
    // Autoescaping follows the template's own name, as its values are written into its markup.
    escape_ = ends_with(result_.name, ".html") || ends_with(result_.name, ".xml");
    stack_.push_back(&result_.nodes);
    std::size_t position = 0;
    while (position < text_.size()) {
      // With "a{{ n }}b", open is 1 and "a" becomes text, read_tag returns 8, and the next search
      // finds no tag and returns the size, 9, so "b" is the last text.
      const std::size_t open = next_tag(position);
      add_text(text_.substr(position, open - position));
      if (open == text_.size()) break;
      position = read_tag(open);
    }
    if (stack_.size() > 1) fail(text_.size(), "block \"" + open_blocks_.back() + "\" is never closed");
    // result_ is a member, so a plain return would copy the tree. The move leaves the parser
    // spent: parse can run only once.
    return std::move(result_);
  }

 private:
  std::size_t next_tag(std::size_t from) const {
    for (std::size_t at = text_.find('{', from); at != std::string::npos; at = text_.find('{', at + 1)) {
      if (at + 1 < text_.size() && (text_[at + 1] == '{' || text_[at + 1] == '%' || text_[at + 1] == '#'))
        return at;
    }
    return text_.size();
  }

  // Reads the tag at `open`; returns the position after it.
  std::size_t read_tag(std::size_t open) {
    const char kind = text_[open + 1];
    const std::string close = kind == '{' ? "}}" : kind == '%' ? "%}" : "#}";
    // The search starts after the opening pair, so the "#" of "{#}" cannot serve both to open and
    // to close a comment.
    const std::size_t end = text_.find(close, open + 2);
    if (end == std::string::npos) fail(open, "tag is never closed");
    const std::string inner = trim_blanks(text_.substr(open + 2, end - open - 2), TAG_BLANKS);
    // A comment matches neither branch and adds no node; only the position moves past it.
    if (kind == '{') add_value(open, inner);
    if (kind == '%') add_statement(open, inner);
    return end + 2;
  }

  void add_text(std::string text) {
    if (text.empty()) return;
    stack_.back()->push_back(Node{Node::Kind::text, std::move(text), false, {}});
  }

  void add_value(std::size_t at, const std::string& inner) {
    std::string name = inner;
    bool escape = escape_;
    // Everything after the first bar must be the one word "safe", so "a | safe | safe" is refused
    // too.
    if (const auto bar = inner.find('|'); bar != std::string::npos) {
      if (trim_blanks(inner.substr(bar + 1), TAG_BLANKS) != "safe") {
        fail(at, "only the filter \"safe\" is supported");
      }
      name = trim_blanks(inner.substr(0, bar), TAG_BLANKS);
      escape = false;
    }
    if (!is_identifier(name)) fail(at, "\"" + inner + "\" is not a variable name");
    stack_.back()->push_back(Node{Node::Kind::value, name, escape, {}});
  }

  void add_statement(std::size_t at, const std::string& inner) {
    // Splitting at blanks ignores quotes: an extends name containing a blank gives three words and
    // ends as an unsupported statement.
    const std::vector<std::string> words = words_of(inner);
    const std::string keyword = words.empty() ? "" : words[0];
    if (keyword == "extends" && words.size() == 2) return set_parent(at, words[1]);
    if (keyword == "block" && words.size() == 2 && is_identifier(words[1])) return open_block(at, words[1]);
    if (keyword == "endblock" && words.size() <= 2) return close_block(at, words.size() == 2 ? words[1] : "");
    fail(at, "unsupported statement {% " + inner + " %}");
  }

  void set_parent(std::size_t at, const std::string& quoted) {
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    const bool quoted_right = quoted.size() >= 2 && (quoted.front() == '"' || quoted.front() == '\'') &&
                              quoted.back() == quoted.front();
    if (!quoted_right) fail(at, "extends needs a quoted template name");
    // More than one list on the stack means a block is open. Text may come before extends, but
    // like other text outside a child's blocks it is not rendered.
    if (stack_.size() > 1 || !result_.parent.empty()) fail(at, "extends must appear once, outside blocks");
    result_.parent = quoted.substr(1, quoted.size() - 2);
  }

  void open_block(std::size_t at, const std::string& name) {
    // Names are unique across the whole template, nested blocks included, because the block map
    // has room for one node per name.
    if (!block_names_.insert(name).second) fail(at, "block \"" + name + "\" is defined twice");
    stack_.back()->push_back(Node{Node::Kind::block, name, false, {}});
    // The pointer leads into the last node of the enclosing list. It stays valid because only the
    // innermost list grows; the enclosing one can reallocate only after close_block has popped
    // this entry.
    stack_.push_back(&stack_.back()->back().children);
    open_blocks_.push_back(name);
  }

  void close_block(std::size_t at, const std::string& name) {
    if (open_blocks_.empty()) fail(at, "endblock without a block");
    if (!name.empty() && name != open_blocks_.back())
      fail(at, "endblock " + name + " closes block \"" + open_blocks_.back() + "\"");
    stack_.pop_back();
    open_blocks_.pop_back();
  }

  [[noreturn]] void fail(std::size_t at, const std::string& what) const {
    const auto line = 1 + std::count(text_.begin(), text_.begin() + static_cast<long>(at), '\n');
    throw Error("Template " + result_.name + ", line " + std::to_string(line) + ": " + what + ".");
  }

  // Not a copy: the text must outlive the parser.
  const std::string& text_;
  ParsedTemplate result_;
  bool escape_ = false;
  std::vector<std::vector<Node>*> stack_;  // innermost open node list last
  // Changes in step with stack_, which holds one entry more, the template's top-level list.
  std::vector<std::string> open_blocks_;
  std::set<std::string> block_names_;
};

using BlockMap = std::map<std::string, const Node*>;

// The most derived template's version of each block wins: callers add child templates first.
void collect_blocks(const std::vector<Node>& nodes, BlockMap& blocks) {
  for (const Node& node : nodes) {
    if (node.kind != Node::Kind::block) continue;
    // emplace leaves an existing entry alone. Children are visited even when their block was
    // replaced, so a child may override just a nested block and keep the base's version of the one
    // around it.
    blocks.emplace(node.text, &node);
    collect_blocks(node.children, blocks);
  }
}

const std::string* find_value(const TemplateContext& context, const std::string& name) {
  // Searching from the end lets a page's own "app_name" win over the default that render puts in
  // front.
  for (auto it = context.rbegin(); it != context.rend(); ++it) {
    if (it->first == name) return &it->second;
  }
  return nullptr;
}

void render_nodes(const std::vector<Node>& nodes, const BlockMap& blocks, const TemplateContext& context,
                  std::string& out) {
  for (const Node& node : nodes) {
    switch (node.kind) {
      case Node::Kind::text:
        out += node.text;
        break;
      case Node::Kind::value:
        if (const std::string* value = find_value(context, node.text))
          out += node.escape ? escape_html(*value) : *value;
        break;
      case Node::Kind::block:
        // Cannot miss, as render collects the blocks of every template in the chain first.
        render_nodes(blocks.at(node.text)->children, blocks, context, out);
        break;
    }
  }
}

std::string read_template_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    // ENOTDIR means that a part of the path is a file, not a folder, so the template is just as
    // absent.
    if (errno == ENOENT || errno == ENOTDIR) throw NotFoundError("Template not found: " + path);
    throw Error("Template cannot be read: " + os_error_text(errno, path));
  }
  std::string text;
  char buffer[16384];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  // fread returns 0 both at the end and on an error. errno is saved here because fclose may change
  // it.
  const int error_number = errno;
  std::fclose(file);
  if (failed) throw Error("Template cannot be read: " + os_error_text(error_number, path));
  return text;
}
}  // namespace

TemplateRenderer::TemplateRenderer(std::string template_dir) : template_dir_(std::move(template_dir)) {}
TemplateRenderer::~TemplateRenderer() = default;

// Reads and parses without the lock, so a slow file does not hold up threads asking for cached
// templates. A failure throws before anything is stored, and the next call tries again.
std::shared_ptr<const ParsedTemplate> TemplateRenderer::load(const std::string& template_name) const {
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(template_name); it != cache_.end()) return it->second;
  }
  // Names come from the pages and the templates, never from a request; refuse escapes anyway.
  if (template_name.empty() || template_name.front() == '/' || template_name.find("..") != std::string::npos)
    throw Error("Invalid template name: " + template_name);
  const std::string text = read_template_file(template_dir_ + "/" + template_name);
  auto parsed = std::make_shared<const ParsedTemplate>(Parser(template_name, text).parse());
  std::lock_guard lock(mutex_);
  // Two threads may parse the same file at once; both results are equal, the first one stays.
  return cache_.emplace(template_name, std::move(parsed)).first->second;
}

std::string TemplateRenderer::render(const std::string& template_name, const TemplateContext& context) const {
  TemplateContext full{{"app_name", APP_NAME}, {"tagline", TAGLINE}};
  full.insert(full.end(), context.begin(), context.end());

  std::vector<std::shared_ptr<const ParsedTemplate>> chain{load(template_name)};
  std::set<std::string> seen{template_name};
  while (!chain.back()->parent.empty()) {
    // Refers into a template owned by a shared pointer, so it survives the chain's reallocation in
    // push_back.
    const std::string& parent = chain.back()->parent;
    // Without this check, two templates extending each other would keep the loop running and the
    // chain growing.
    if (!seen.insert(parent).second) throw Error("Template " + template_name + " extends itself through " + parent + ".");
    chain.push_back(load(parent));
  }
  BlockMap blocks;
  for (const auto& parsed : chain) collect_blocks(parsed->nodes, blocks);
  std::string out;
  render_nodes(chain.back()->nodes, blocks, full, out);
  return out;
}

std::string compact_json_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += json_text(Json(texts[i]));  // the shared writer's escaping, one text at a time
  }
  return out + "]";
}

std::string escape_html(const std::string& text) {
  return html_escaped(text, {"&#34;", "&#39;"});
}
}  // namespace quillmere
