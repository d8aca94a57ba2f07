#include "review/file_moves.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "foundation/errors.h"
#include "foundation/paths.h"
#include "platform/descriptor.h"
#include "platform/durable_files.h"
#include "platform/exclusive_rename.h"
#include "platform/file_copy.h"
#include "platform/file_status.h"

namespace quillmere {
namespace {
std::atomic<int> injected_rename_failure{0};

// Makes the new directory entry durable, so that deleting the source cannot outrun it. File
// systems that cannot sync a folder say so with EINVAL or ENOTSUP; that is not a failure.
int sync_folder_entry(const std::string& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  const int error = flush_to_disk(fd.get());
  return error == EINVAL || error == ENOTSUP ? 0 : error;
}

// The copy across volumes. The copy is removed on failure only while its name still leads to
// the very file this copy created.
class CrossVolumeCopy {
 public:
  CrossVolumeCopy(const std::string& from, const std::string& to) : from_(from), to_(to) {}

  void run() {
    // A symbolic link or anything but a regular file is not copied: only a rename may move it,
    // so such a source keeps the rename's own EXDEV failure.
    Descriptor source(::open(from_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.valid()) {
      if (errno == ELOOP) throw_os_error(EXDEV, from_, to_);
      throw_os_error(errno, from_);
    }
    struct stat before {};
    if (::fstat(source.get(), &before) != 0) throw_os_error(errno, from_);
    if (!S_ISREG(before.st_mode)) throw_os_error(EXDEV, from_, to_);

    Descriptor copy(
        ::open(to_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy.valid()) throw_os_error(errno, to_);
    struct stat created {};
    if (::fstat(copy.get(), &created) != 0) fail(errno, to_, copy);
    device_ = created.st_dev;
    inode_ = created.st_ino;
    identity_known_ = true;

    const CopyOutcome outcome = copy_file_with_metadata(source.get(), copy.get(), before);
    if (outcome.error != 0) fail(outcome.error, outcome.failed_reading ? from_ : to_, copy);
    if (int error = flush_to_disk(copy.get())) fail(error, to_, copy);

    struct stat source_after {
    }, copy_after{};
    if (::fstat(source.get(), &source_after) != 0) fail(errno, from_, copy);
    if (::fstat(copy.get(), &copy_after) != 0) fail(errno, to_, copy);
    if (source_after.st_size != before.st_size ||
        !same_instant(modified_time(source_after), modified_time(before))) {
      fail_with("file changed while it was copied: '" + from_ + "'", copy);
    }
    if (outcome.copied != before.st_size || copy_after.st_size != before.st_size) {
      fail_with("copy is incomplete (" + std::to_string(copy_after.st_size) + " of " +
                    std::to_string(before.st_size) + " bytes): '" + from_ + "' -> '" + to_ + "'",
                copy);
    }
    if (int error = copy.close()) fail(error, to_, copy);
    if (int error = sync_folder_entry(path_parent(to_))) fail(error, path_parent(to_), copy);

    // Delete the very file that was copied, not one that took its name meanwhile.
    struct stat current {};
    if (::lstat(from_.c_str(), &current) != 0) fail(errno, from_, copy);
    if (current.st_dev != before.st_dev || current.st_ino != before.st_ino) {
      fail_with("file was replaced while it was copied: '" + from_ + "'", copy);
    }
    if (::unlink(from_.c_str()) != 0) fail(errno, from_, copy);
  }

 private:
  [[noreturn]] void fail(int error_number, const std::string& path, Descriptor& copy) {
    throw FileSystemError(error_number, os_error_text(error_number, path) + discard(copy));
  }
  [[noreturn]] void fail_with(const std::string& message, Descriptor& copy) {
    throw FileSystemError(0, message + discard(copy));
  }

  // Removes the copy; returns a note for the message when it could not be removed.
  std::string discard(Descriptor& copy) {
    copy.close();
    struct stat current {};
    if (::lstat(to_.c_str(), &current) != 0) return {};
    if (!identity_known_) {
      // The copy's own status could not be taken just after it was created, before anything
      // was written to it: an empty regular file there is that copy, and holds nothing to keep.
      if (!S_ISREG(current.st_mode) || current.st_size != 0) return {};
    } else if (current.st_dev != device_ || current.st_ino != inode_) {
      return {};
    }
    if (::unlink(to_.c_str()) == 0) return {};
    return " (the incomplete copy could not be removed: " + os_error_text(errno, to_) + ")";
  }

  const std::string& from_;
  const std::string& to_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool identity_known_ = false;
};
}  // namespace

void move_file_no_replace(const std::string& from, const std::string& to) {
  const int injected = injected_rename_failure.load();
  const int error = injected != 0 ? injected : rename_no_replace(from, to);
  if (error == 0) return;
  if (error != EXDEV) throw_os_error(error, from, to);
  CrossVolumeCopy(from, to).run();
}

void set_rename_failure_for_testing(int error_number) { injected_rename_failure = error_number; }
}  // namespace quillmere
