#include "platform/exclusive_rename.h"

#include <cerrno>

#include "platform/descriptor.h"
#include "platform/file_status.h"
#include "platform/system_api.h"
#include "platform/system_calls.h"

namespace quillmere {
namespace {
constexpr int CLAIM_ATTEMPTS = 100;

bool lacks_no_replace_rename(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool lacks_hard_links(int error) {
  return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

std::string claim_path(const std::string& to) {
  const std::size_t slash = to.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : to.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
  return folder + "." + name + ".quillmere-claim";
}

// Two names for the file; fails with EEXIST whatever stands at `to`.
int link_then_unlink(const std::string& from, const std::string& to) {
  if (system_calls().link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());  // the file is still at `from`; drop the second name
    return error;
  }
  return 0;
}

// The lock is released by the kernel when its holder ends, so a crash leaves at most an unlocked
// claim file, which the next claimant takes over.
int rename_under_claim(const std::string& from, const std::string& to) {
  const std::string claim = claim_path(to);
  for (int attempt = 0; attempt < CLAIM_ATTEMPTS; ++attempt) {
    Descriptor fd(::open(claim.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return errno;
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return errno;
    }
    // A claimant that finished meanwhile removed the file this lock is on: claim again.
    struct stat locked {}, named{};
    if (::fstat(fd.get(), &locked) != 0) return errno;
    if (::lstat(claim.c_str(), &named) != 0 || status_identity(named) != status_identity(locked)) {
      continue;
    }
    const std::optional<bool> taken = anything_at(to);
    int result = EEXIST;
    if (!taken) {
      result = errno;
    } else if (!*taken) {
      result = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    ::unlink(claim.c_str());
    return result;
  }
  return EAGAIN;
}
}  // namespace

int rename_no_replace(const std::string& from, const std::string& to) {
  if (system_calls().rename_no_replace(from.c_str(), to.c_str()) == 0) return 0;
  int error = errno;
  if (!lacks_no_replace_rename(error)) return error;
  error = link_then_unlink(from, to);
  if (!lacks_hard_links(error)) return error;
  return rename_under_claim(from, to);
}
}  // namespace quillmere
