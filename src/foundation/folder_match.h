// Whether a path lies in a folder, with names compared as the volumes on the folder's way
// compare them: where a volume takes "Library" and "library", or a name in NFC and in NFD, for
// one entry, so does the comparison; elsewhere names are compared byte for byte. The safety
// rules (protected roots, excluded folders) and the paths a scan allows compare through here.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/file_status.h"
#include "platform/volume_names.h"

namespace quillmere {
// The name as `matching` compares it: simple case folding where the volume folds case, NFD
// where it folds Unicode forms. Two names are one entry there when their folded texts are equal.
std::string folded_name(std::string_view name, NameMatching matching);

class FolderMatch {
 public:
  // Examines the folders on the way to `resolved_folder` (already resolved) once: how each
  // volume on the way matches names, and the folder's id where it exists.
  explicit FolderMatch(std::string resolved_folder);

  // True when `resolved` (already resolved) is the folder or lies inside it, its names
  // compared as the volumes compare them. No disk access.
  bool contains(std::string_view resolved) const;
  // The same, and also true when the folder itself (by its id) is `resolved` or one of the
  // existing folders above it: a folder reached by another way (a mount elsewhere) is the same
  // folder. Examines the disk.
  bool holds(std::string_view resolved) const;
  // True when `resolved` names the folder itself.
  bool is(std::string_view resolved) const;

  const std::string& path() const { return folder_; }

 private:
  struct Component {
    std::string name;
    std::string key;        // folded as matching folds it
    NameMatching matching;  // of the volume holding the folder the name is looked up in
  };
  enum class Relation { outside, same, inside };
  Relation relation_of(std::string_view resolved) const;

  std::string folder_;
  std::vector<Component> components_;
  bool folds_any_ = false;
  std::optional<PathIdentity> id_;
};
}  // namespace quillmere
