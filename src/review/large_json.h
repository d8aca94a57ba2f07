// Reading JSON documents whose objects may hold a great many members, such as an approval state
// with a decision for each of 100,000 groups. The in-memory object type keeps members in file
// order and looks keys up one by one, so reading such an object member by member would take
// time growing with the square of its size; this reader and the helpers below keep it linear.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>
#include <string_view>
#include <unordered_map>
#include "foundation/json_writer.h"

namespace quillmere {
// Parses UTF-8 JSON text as parse_json(text, "") does, with the same errors (ValidationError
// with the UTF-8 decoder's or "Invalid JSON: " and the reader's description). A key repeated in
// one object keeps its first place and takes its last value.
Json parse_large_json(std::string_view text);

// Decides whether the member `keys[depth]` of an object is kept. Depth counts the containers
// open around the member (the top-level object's members are at depth 1); keys[d] for d < depth
// is the key under which the enclosing container at depth d sits (meaningless in arrays).
using KeepMember = std::function<bool(std::size_t depth, const std::vector<std::string>& keys)>;
// As above, building only the members that `keep` accepts; the others are read and checked as
// JSON but never built, so a few members can be taken from a document of hundreds of MB.
Json parse_large_json(std::string_view text, const KeepMember& keep);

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
