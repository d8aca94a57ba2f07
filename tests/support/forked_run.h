// Runs a piece of a test in a forked child, which hands back the text it returned through a
// pipe: for what must not touch the test process itself (dropped privileges, a mount of its own).
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace quillmere {
// What a child hands back before its work when its preparation failed, and the status it ends
// with then.
struct ForkedExit {
  std::string text;
  int status = 0;
};
// Runs in the child before the work: nullopt to go on, a ForkedExit to end the child at once.
using ForkedPreparation = std::function<std::optional<ForkedExit>()>;

struct ForkedResult {
  std::string text;
  int wait_status = 0;  // as waitpid gives it
};

// Forks; the child runs `prepare`, then `work`, and hands back the text `work` returned (an
// exception it let escape as "<exception: what()>", with exit status 3). nullopt, with the test
// failed, when no pipe can be made.
std::optional<ForkedResult> run_forked(const ForkedPreparation& prepare,
                                       const std::function<std::string()>& work);
}  // namespace quillmere
