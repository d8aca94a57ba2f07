/*
 * Turns scan records into JSON and back. One emit template per record type lists its members in
 * order and runs against either a JsonWriter, for text through write_json, or a JsonBuilder, for
 * an in-memory value through to_json. File records also have a faster JsonWriter overload that has
 * to give the same text as emit_members. The from_json functions read through MemberReader, which
 * throws a ValidationError for a missing or mistyped member. A new member therefore has to be
 * added to the emit, to the reader and, for file records, to the composed form.
 */
#include "foundation/records.h"

#include <array>
#include <charconv>
#include <iterator>
#include <limits>

#include "foundation/errors.h"

namespace quillmere {
namespace {
// Builds an in-memory Json through the same calls as JsonWriter, so one description of each
// record serves both forms and the two cannot drift apart.
class JsonBuilder {
 public:
  // Opening puts the empty container into its parent at once and makes it the target of what
  // follows. Closing therefore only pops the stack; nothing has to be attached afterwards.
  void begin_object() { open(Json::object()); }
  void begin_array() { open(Json::array()); }
  void end_object() { stack_.pop_back(); }
  void end_array() { stack_.pop_back(); }
  // Remembered until the next value or container is placed in an object. Inner keys may overwrite
  // it, because the outer key has been used by the time a nested container is open.
  void key(std::string_view name) { key_.assign(name); }
  void value(std::string_view text) { place(Json(std::string(text))); }
  // A std::string converts to both string_view and optional<string>, so without this exact
  // overload the call would be ambiguous.
  void value(const std::string& text) { place(Json(text)); }
  // Without this overload a string literal would choose the bool one, since a pointer converts to
  // bool more readily than to a class type.
  void value(const char* text) { place(Json(text)); }
  void value(std::int64_t number) { place(Json(number)); }
  // A plain int converts equally well to either 64-bit type and to bool, so it needs its own
  // overload; the confidence members use it.
  void value(int number) { place(Json(static_cast<std::int64_t>(number))); }
  void value(std::uint64_t number) { place(Json(number)); }
  void value(bool flag) { place(Json(flag)); }
  // An empty optional is written as null, so the member is still present.
  void value(const std::optional<std::string>& text) { place(text ? Json(*text) : Json(nullptr)); }
  void null() { place(Json(nullptr)); }
  template <typename T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }
  // Moves the finished value out, so call it once, after every container has been closed.
  Json take() { return std::move(root_); }

 private:
  // Only the innermost open container ever grows, so the pointers to the outer ones held in
  // stack_ stay valid.
  Json* place(Json v) {
    // With no container open the value becomes the root. The returned pointer tells open() where
    // the new container came to stand.
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_object()) return &(top[key_] = std::move(v));
    top.push_back(std::move(v));
    return &top.back();
  }
  void open(Json container) { stack_.push_back(place(std::move(container))); }

  Json root_;
  // The open containers, innermost last.
  std::vector<Json*> stack_;
  // Name for the next member of the innermost object; not used while that container is an array.
  std::string key_;
};

// Declared up front: the array helper calls them before their definitions.
template <typename Out>
void emit(Out& out, const FileRecord& record);
// Overload resolution prefers this non-template form for a JsonWriter, also from within the
// templates below. It has to be declared ahead of them, or records in arrays would silently take
// the slower member-by-member path.
void emit(JsonWriter& out, const FileRecord& record);
template <typename Out>
void emit_members(Out& out, const FileRecord& record);
template <typename Out>
void emit(Out& out, const DuplicateGroup& group);
template <typename Out>
void emit(Out& out, const CleanupCandidate& candidate);
template <typename Out>
void emit(Out& out, const ScanError& error);
template <typename Out>
void emit(Out& out, const IgnoredPath& ignored);

template <typename Out>
void emit(Out& out, const FileRecord& record) {
  // The members live in a function of their own so that the JsonWriter overload can fall back on
  // them without calling itself.
  emit_members(out, record);
}

template <typename Out>
void emit_members(Out& out, const FileRecord& record) {
  // The order here has to match FILE_RECORD_KEYS, because the composed form addresses the same
  // members by their position in that list.
  out.begin_object();
  out.member("path", record.path);
  out.member("name", record.name.view());
  out.member("normalized_name", record.normalized_name.view());
  out.member("extension", record.extension);
  out.member("size_bytes", record.size_bytes);
  out.member("created_at", record.created_at.view());
  out.member("modified_at", record.modified_at.view());
  out.member("accessed_at", record.accessed_at.view());
  // An absent inode is written as null and not left out, since file_record_from_json insists on
  // the member.
  out.key("inode");
  if (record.inode) {
    out.value(*record.inode);
  } else {
    out.null();
  }
  out.member("is_symlink", record.is_symlink);
  out.member("sha256", record.sha256);
  out.end_object();
}

// The text before each member of a record whose members are indented by `indent` spaces
// (",\n", the indent, the quoted key and ": "; the first without the comma), and the closing
// line, as JsonWriter lays them out member by member.
struct RecordLayout {
  // Indexed by the member's position in FILE_RECORD_KEYS.
  std::array<std::string, std::size(FILE_RECORD_KEYS)> before;
  std::string closing;
};
// Largest indent with a prepared layout; records nested deeper are written member by member.
constexpr std::size_t MAX_RECORD_INDENT = 32;
// The table is built on the first call and kept for the life of the program, so the returned
// reference stays valid. The index is not checked here: callers keep indent within
// MAX_RECORD_INDENT.
const RecordLayout& record_layout(std::size_t indent) {
  static const std::vector<RecordLayout> layouts = [] {
    std::vector<RecordLayout> table(MAX_RECORD_INDENT + 1);
    // Starts at 2 because the closing line is indented by two less, and at - 2 would wrap around
    // below that. Entries 0 and 1 keep empty strings.
    for (std::size_t at = 2; at <= MAX_RECORD_INDENT; ++at) {
      for (std::size_t k = 0; k < std::size(FILE_RECORD_KEYS); ++k) {
        table[at].before[k].append(k == 0 ? "\n" : ",\n").append(at, ' ').append("\"");
        table[at].before[k].append(FILE_RECORD_KEYS[k]).append("\": ");
      }
      // With members indented by 4, the brace stands after a line feed and 2 spaces.
      table[at].closing.append("\n").append(at - 2, ' ').append("}");
    }
    return table;
  }();
  return layouts[indent];
}

template <typename Number>
void append_number(std::string& text, Number number) {
  // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20 characters
  // each, so to_chars cannot run out of room and its error code needs no check.
  char digits[24];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

// Records make up most of a scan's reports: each is laid out in one piece, the same text the
// member-by-member form writes.
void emit(JsonWriter& out, const FileRecord& record) {
  // Keeps the index into the layout table within bounds.
  if (out.member_indent() > MAX_RECORD_INDENT) {
    emit_members(out, record);
    return;
  }
  out.composed_value([&](std::string& text, std::size_t indent) {
    const RecordLayout& layout = record_layout(indent);
    // The layout text ends after the colon and space, and append_json_string adds the quoted
    // value. Numbers, booleans and null are appended bare after their layout text instead.
    const auto quoted = [&](std::size_t member, std::string_view value) {
      text += layout.before[member];
      append_json_string(text, value);
    };
    text += '{';
    quoted(0, record.path);
    quoted(1, record.name);
    quoted(2, record.normalized_name);
    quoted(3, record.extension);
    text += layout.before[4];
    append_number(text, record.size_bytes);
    quoted(5, record.created_at);
    quoted(6, record.modified_at);
    quoted(7, record.accessed_at);
    text += layout.before[8];
    // A missing value still needs the text before it, otherwise the key would vanish and the
    // output would differ from emit_members.
    if (record.inode) {
      append_number(text, *record.inode);
    } else {
      text += "null";
    }
    text += layout.before[9];
    text += record.is_symlink ? "true" : "false";
    // Both branches use entry 10: quoted() adds it itself, while the null branch has to add it by
    // hand.
    if (record.sha256) {
      quoted(10, *record.sha256);
    } else {
      text += layout.before[10];
      text += "null";
    }
    text += layout.closing;
  });
}

// Elements are written in vector order, and an empty vector gives an empty array. The element type
// decides which emit runs.
template <typename Out, typename Record>
void emit_array(Out& out, const std::vector<Record>& records) {
  out.begin_array();
  for (const Record& record : records) emit(out, record);
  out.end_array();
}

// More specialized than the template above, so it is chosen for group members, which are
// dereferenced to reach their file record.
template <typename Out>
void emit_array(Out& out, const std::vector<GroupMember>& members) {
  out.begin_array();
  for (const GroupMember& member : members) emit(out, *member);
  out.end_array();
}

template <typename Out>
void emit(Out& out, const DuplicateGroup& group) {
  out.begin_object();
  out.member("group_id", group.group_id);
  out.member("classification", group.classification);
  out.member("confidence", group.confidence);
  out.member("reason", group.reason);
  out.member("recommended_action", group.recommended_action);
  // The kept file and all members are written as full file records, not as references to the
  // records list, so a group can be read back by itself.
  out.key("actual");
  emit(out, *group.actual);
  out.key("duplicates");
  emit_array(out, group.duplicates);
  out.key("candidates");
  emit_array(out, group.candidates);
  // Computed from the duplicates at the time of writing; the group holds no such field that could
  // go stale.
  out.member("duplicate_bytes", duplicate_bytes(group));
  out.end_object();
}

template <typename Out>
void emit(Out& out, const CleanupCandidate& candidate) {
  out.begin_object();
  out.member("candidate_id", candidate.candidate_id);
  out.member("classification", candidate.classification);
  out.member("confidence", candidate.confidence);
  out.member("reason", candidate.reason);
  out.member("recommended_action", candidate.recommended_action);
  out.key("record");
  emit(out, candidate.record);
  // Repeats the record's size so that a reader of the report need not look inside the record.
  out.member("candidate_bytes", candidate.record.size_bytes);
  out.end_object();
}

template <typename Out>
void emit(Out& out, const ScanError& error) {
  out.begin_object();
  out.member("path", error.path);
  out.member("kind", error.kind);
  out.member("message", error.message);
  out.end_object();
}

template <typename Out>
void emit(Out& out, const IgnoredPath& ignored) {
  out.begin_object();
  out.member("path", ignored.path);
  out.member("reason", ignored.reason);
  out.end_object();
}

// Writes name and value pairs as one object, in the order of the vector. The value type picks the
// overload, so counts and texts share this helper.
template <typename Out, typename Value>
void emit_map(Out& out, const std::vector<std::pair<std::string, Value>>& entries) {
  out.begin_object();
  for (const auto& [name, value] : entries) out.member(name, value);
  out.end_object();
}

template <typename Out>
void emit(Out& out, const ScanSummary& summary) {
  out.begin_object();
  out.member("scan_id", summary.scan_id);
  out.member("started_at", summary.started_at);
  out.member("completed_at", summary.completed_at);
  out.key("scan_folders");
  out.begin_array();
  for (const std::string& folder : summary.scan_folders) out.value(folder);
  out.end_array();
  out.member("review_folder", summary.review_folder);
  out.member("include_hidden", summary.include_hidden);
  out.member("total_files", summary.total_files);
  out.member("total_bytes", summary.total_bytes);
  out.member("skipped_items", summary.skipped_items);
  out.member("error_count", summary.error_count);
  out.key("files_by_extension");
  emit_map(out, summary.files_by_extension);
  out.key("ignored_samples");
  emit_array(out, summary.ignored_samples);
  out.key("error_samples");
  emit_array(out, summary.error_samples);
  out.key("report_paths");
  emit_map(out, summary.report_paths);
  out.member("confirmed_duplicate_groups", summary.confirmed_duplicate_groups);
  out.member("likely_duplicate_groups", summary.likely_duplicate_groups);
  out.member("possible_duplicate_groups", summary.possible_duplicate_groups);
  out.member("name_collision_groups", summary.name_collision_groups);
  out.member("duplicate_group_count", summary.duplicate_group_count);
  out.member("cleanup_candidate_count", summary.cleanup_candidate_count);
  out.member("office_temp_lock_count", summary.office_temp_lock_count);
  out.member("cleanup_candidate_bytes", summary.cleanup_candidate_bytes);
  out.member("hashed_file_count", summary.hashed_file_count);
  out.member("estimated_vault_bytes", summary.estimated_vault_bytes);
  out.member("phase", summary.phase);
  // Written only when there is something to list. The reader takes an absent member as an empty
  // list, so the round trip still gives the same summary.
  if (!summary.missing_folders.empty()) {
    out.key("missing_folders");
    out.begin_array();
    for (const std::string& folder : summary.missing_folders) out.value(folder);
    out.end_array();
  }
  out.end_object();
}

// Each part is handed to its own emit, so a change to a record type shows up here without further
// edits.
template <typename Out>
void emit(Out& out, const ScanResult& result) {
  out.begin_object();
  out.key("summary");
  emit(out, result.summary);
  out.key("records");
  emit_array(out, result.records);
  out.key("groups");
  emit_array(out, result.groups);
  out.key("cleanup_candidates");
  emit_array(out, result.cleanup_candidates);
  out.key("ignored");
  emit_array(out, result.ignored);
  out.key("errors");
  emit_array(out, result.errors);
  out.end_object();
}

// Runs the shared description against a fresh builder. File records take the emit_members path
// here, as the composed form exists for JsonWriter only.
template <typename Record>
Json built(const Record& record) {
  JsonBuilder builder;
  emit(builder, record);
  return builder.take();
}

// Reads the members of one JSON object; every fault names the record and the member.
class MemberReader {
 public:
  MemberReader(const Json& json, const char* record_name) : json_(json), record_(record_name) {
    // Checked once here, so the lookups below can take an object for granted.
    if (!json.is_object())
      throw ValidationError(std::string("The ") + record_ + " is not a JSON object.");
  }

  // The member, or nullptr when it is absent.
  const Json* find(const char* name) const {
    // The pointer leads into the JSON value itself and is valid only while that value lives
    // unchanged.
    auto it = json_.find(name);
    return it == json_.end() ? nullptr : &*it;
  }
  const Json& required(const char* name) const {
    const Json* member = find(name);
    if (!member)
      throw ValidationError(std::string("The ") + record_ + " has no member \"" + name + "\".");
    return *member;
  }
  // Being noreturn, it lets integer_of end in this call without a return statement.
  [[noreturn]] void wrong_type(const char* name, const char* expected) const {
    throw ValidationError(std::string("The ") + record_ + " member \"" + name + "\" is not " +
                          expected + ".");
  }

  std::string text(const char* name) const { return text_of(required(name), name); }
  // Separate from text() so that elements of arrays and maps can be checked too; the name given is
  // then that of the container they came from.
  std::string text_of(const Json& member, const char* name) const {
    if (!member.is_string()) wrong_type(name, "a text");
    return member.get<std::string>();
  }
  // An absent member and an explicit null both read as no value, while any other type that is not
  // a text is an error.
  std::optional<std::string> optional_text(const char* name) const {
    const Json* member = find(name);
    if (!member || member->is_null()) return std::nullopt;
    return text_of(*member, name);
  }
  std::int64_t integer(const char* name) const { return integer_of(required(name), name); }
  std::int64_t integer_of(const Json& member, const char* name) const {
    // is_number_integer is also true for unsigned numbers, so those are excluded here and
    // range-checked below. 9223372036854775807 is accepted, 9223372036854775808 is refused, and so
    // is 1.0, which is stored as a floating-point number.
    if (member.is_number_integer() && !member.is_number_unsigned())
      return member.get<std::int64_t>();
    if (member.is_number_unsigned() &&
        member.get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(member.get<std::uint64_t>());
    }
    wrong_type(name, "an integer");
  }
  // The fallback covers only an absent member; null or another wrong type still throws.
  std::int64_t integer_or(const char* name, std::int64_t fallback) const {
    const Json* member = find(name);
    return member ? integer_of(*member, name) : fallback;
  }
  bool boolean(const char* name) const {
    const Json& member = required(name);
    if (!member.is_boolean()) wrong_type(name, "a boolean");
    return member.get<bool>();
  }
  const Json& array(const char* name) const {
    const Json& member = required(name);
    if (!member.is_array()) wrong_type(name, "an array");
    return member;
  }
  // An absent member reads as the empty container.
  const Json& optional_container(const char* name, bool is_object) const {
    // Static because a reference is returned: a local empty container would be gone by the time
    // the caller iterates over it.
    static const Json empty_object = Json::object();
    static const Json empty_array = Json::array();
    const Json* member = find(name);
    if (!member) return is_object ? empty_object : empty_array;
    // A member that is present must have the right type, so null is refused and not read as empty.
    if (is_object ? !member->is_object() : !member->is_array()) {
      wrong_type(name, is_object ? "an object" : "an array");
    }
    return *member;
  }

 private:
  // Only a reference is kept, so the JSON value has to outlive the reader.
  const Json& json_;
  const char* record_;
};

// One shared instance that lives until the program ends, so default group members can borrow it.
const FileRecord& empty_record() {
  static const FileRecord empty;
  return empty;
}

// Keeps the order of the array. If one element is faulty, its error propagates and the partly
// filled vector is dropped.
template <typename Record, typename Read>
std::vector<Record> read_array(const Json& array, Read read) {
  std::vector<Record> records;
  records.reserve(array.size());
  for (const Json& element : array) records.push_back(read(element));
  return records;
}

}  // namespace

// A default member refers to the shared empty record and not to nothing, so it can be dereferenced
// before a real record is assigned.
GroupMember::GroupMember() : GroupMember(borrowed(empty_record())) {}

// This form owns its record. Copies of the member share that one constant record instead of
// duplicating it.
GroupMember::GroupMember(FileRecord record)
    : record_(std::make_shared<const FileRecord>(std::move(record))) {}

GroupMember GroupMember::borrowed(const FileRecord& record) {
  // The aliasing constructor with an empty owner stores the address without any ownership. Nothing
  // is deleted later and the use count stays 0, so the record has to outlive this member and every
  // copy of it.
  return GroupMember(std::shared_ptr<const FileRecord>(std::shared_ptr<const FileRecord>(), &record));
}

// Counts the duplicates only, neither the actual file nor the candidates: duplicates of 100 and
// 250 bytes give 350, and a group without duplicates gives 0.
std::int64_t duplicate_bytes(const DuplicateGroup& group) {
  std::int64_t total = 0;
  for (const FileRecord& duplicate : group.duplicates) total += duplicate.size_bytes;
  return total;
}

// The emit functions are local to this source, and these wrappers make them callable from
// elsewhere. This one reaches the composed form for file records.
void write_json(JsonWriter& writer, const FileRecord& record) { emit(writer, record); }
void write_json(JsonWriter& writer, const DuplicateGroup& group) { emit(writer, group); }
void write_json(JsonWriter& writer, const CleanupCandidate& candidate) { emit(writer, candidate); }
void write_json(JsonWriter& writer, const ScanError& error) { emit(writer, error); }
void write_json(JsonWriter& writer, const IgnoredPath& ignored) { emit(writer, ignored); }
void write_json(JsonWriter& writer, const ScanSummary& summary) { emit(writer, summary); }
void write_json(JsonWriter& writer, const ScanResult& result) { emit(writer, result); }

Json to_json(const FileRecord& record) { return built(record); }
Json to_json(const DuplicateGroup& group) { return built(group); }
Json to_json(const CleanupCandidate& candidate) { return built(candidate); }
Json to_json(const ScanError& error) { return built(error); }
Json to_json(const IgnoredPath& ignored) { return built(ignored); }
Json to_json(const ScanSummary& summary) { return built(summary); }
Json to_json(const ScanResult& result) { return built(result); }

FileRecord file_record_from_json(const Json& json) {
  const MemberReader in(json, "file record");
  FileRecord record;
  record.path = in.text("path");
  record.name = in.text("name");
  record.normalized_name = in.text("normalized_name");
  record.extension = in.text("extension");
  record.size_bytes = in.integer("size_bytes");
  record.created_at = in.text("created_at");
  record.modified_at = in.text("modified_at");
  record.accessed_at = in.text("accessed_at");
  // The member has to be there even though its value may be null, which leaves the inode unset.
  const Json& inode = in.required("inode");
  // A parsed positive number is stored as unsigned, but a value built in memory from a signed type
  // is not, so both are accepted. Negative numbers end in the error below.
  if (inode.is_number_unsigned() || (inode.is_number_integer() && inode.get<std::int64_t>() >= 0)) {
    record.inode = inode.get<std::uint64_t>();
  } else if (!inode.is_null()) {
    in.wrong_type("inode", "an unsigned integer or null");
  }
  record.is_symlink = in.boolean("is_symlink");
  // Unlike the inode, the hash may be missing altogether.
  record.sha256 = in.optional_text("sha256");
  return record;
}

DuplicateGroup duplicate_group_from_json(const Json& json) {
  const MemberReader in(json, "duplicate group");
  DuplicateGroup group;
  group.group_id = in.text("group_id");
  group.classification = in.text("classification");
  group.confidence = static_cast<int>(in.integer("confidence"));
  group.reason = in.text("reason");
  group.recommended_action = in.text("recommended_action");
  group.actual = file_record_from_json(in.required("actual"));
  // Each record read converts to a GroupMember that owns it, so the group does not depend on the
  // JSON value afterwards.
  group.duplicates = read_array<GroupMember>(in.array("duplicates"), file_record_from_json);
  group.candidates = read_array<GroupMember>(in.array("candidates"), file_record_from_json);
  return group;  // duplicate_bytes is derived, so a stored value is not read
}

CleanupCandidate cleanup_candidate_from_json(const Json& json) {
  const MemberReader in(json, "cleanup candidate");
  CleanupCandidate candidate;
  candidate.candidate_id = in.text("candidate_id");
  candidate.classification = in.text("classification");
  candidate.confidence = static_cast<int>(in.integer("confidence"));
  candidate.reason = in.text("reason");
  candidate.recommended_action = in.text("recommended_action");
  // The stored candidate_bytes is not read, because it only repeats the size found in this record.
  candidate.record = file_record_from_json(in.required("record"));
  return candidate;
}

ScanError scan_error_from_json(const Json& json) {
  const MemberReader in(json, "scan error");
  // A braced list is evaluated from left to right, so when several members are missing the error
  // names the first in this order.
  return ScanError{in.text("path"), in.text("kind"), in.text("message")};
}

IgnoredPath ignored_path_from_json(const Json& json) {
  const MemberReader in(json, "ignored path");
  return IgnoredPath{in.text("path"), in.text("reason")};
}

ScanSummary scan_summary_from_json(const Json& json) {
  const MemberReader in(json, "scan summary");
  ScanSummary summary;
  summary.scan_id = in.text("scan_id");
  summary.started_at = in.text("started_at");
  summary.completed_at = in.text("completed_at");
  for (const Json& folder : in.array("scan_folders")) {
    // A faulty element is reported under the name of the list, without its position.
    summary.scan_folders.push_back(in.text_of(folder, "scan_folders"));
  }
  summary.review_folder = in.text("review_folder");
  summary.include_hidden = in.boolean("include_hidden");
  summary.total_files = in.integer("total_files");
  summary.total_bytes = in.integer("total_bytes");
  summary.skipped_items = in.integer("skipped_items");
  summary.error_count = in.integer("error_count");
  // The members below have defaults at construction, so a summary may leave them out.
  for (const auto& [extension, count] : in.optional_container("files_by_extension", true).items()) {
    // Pairs are appended in the order in which the JSON object yields its members.
    summary.files_by_extension.emplace_back(extension, in.integer_of(count, "files_by_extension"));
  }
  summary.ignored_samples = read_array<IgnoredPath>(in.optional_container("ignored_samples", false),
                                                    ignored_path_from_json);
  summary.error_samples =
      read_array<ScanError>(in.optional_container("error_samples", false), scan_error_from_json);
  for (const auto& [name, path] : in.optional_container("report_paths", true).items()) {
    summary.report_paths.emplace_back(name, in.text_of(path, "report_paths"));
  }
  // An absent count reads as 0, but one that is present has to be an integer.
  summary.confirmed_duplicate_groups = in.integer_or("confirmed_duplicate_groups", 0);
  summary.likely_duplicate_groups = in.integer_or("likely_duplicate_groups", 0);
  summary.possible_duplicate_groups = in.integer_or("possible_duplicate_groups", 0);
  summary.name_collision_groups = in.integer_or("name_collision_groups", 0);
  summary.duplicate_group_count = in.integer_or("duplicate_group_count", 0);
  summary.cleanup_candidate_count = in.integer_or("cleanup_candidate_count", 0);
  summary.office_temp_lock_count = in.integer_or("office_temp_lock_count", 0);
  summary.cleanup_candidate_bytes = in.integer_or("cleanup_candidate_bytes", 0);
  summary.hashed_file_count = in.integer_or("hashed_file_count", 0);
  summary.estimated_vault_bytes = in.integer_or("estimated_vault_bytes", 0);
  // When absent, the phase keeps the value the summary was constructed with. When present it has
  // to be a text, so null is refused.
  if (in.find("phase")) summary.phase = in.text("phase");
  // The counterpart to the writer, which leaves this member out when no folder is missing.
  for (const Json& folder : in.optional_container("missing_folders", false)) {
    summary.missing_folders.push_back(in.text_of(folder, "missing_folders"));
  }
  return summary;
}
}  // namespace quillmere
