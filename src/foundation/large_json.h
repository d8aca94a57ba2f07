// Reading JSON documents whose objects may hold a great many members, such as an approval state
// with a decision for each of 100,000 groups. The in-memory object type keeps members in file
// order and looks keys up one by one, so reading such an object member by member would take
// time growing with the square of its size; this reader and the helpers below keep it linear.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include "foundation/json_writer.h"

namespace quillmere {
// Parses UTF-8 JSON text as parse_json(text, "") does, with the same errors (ValidationError
// with the UTF-8 decoder's or "Invalid JSON: " and the reader's description). A key repeated in
// one object keeps its first place and takes its last value.
Json parse_large_json(std::string_view text);

// Builds one JSON value from a reader's events, as they come: the one builder behind every
// reading of large documents. Members are appended directly to each object's vector; a key
// repeated in one object keeps its first place and takes its last value, found through a hash
// index once the object grows large. With `object_room`, each object reserves room for that many
// members up front, which spares the copies of their keys as a record's object grows.
class JsonTreeBuilder {
 public:
  explicit JsonTreeBuilder(std::size_t object_room = 0);
  ~JsonTreeBuilder();
  JsonTreeBuilder(const JsonTreeBuilder&) = delete;
  JsonTreeBuilder& operator=(const JsonTreeBuilder&) = delete;

  // The key of the next member of the innermost open object.
  void key(std::string name);
  void scalar(Json value);
  void open(Json container);  // an empty object or array, filled until close()
  void close();
  // Whether a whole value has been built: a scalar, or a container that is closed again.
  bool done() const { return done_; }
  Json take() { return std::move(root_); }

 private:
  struct Frame {
    Json* container;
    std::string key;  // the key of the next member, in an object
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> positions;
  };
  // Places `value` in the open container (or as the root) and returns where it now lives.
  Json* place(Json value);
  Json* find(Frame& frame, Json::object_t::Container& members);

  std::size_t object_room_;
  Json root_;
  std::vector<Frame> frames_;
  bool done_ = false;
};

// Decides whether the member `keys[depth]` of an object is kept. Depth counts the containers
// open around the member (the top-level object's members are at depth 1); keys[d] for d < depth
// is the key under which the enclosing container at depth d sits (meaningless in arrays).
using KeepMember = std::function<bool(std::size_t depth, const std::vector<std::string>& keys)>;
// As above, building only the members that `keep` accepts; the others are read and checked as
// JSON but never built, so a few members can be taken from a document of hundreds of MB.
Json parse_large_json(std::string_view text, const KeepMember& keep);

// Reading the members of a document whose shape is checked as they are used: each fault is an
// Error "Unexpected content in <where> (<what>)."
class ContentCheck {
 public:
  explicit ContentCheck(std::string where) : where_(std::move(where)) {}
  [[noreturn]] void unexpected(const std::string& what) const;
  // The member, or nullptr when it is absent.
  static const Json* member(const Json& object, const char* key);
  // A member that must hold a text.
  const std::string& text(const Json& object, const char* key) const;
  // A list member that may be missing or null (nullptr: no elements) but is otherwise an array.
  const Json* optional_array(const Json& object, const char* key) const;

 private:
  std::string where_;
};

// The member `key` of `object`, appended at the end as null when missing. One lookup of a
// linear search costs less than indexing the object first.
Json& member_or_append(Json& object, const std::string& key);

// Member positions of one object, for setting many members in a single pass. The object must
// outlive the index and change only through it.
class MemberIndex {
 public:
  explicit MemberIndex(Json& object);
  // The member's value; a new key is appended at the end as null.
  Json& operator[](const std::string& key);

 private:
  Json::object_t::Container& members_;  // the object's plain vector of members
  std::unordered_map<std::string, std::size_t> positions_;
};
}  // namespace quillmere
