// SIGINT and SIGTERM ask a running command to stop: the handler only notes the signal; the
// command's loop sees it, removes what it made and ends with 128 + the signal's number. The same
// signal a second time ends the process at once (its default action comes back after the first).
#pragma once

#include <string>

namespace vantrel::app {

/// Installs the handlers (once; later calls do nothing).
void installStopHandlers();

/// The signal that asked to stop (SIGINT or SIGTERM), or 0.
int stopSignal();

/// The exit code for a stop by `signal`: 130 for SIGINT, 143 for SIGTERM.
inline int stopExitCode(int signal) { return 128 + signal; }

/// The name a user knows `signal` by: "SIGINT", "SIGTERM" or "a signal".
const char* stopSignalName(int signal);

/// Ends a command that `signal` stopped before `out` was put in place: prints "vantrel: stopped
/// by SIGINT; OUT is left as it was" on standard error and returns the stop's exit code.
int stoppedLeavingOutput(int signal, const std::string& out);

}  // namespace vantrel::app
