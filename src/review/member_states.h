// The statuses of a scan's group members as they are now. The space account reads all of them
// on every answer to see whether its kept figures still hold, so they are read folder by folder:
// a folder that holds many members is opened once and each member looked up by name in it,
// instead of resolving every full path anew.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {
// A member's status as read now. Two states are equal exactly when the file's identity, link
// count, size and times are.
struct FileState {
  bool regular = false;  // false: gone, or not a regular file
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t links = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileState&, const FileState&) = default;
};

// The state of the file at `path`, not followed when a symbolic link.
FileState state_of(const std::string& path);

// A fixed list of member paths, sorted into their folders once, whose states can be read again
// and again. read() may be called from several threads at once.
class MemberStates {
 public:
  explicit MemberStates(const std::vector<std::string_view>& paths);

  // The state of each path, in the order the paths were given; one status read each, on a
  // second thread as well when there are many.
  std::vector<FileState> read() const;

 private:
  struct Folder {
    std::size_t path_at = 0;  // in text_
    std::size_t member_count = 0;
  };
  struct Member {
    std::size_t path_at = 0;  // the full path, in text_
    std::size_t name_at = 0;  // its last component, in text_
    std::size_t folder = 0;
    std::size_t state_index = 0;
  };
  void read_members(std::size_t begin, std::size_t end, FileState* states) const;

  std::string text_;              // every folder path and member path, each ending in '\0'
  std::vector<Folder> folders_;
  std::vector<Member> members_;   // folder by folder
};
}  // namespace quillmere
