/*
 * Exercises run_program and start_program with real programs found on PATH, such as sh, printf and
 * sleep, and compares is_macos with a file that macOS installs.
 */
#include "desktop/child_process.h"

#include <filesystem>
#include <thread>
#include <gtest/gtest.h>
#include "desktop/platform.h"
#include "support/temp_tree.h"

namespace quillmere {
using namespace std::chrono_literals;

TEST(ChildProcessTest, CapturesOutputAndExitStatus) {
  const ChildResult result = run_program("sh", {"-c", "printf out; printf err >&2; exit 3"});
  EXPECT_EQ(result.output, "out");
  EXPECT_EQ(result.error_output, "err");
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(run_program("false", {}).exit_status, 1);  // a failing run is a result, not an error
}

TEST(ChildProcessTest, PassesEveryArgumentWhole) {
  const std::vector<std::string> arguments = {
      "%s|", "/Users/me/My Files/a b.txt", "x; rm -rf ~", "$(id)", "'\"", "-R", ""};
  // printf repeats its format for each remaining argument, so every argument comes back followed
  // by a bar. The empty last one shows as nothing between the final two bars.
  const ChildResult result = run_program("printf", arguments);
  EXPECT_EQ(result.output, "/Users/me/My Files/a b.txt|x; rm -rf ~|$(id)|'\"|-R||");
}

TEST(ChildProcessTest, AMissingProgramIsItsOwnError) {
  // The bare name is searched on PATH, while the one with slashes is tried as a path; both must
  // give the same error.
  for (const char* program : {"quillmere-no-such-program", "/nonexistent/folder/program"}) {
    SCOPED_TRACE(program);
    EXPECT_THROW(run_program(program, {}), ProgramNotFoundError);
    EXPECT_THROW(start_program(program, {}), ProgramNotFoundError);
  }
}

TEST(ChildProcessTest, KillsAProgramThatOutlivesItsTimeOut) {
  const auto started = std::chrono::steady_clock::now();
  const ChildResult result = run_program("sleep", {"30"}, 200ms);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal_number, SIGKILL);
  EXPECT_EQ(result.exit_status, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);  // not the program's 30 seconds
}

class StartProgramTest : public TempTreeTest {};

TEST_F(StartProgramTest, RunsOnItsOwnWithoutBeingWaitedFor) {
  // The text after the script becomes $0 and the marker path $1. The script fills a .tmp file and
  // renames it, so the loop below cannot find a half-written marker.
  const std::string marker = path("started.txt");
  // The program writes its session id beside its own pid: a session of its own has them equal.
  start_program("sh", {"-c",
                       "sleep 0.2; ps -o sid= -p $$ | tr -d ' ' > \"$1.tmp\"; echo $$ >> "
                       "\"$1.tmp\"; mv \"$1.tmp\" \"$1\"",
                       "sh", marker});
  EXPECT_FALSE(exists("started.txt"));  // still sleeping: start_program did not wait
  // Polls for up to 2000 times 10 ms, about 20 seconds, before reading.
  for (int i = 0; i < 2000 && !exists("started.txt"); ++i) std::this_thread::sleep_for(10ms);
  const std::string text = read("started.txt");
  const std::size_t line_end = text.find('\n');
  // Compares the two lines with their newlines, as in "123\n" and "123\n".
  EXPECT_EQ(text.substr(0, line_end + 1), text.substr(line_end + 1));
}

TEST(PlatformTest, TellsMacosByTheKernelName) {
  const bool macos_installed = std::filesystem::exists("/System/Library/CoreServices/SystemVersion.plist");
  EXPECT_EQ(is_macos(), macos_installed);
}
}  // namespace quillmere
