// Where the scan pipeline says, just before it starts a thread, what the thread is for. A system
// short of threads refuses a start with std::system_error; through here a test can make exactly
// the starts of one role fail that way, to show what the code does then.
#pragma once
#include <functional>
#include <string_view>

namespace quillmere {
inline constexpr std::string_view HASHING_THREAD = "hashing";
inline constexpr std::string_view GROUPING_THREAD = "grouping";

// Called right before a thread for `role` is started. Outside tests it does nothing; with a test
// hook set it throws what the hook throws.
void before_thread_start(std::string_view role);

// Test seam: `hook` is called by every before_thread_start until it is set again (an empty hook
// ends it). Set it while no thread that starts threads runs. Not for use outside tests.
void set_thread_start_hook_for_testing(std::function<void(std::string_view role)> hook);
}  // namespace quillmere
