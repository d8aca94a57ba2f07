// Running other programs: always with an argument list, never through a shell, so a path or
// any other text is exactly one argument whatever characters it holds.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include "foundation/errors.h"

namespace quillmere {
// The program could not be found on PATH (or at the path given) or is not executable.
struct ProgramNotFoundError : Error {
  using Error::Error;
};

struct ChildResult {
  int exit_status = -1;     // the program's exit status; -1 when a signal ended it
  int signal_number = 0;    // the signal that ended it, or 0
  bool timed_out = false;   // it was killed after running past its time-out
  std::string output;       // everything it wrote to standard output
  std::string error_output; // everything it wrote to standard error
};

// Runs `program` (looked up on PATH unless it contains a "/") with `arguments`, standard input
// empty, and waits for it and for the end of its output. With a time-out the program is
// killed (SIGKILL) once it has run that long. Throws ProgramNotFoundError when it cannot be
// started for want of the program, Error for any other failure to start it.
ChildResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Starts `program` on its own and does not wait for it: a session of its own (Ctrl+C in our
// terminal does not reach it), no input, output discarded. It is reaped in the background.
// Throws like run_program.
void start_program(const std::string& program, const std::vector<std::string>& arguments);
}  // namespace quillmere
