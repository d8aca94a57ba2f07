// Runs a piece of a test in a child process that has a mount namespace of its own with a small
// tmpfs mounted on a given folder: another volume for moves that cross volumes, and a disk that
// fills up on demand. The mount vanishes with the child; what the child saw comes back as text.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace quillmere {
// Forks; the child mounts a tmpfs of `size_bytes` on the existing folder `mount_point` (hiding
// what it holds, for the child only), runs `work` and returns its text. nullopt when the machine
// gives the child no private mount namespace or no tmpfs (the test is then skipped). Fails the
// test when the child does not finish normally.
std::optional<std::string> run_with_tmpfs(const std::string& mount_point, std::size_t size_bytes,
                                          const std::function<std::string()>& work);
}  // namespace quillmere
