/*
 * Works on paths in two ways: by spelling alone (normalizing, splitting, joining) and by asking
 * the file system (resolving links, testing existence, finding unused names). The spelling
 * functions build on normalize_path_text, which leaves ".." in place because its meaning depends
 * on links. resolve_path_in does the real walk, and containment tests are meaningful only on its
 * results. System failures other than absence are mostly raised as errors, not read as "not
 * there".
 */
#include "foundation/paths.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <vector>

#include "foundation/errors.h"
#include "platform/file_status.h"

namespace quillmere {
namespace {
// The largest number that still fits the three digits of counter_text.
constexpr int MAX_UNIQUE_COUNTER = 999;

// Removes the last component of an absolute, normalized path ("/" stays "/").
void drop_last_component(std::string& path) {
  // The path must hold a slash. For "/a" it is at 0, and keeping one character leaves "/".
  const std::size_t slash = path.rfind('/');
  path.resize(slash == 0 ? 1 : slash);
}

// The home folder from the password database entry that `lookup` fills; nullopt when none.
template <typename Lookup>
std::optional<std::string> password_home(Lookup lookup) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    // The buffer doubles from 16 KiB up to 1 MiB; if even that is too small, the entry counts as
    // not found.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    // Copied, since pw_dir points into the local buffer.
    return std::string(found->pw_dir);
  }
}

// Absolute path text with ".." applied to the spelling alone (for messages only).
std::string collapse_dot_dot(std::string_view path) {
  std::string result = "/";
  for_each_component(path, [&](std::string_view component) {
    if (component == "..") {
      drop_last_component(result);
      return;
    }
    if (result.size() > 1) result += '/';
    result.append(component);
  });
  return result;
}

std::string current_dir() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) throw_os_error(errno);
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string counter_text(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}
}  // namespace

std::string normalize_path_text(std::string_view path) {
  std::string result;
  result.reserve(path.size());
  if (!path.empty() && path.front() == '/') result += '/';
  for_each_component(path, [&](std::string_view component) {
    // No separator after the leading "/", which would otherwise be doubled, nor at the start of a
    // relative path, which would make it absolute.
    if (!result.empty() && result.back() != '/') result += '/';
    result += component;
  });
  if (result.empty()) result = ".";
  return result;
}

std::string path_name(std::string_view path) {
  const std::string normalized = normalize_path_text(path);
  if (normalized == "/" || normalized == ".") return {};
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
  return normalized.substr(normalized.rfind('/') + 1);
}

std::string path_suffix(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading or a final dot starts no suffix: ".profile" and "name." have none, while "a.tar.gz"
  // has ".gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return std::string(name.substr(dot));
}

std::string path_stem(std::string_view name) {
  // Stem and suffix together always give back the name, which unique_file_path relies on.
  return std::string(name.substr(0, name.size() - path_suffix(name).size()));
}

std::string path_parent(std::string_view path) {
  std::string normalized = normalize_path_text(path);
  const std::size_t slash = normalized.rfind('/');
  // "a" has the parent ".", "/a" has "/", and "/" is its own parent.
  if (slash == std::string::npos) return ".";
  normalized.resize(slash == 0 ? 1 : slash);
  return normalized;
}

std::string join_path(std::string_view folder, std::string_view name) {
  // An absolute name replaces the folder altogether.
  if (!name.empty() && name.front() == '/') return normalize_path_text(name);
  std::string joined;
  joined.reserve(folder.size() + name.size() + 1);
  joined.append(folder);
  joined += '/';
  joined.append(name);
  return normalize_path_text(joined);
}

std::string expand_user(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  std::size_t end = path.find('/');
  if (end == std::string_view::npos) end = path.size();
  const std::string user(path.substr(1, end - 1));
  std::optional<std::string> home;
  if (user.empty()) {
    const char* variable = std::getenv("HOME");
    // An empty HOME counts as unset and leads to the password database.
    if (variable && *variable) home = variable;
    if (!home) {
      home = password_home([](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return getpwuid_r(getuid(), entry, buffer, size, found);
      });
    }
  } else {
    home = password_home([&](passwd* entry, char* buffer, std::size_t size, passwd** found) {
      return getpwnam_r(user.c_str(), entry, buffer, size, found);
    });
  }
  if (!home) {
    throw Error("Could not determine the home folder of '" + std::string(path.substr(0, end)) +
                "'.");
  }
  // The rest is empty or starts with a slash; normalizing removes the doubled one.
  return normalize_path_text(*home + "/" + std::string(path.substr(end)));
}

std::string resolve_path(std::string_view path) {
  // The current folder is asked for only when the path is relative, so an absolute path resolves
  // even if that folder cannot be read.
  return resolve_path_in(!path.empty() && path.front() == '/' ? std::string("/") : current_dir(),
                         path);
}

// `resolved_folder` must be absolute and already resolved: it is taken as the starting prefix and
// its own components are never examined.
std::string resolve_path_in(std::string_view resolved_folder, std::string_view path) {
  // Follows the steps of a real-path walk that tolerates missing components: the resolved
  // prefix grows one component at a time; a link's target is walked from the link's folder
  // (or from "/") before the rest of the path.
  std::string result;
  result.reserve(resolved_folder.size() + path.size() + 1);
  if (!path.empty() && path.front() == '/') result = "/";
  else result = resolved_folder;

  struct PendingLink {
    std::string target;
    std::size_t pos;
    std::string link;  // once the target is walked, `link` resolves to the prefix
  };
  std::vector<PendingLink> pending;  // innermost last; allocated only when a link is met
  // Link path -> its resolution; nullopt while its own target is being walked (a loop).
  std::unordered_map<std::string, std::optional<std::string>> seen;
  std::size_t input_pos = 0;
  // Once a component is missing, deeper ones are missing too: no need to examine them until
  // ".." climbs back above it.
  std::size_t missing_length = std::string::npos;

  while (true) {
    // Fetched afresh each round, because adding to `pending` may move the targets these refer to.
    const std::string_view text = pending.empty() ? path : pending.back().target;
    std::size_t& pos = pending.empty() ? input_pos : pending.back().pos;
    if (pos >= text.size()) {
      if (pending.empty()) break;
      // The target is used up, so the prefix is now what the link stands for. Recording it lets a
      // later meeting with the same link skip the walk.
      seen[pending.back().link] = result;
      pending.pop_back();
      continue;
    }
    std::size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view component = text.substr(pos, end - pos);
    // May end up one past the end of the text, hence the >= test above.
    pos = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // Links in the prefix are already replaced, so this climbs to the real parent, not to the
      // folder the link was written in.
      drop_last_component(result);
      // With "/a/gone" missing (length 7), ".." from "/a/gone/b" gives 7 and stays missing; one
      // more gives "/a", length 2, and examination resumes.
      if (result.size() < missing_length) missing_length = std::string::npos;
      continue;
    }
    const std::size_t parent_length = result.size();
    if (result.size() > 1) result += '/';
    result.append(component);
    if (missing_length != std::string::npos) continue;

    struct stat info;
    // lstat looks at the link itself; stat would follow it and hide it from this walk.
    if (::lstat(result.c_str(), &info) != 0) {
      // Components that cannot be examined are kept as written.
      if (errno == ENOENT || errno == ENOTDIR) missing_length = result.size();
      continue;
    }
    if (!S_ISLNK(info.st_mode)) continue;

    if (auto known = seen.find(result); known != seen.end()) {
      if (known->second) {
        result = *known->second;
        continue;
      }
      // The link is met again while its own target is being walked: a loop. Name the path
      // as far as it was resolved, with everything still to walk.
      std::string where = result;
      // Innermost target first, then the outer ones, then the input: the order in which the walk
      // would have gone on.
      for (auto frame = pending.rbegin(); frame != pending.rend(); ++frame) {
        if (frame->pos < frame->target.size()) where += "/" + frame->target.substr(frame->pos);
      }
      if (input_pos < path.size()) where += "/" + std::string(path.substr(input_pos));
      throw_os_error(ELOOP, collapse_dot_dot(where));
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(result.c_str(), target, sizeof target);
    if (length < 0) throw_os_error(errno, result);
    // Entered without a resolution before the walk starts, so that meeting the link again inside
    // its own target is recognized as a loop.
    seen.emplace(result, std::nullopt);
    pending.push_back({std::string(target, static_cast<std::size_t>(length)), 0, result});
    // Takes the link's name off again, so a relative target starts from the link's folder. If /a/l
    // points to ../b, the prefix goes "/a", "/", "/b".
    result.resize(parent_length);
    if (pending.back().target.front() == '/') result = "/";
  }
  return result;
}

bool is_inside_resolved(std::string_view path, std::string_view folder) {
  // The root needs its own case: it already ends in the slash that the test below looks for after
  // the folder.
  if (folder == "/") return !path.empty() && path.front() == '/';
  if (path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
  // The slash keeps "/ab" from counting as inside "/a"; a folder does count as inside itself.
  return path.size() == folder.size() || path[folder.size()] == '/';
}

bool path_is_relative_to(std::string_view path, std::string_view folder) {
  // Both sides are resolved first, so links and ".." cannot distort the comparison of spellings.
  return is_inside_resolved(resolve_path(path), resolve_path(folder));
}

std::optional<struct stat> status_if_present(const std::string& path) {
  struct stat info {};
  // stat follows links, so the status is that of the target.
  if (::stat(path.c_str(), &info) == 0) return info;
  if (means_absent(errno)) return std::nullopt;
  throw_os_error(errno, path);
}

bool path_exists(const std::string& path) { return status_if_present(path).has_value(); }

bool anything_stands_at(const std::string& path) {
  const std::optional<bool> found = anything_at(path);
  // No answer means the check itself failed; errno must be read before another call changes it.
  if (!found) throw_os_error(errno, path);
  return *found;
}

std::string unique_path(const std::string& path) {
  if (!path_exists(path)) return path;
  // Normalizing drops a trailing slash, so "/a/b/" leads to "/a/b_001" beside the folder and not
  // to a name within it.
  const std::string base = normalize_path_text(path);
  for (int n = 1; n <= MAX_UNIQUE_COUNTER; ++n) {
    std::string candidate = base + "_" + counter_text(n);
    if (!path_exists(candidate)) return candidate;
  }
  throw Error("Could not create a unique path near " + path);
}

std::string unique_file_path(const std::string& path) {
  if (!path_exists(path)) return path;
  const std::string name = path_name(path);
  const std::string folder = path_parent(path);
  const std::string suffix = path_suffix(name);
  const std::string stem = path_stem(name);
  for (int n = 1; n <= MAX_UNIQUE_COUNTER; ++n) {
    // The counter goes before the suffix, so the file keeps its type: "photo.jpg" becomes
    // "photo__quillmere_001.jpg".
    std::string candidate = join_path(folder, stem + "__quillmere_" + counter_text(n) + suffix);
    if (!path_exists(candidate)) return candidate;
  }
  throw Error("Could not create a unique file path near " + path);
}
}  // namespace quillmere
