/*
 * Writes shell scripts that log their own arguments, and reads those logs back. A script and its
 * reader share only the file "<name>.calls" beside the script: every run appends a line to it, and
 * calls() splits the lines into arguments again.
 */
#include "support/fake_programs.h"

#include <sys/stat.h>
#include "support/file_contents.h"
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillmere {
namespace {
}  // namespace

FakePrograms::FakePrograms(std::string folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
}

// Replacing a script leaves its log alone, so earlier calls still count until forget_calls()
// deletes them.
void FakePrograms::install(const std::string& name, const std::string& script) {
  const std::string program = folder_ + "/" + name;
  // One line per call: the arguments, each ended by the unit separator (0x1f). The line is
  // written whole in one step, so a reader never sees half a call.
  write_file(program, "#!/bin/sh\n"
                      "line=''\n"
                      "for argument in \"$@\"; do line=\"$line$argument$(printf '\\037')\"; done\n"
                      "printf '%s\\n' \"$line\" >> '" + program + ".calls'\n" +
                      script + "\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

void FakePrograms::remove(const std::string& name) {
  std::filesystem::remove(folder_ + "/" + name);
}

std::vector<std::vector<std::string>> FakePrograms::calls(const std::string& name) const {
  std::vector<std::vector<std::string>> calls;
  // A program that was never called has no log, which reads as empty text and gives no calls.
  std::istringstream lines(read_file(folder_ + "/" + name + ".calls"));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Each separator ends an argument, so "a", 0x1f, "b", 0x1f gives {a, b}. Empty arguments are
    // kept, and a call without arguments is an empty line that gives an empty list.
    for (std::size_t end; (end = line.find('\x1f', start)) != std::string::npos; start = end + 1) {
      arguments.push_back(line.substr(start, end - start));
    }
    calls.push_back(arguments);
  }
  return calls;
}

std::vector<std::vector<std::string>> FakePrograms::wait_for_calls(const std::string& name,
                                                                   std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto found = calls(name);
  while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    found = calls(name);
  }
  // After the deadline this may hold fewer than `count` calls, so callers must check the size.
  return found;
}

void FakePrograms::forget_calls(const std::string& name) {
  std::filesystem::remove(folder_ + "/" + name + ".calls");
}
}  // namespace quillmere
