// Runs a piece of a test in a child process that has given up root, so that permission bits
// apply even though the tests run as root. The child hands back a text through a pipe.
#pragma once
#include <functional>
#include <string>

namespace quillmere {
// The user id the child runs as ("nobody" when the tests run as root; the caller's own id
// otherwise, whose permission bits already apply).
unsigned unprivileged_uid();
unsigned unprivileged_gid();

// Forks, drops to unprivileged_uid() in the child, runs `work` there and returns the text it
// returned. Fails the test when the child cannot drop privileges or does not finish normally.
std::string run_unprivileged(const std::function<std::string()>& work);
}  // namespace quillmere
