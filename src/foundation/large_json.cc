/*
 * Turns JSON text into a document tree in one pass and offers helpers for checked reading and for
 * setting members. The parser's events reach DocumentBuilder, which drops the members a filter
 * declines and passes the rest to JsonTreeBuilder, whose stack of frames tracks the open
 * containers. Events must come in document order: a key before its value, and a close for each
 * open. Objects are handled as plain vectors of pairs, so an append does no search of its own and
 * repeated keys have to be caught here.
 */
#include "foundation/large_json.h"

#include <memory>
#include <vector>

#include "foundation/errors.h"

namespace quillmere {
namespace {
using Members = Json::object_t::Container;  // the plain vector of (key, value) under the object
constexpr std::size_t LINEAR_LOOKUP_LIMIT = 16;  // small objects are searched, larger indexed
}  // namespace

JsonTreeBuilder::JsonTreeBuilder(std::size_t object_room) : object_room_(object_room) {}
JsonTreeBuilder::~JsonTreeBuilder() = default;

// Needs an open object. The name waits in the innermost frame until the value arrives, and a
// nested container has a frame of its own, so it cannot overwrite it.
void JsonTreeBuilder::key(std::string name) { frames_.back().key = std::move(name); }

void JsonTreeBuilder::scalar(Json value) {
  place(std::move(value));
  done_ = frames_.empty();
}

void JsonTreeBuilder::open(Json container) {
  // The container is placed while still empty and filled through the returned pointer, so a
  // repeated key drops the old value's contents instead of merging into them.
  Json* placed = place(std::move(container));
  if (object_room_ > 0 && placed->is_object()) {
    placed->get_ref<Json::object_t&>().reserve(object_room_);
  }
  frames_.push_back({placed, {}, nullptr});
}

void JsonTreeBuilder::close() {
  frames_.pop_back();
  done_ = frames_.empty();
}

// The containers on the stack stay put: a parent gains no member while a child is open.
Json* JsonTreeBuilder::place(Json value) {
  if (frames_.empty()) {
    root_ = std::move(value);
    return &root_;
  }
  Frame& frame = frames_.back();
  if (frame.container->is_array()) {
    auto& elements = frame.container->get_ref<Json::array_t&>();
    elements.push_back(std::move(value));
    return &elements.back();
  }
  Members& members = *frame.container->get_ptr<Json::object_t*>();
  if (Json* existing = find(frame, members)) {
    *existing = std::move(value);  // a repeated key keeps its first place
    return existing;
  }
  // The key is copied, not moved, because the index below still needs it.
  members.emplace_back(frame.key, std::move(value));
  if (frame.positions) frame.positions->emplace(frame.key, members.size() - 1);
  return &members.back().second;
}

Json* JsonTreeBuilder::find(Frame& frame, Members& members) {
  // With 16 members present, the lookup for the 17th key builds the index; from then on place()
  // must record each append in it. It stores positions, not pointers, since the vector moves its
  // members when it grows.
  if (!frame.positions && members.size() >= LINEAR_LOOKUP_LIMIT) {
    frame.positions = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    for (std::size_t i = 0; i < members.size(); ++i) frame.positions->emplace(members[i].first, i);
  }
  if (frame.positions) {
    auto it = frame.positions->find(frame.key);
    return it == frame.positions->end() ? nullptr : &members[it->second].second;
  }
  for (auto& member : members) {
    if (member.first == frame.key) return &member.second;
  }
  return nullptr;
}

namespace {
// The reader's events, built into a document; members that `keep` declines are read but never
// built.
class DocumentBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit DocumentBuilder(const KeepMember* keep) : keep_(keep) {}
  Json take() { return tree_.take(); }

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
  bool string(string_t& value) override {
    // Asked before a Json is made, so a skipped text costs no construction. add() asks again,
    // which changes nothing once the answer was false.
    if (skipped_scalar()) return true;
    return add(Json(std::move(value)));
  }
  bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (skipping_ > 0) return true;
    if (keep_) {
      const std::size_t depth = depth_;
      // Entries deeper than `depth` may be left over from earlier siblings, so a filter should
      // read no further than keys[depth].
      if (keys_.size() <= depth) keys_.resize(depth + 1);
      keys_[depth] = name;
      skip_next_ = !(*keep_)(depth, keys_);
    }
    // Passed on even for a declined member: no value follows into the tree, and the next kept key
    // replaces it.
    tree_.key(std::move(name));
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string description = e.what();  // drop "[json.exception.parse_error.101] "
    const std::size_t prefix_end = description.find("] ");
    if (prefix_end != std::string::npos) description.erase(0, prefix_end + 2);
    // Throwing here ends the parse at once, which is why the result of sax_parse needs no check.
    throw ValidationError("Invalid JSON: " + description);
  }

 private:
  // True when the value now read belongs to a member that is not kept, or lies inside one.
  bool skipped_scalar() {
    if (skipping_ > 0) return true;
    if (!skip_next_) return false;
    // The flag covers one value only; left set, it would swallow the next kept one.
    skip_next_ = false;
    return true;
  }
  bool add(Json value) {
    if (!skipped_scalar()) tree_.scalar(std::move(value));
    return true;
  }
  bool open(Json container) {
    // For a declined {"deep": [1, {"x": 2}]} skipping_ climbs to 3 and falls back to 0, and only
    // then are keys offered to the filter again. depth_ stays untouched meanwhile.
    if (skipping_ > 0 || skip_next_) {
      skip_next_ = false;
      ++skipping_;
      return true;
    }
    tree_.open(std::move(container));
    ++depth_;
    return true;
  }
  bool close() {
    if (skipping_ > 0) {
      --skipping_;
    } else {
      tree_.close();
      --depth_;
    }
    return true;
  }

  const KeepMember* keep_;
  JsonTreeBuilder tree_;
  std::size_t depth_ = 0;          // containers open in the tree
  std::vector<std::string> keys_;  // keys_[depth]: the member key last read at that depth
  bool skip_next_ = false;         // the next value is a member that is not kept
  std::size_t skipping_ = 0;       // containers open inside a member that is not kept
};
}  // namespace

// The null filter becomes an empty KeepMember, which the other overload turns into "keep
// everything".
Json parse_large_json(std::string_view text) { return parse_large_json(text, nullptr); }

Json parse_large_json(std::string_view text, const KeepMember& keep) {
  // Checked before parsing, so bad encoding is reported in the decoder's words even when the JSON
  // is broken too.
  if (auto fault = utf8_error(text)) throw ValidationError(*fault);
  DocumentBuilder builder(keep ? &keep : nullptr);
  Json::sax_parse(text, &builder);
  return builder.take();
}

void ContentCheck::unexpected(const std::string& what) const {
  throw Error("Unexpected content in " + where_ + " (" + what + ").");
}

const Json* ContentCheck::member(const Json& object, const char* key) {
  const auto it = object.find(key);
  // Points into `object`, so it holds only while that object is left unchanged.
  return it == object.end() ? nullptr : &*it;
}

const std::string& ContentCheck::text(const Json& object, const char* key) const {
  const Json* value = member(object, key);
  // Absent, null and non-text members all end in the same error.
  if (!value || !value->is_string()) unexpected(std::string("no ") + key + " text");
  return value->get_ref<const std::string&>();
}

const Json* ContentCheck::optional_array(const Json& object, const char* key) const {
  const Json* value = member(object, key);
  if (!value || value->is_null()) return nullptr;
  if (!value->is_array()) unexpected(std::string(key) + " is not a list");
  return value;
}

Json& member_or_append(Json& object, const std::string& key) {
  // Seen as the plain vector, the object takes an append without a second search for the key.
  auto& members = static_cast<Members&>(object.get_ref<Json::object_t&>());
  for (auto& member : members) {
    if (member.first == key) return member.second;
  }
  members.emplace_back(key, Json());
  // The reference lasts until the next append, which may move the members.
  return members.back().second;
}

MemberIndex::MemberIndex(Json& object) : members_(object.get_ref<Json::object_t&>()) {
  positions_.reserve(members_.size());
  for (std::size_t i = 0; i < members_.size(); ++i) positions_.emplace(members_[i].first, i);
}

Json& MemberIndex::operator[](const std::string& key) {
  // The size before the append is the position the new member will take: with two members, "c" is
  // entered as 2 and then lands there. A known key keeps its stored position.
  auto [it, added] = positions_.try_emplace(key, members_.size());
  if (added) members_.emplace_back(key, Json());
  return members_[it->second].second;
}
}  // namespace quillmere
