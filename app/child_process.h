// Other programs run by this one, always from an argument vector (never through a shell): the
// program's own exports for `vantrel batch`, and the scheduler's commands.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantrel::app {

/// This program's own executable (/proc/self/exe resolved), for running it again.
std::string selfExecutable();

/// Starts `argv` (argv[0] the program's path) in a process group of its own, so that a terminal's
/// SIGINT reaches only this process, which then stops the child itself. Its standard input is
/// /dev/null, its standard output and error go to `outFile` and `errFile` (/dev/null when empty).
/// Returns the pid, or -1 with `error` set.
pid_t startProcess(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile,
                   std::string* error);

/// What an ended child left: its exit code (128 + the signal when a signal ended it) and the most
/// memory it held (resident, in kibibytes).
struct ProcessEnd {
  pid_t pid = -1;
  int code = 0;
  bool signaled = false;
  long peakKiB = 0;
};

/// A child of this process that has ended, without waiting (pid -1 when none has), or waiting
/// for `pid` when `block` is set.
ProcessEnd reapProcess(pid_t pid, bool block);

/// Runs `argv` to its end and returns its exit code (-1 when it could not start), its standard
/// output and its standard error.
struct CommandOutput {
  int code = -1;
  std::string out, err;
};
CommandOutput runCommand(const std::vector<std::string>& argv);

}  // namespace vantrel::app
