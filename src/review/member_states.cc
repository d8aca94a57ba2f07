#include "review/member_states.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/descriptor.h"
#include "platform/file_status.h"

namespace quillmere {
namespace {
constexpr std::size_t NO_FOLDER = std::numeric_limits<std::size_t>::max();

// Opening and closing a folder costs several times what a lookup by name saves over resolving
// the full path; folders with fewer members than this are not opened.
constexpr std::size_t MEMBERS_WORTH_OPENING_THEIR_FOLDER = 8;

// The states a thread reads at a time; two slices are worth a second thread.
constexpr std::size_t STATES_PER_SLICE = 4096;

FileState state_from(const struct stat& status) {
  FileState state;
  if (!S_ISREG(status.st_mode)) return state;
  const PathIdentity identity = status_identity(status);
  state.regular = true;
  state.device = identity.device;
  state.inode = identity.inode;
  state.links = static_cast<std::uint64_t>(status.st_nlink);
  state.size = status.st_size;
  state.modified_ns = nanoseconds_of(modified_time(status));
  state.changed_ns = nanoseconds_of(changed_time(status));
  return state;
}

// A path's folder ("/" for a file at the root) and where its last component starts; a bare
// name has no folder.
struct PathParts {
  bool has_folder = false;
  std::string_view folder;
  std::size_t name_offset = 0;
};

PathParts parts_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return {true, slash == 0 ? path.substr(0, 1) : path.substr(0, slash), slash + 1};
}

std::size_t append_text(std::string& text, std::string_view piece) {
  const std::size_t at = text.size();
  text.append(piece);
  text.push_back('\0');
  return at;
}
}  // namespace

FileState state_of(const std::string& path) {
  struct stat status {};
  if (path.empty() || ::lstat(path.c_str(), &status) != 0) return {};
  return state_from(status);
}

MemberStates::MemberStates(const std::vector<std::string_view>& paths) {
  std::unordered_map<std::string_view, std::size_t> folder_index;
  std::vector<std::size_t> folder_of(paths.size(), NO_FOLDER);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const PathParts parts = parts_of(paths[i]);
    if (!parts.has_folder) continue;
    const auto [known, added] = folder_index.try_emplace(parts.folder, folders_.size());
    if (added) folders_.push_back({append_text(text_, parts.folder), 0});
    folder_of[i] = known->second;
    ++folders_[known->second].member_count;
  }
  // Members of one folder next to each other, bare names last.
  std::vector<std::size_t> next_slot(folders_.size() + 1, 0);
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    next_slot[f + 1] = next_slot[f] + folders_[f].member_count;
  }
  std::size_t bare_slot = next_slot.back();
  members_.resize(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::size_t folder = folder_of[i];
    Member& member = members_[folder == NO_FOLDER ? bare_slot++ : next_slot[folder]++];
    member.path_at = append_text(text_, paths[i]);
    member.name_at = member.path_at + parts_of(paths[i]).name_offset;
    member.folder = folder;
    member.state_index = i;
  }
}

void MemberStates::read_members(std::size_t begin, std::size_t end, FileState* states) const {
  Descriptor folder_fd;
  std::size_t open_folder = NO_FOLDER;
  for (std::size_t i = begin; i < end; ++i) {
    const Member& member = members_[i];
    if (member.folder != open_folder) {
      folder_fd.close();
      open_folder = member.folder;
      // A folder that cannot be opened (no read permission) leaves its members to their
      // full paths.
      if (open_folder != NO_FOLDER &&
          folders_[open_folder].member_count >= MEMBERS_WORTH_OPENING_THEIR_FOLDER) {
        folder_fd = Descriptor(::open(text_.data() + folders_[open_folder].path_at,
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      }
    }
    struct stat status {};
    const bool found =
        folder_fd.valid()
            ? ::fstatat(folder_fd.get(), text_.data() + member.name_at, &status, AT_SYMLINK_NOFOLLOW) == 0
            : text_[member.path_at] != '\0' && ::lstat(text_.data() + member.path_at, &status) == 0;
    states[member.state_index] = found ? state_from(status) : FileState{};
  }
}

std::vector<FileState> MemberStates::read() const {
  std::vector<FileState> states(members_.size());
  // Both threads take the next slice until none is left, so that a thread the system sets aside
  // for a while holds up no more than its slice. With one thread, it reads them all.
  std::atomic<std::size_t> next_slice{0};
  const auto read_slices = [&] {
    for (;;) {
      const std::size_t begin = next_slice.fetch_add(STATES_PER_SLICE);
      if (begin >= members_.size()) return;
      read_members(begin, std::min(begin + STATES_PER_SLICE, members_.size()), states.data());
    }
  };
  std::thread helper;
  if (members_.size() >= 2 * STATES_PER_SLICE) {
    try {
      helper = std::thread(read_slices);
    } catch (const std::system_error&) {
    }
  }
  read_slices();
  if (helper.joinable()) helper.join();
  return states;
}
}  // namespace quillmere
