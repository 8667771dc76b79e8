// The parts of `vantrel batch --slurm` that do not need a cluster: the task script it submits and
// the reading of the scheduler's answers.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vantrel::app {

/// `text` as one word of a POSIX shell, in single quotes: nothing in it is expanded.
std::string shellQuote(const std::string& text);

/// The batch script of a job array: array task I runs `commands[I]` (an argument vector, run by
/// exec, every word quoted); an index without a command fails with a message. `about` becomes a
/// one-line comment at the top.
std::string arrayScript(const std::vector<std::vector<std::string>>& commands, const std::string& about);

/// A task's state as the scheduler gives it (squeue or sacct): the state's first word, the
/// seconds it ran (-1 unknown).
struct TaskState {
  std::string state;
  double seconds = -1;
};

/// True for a state a task does not leave (COMPLETED, FAILED, CANCELLED, TIMEOUT, ...).
bool finalState(const std::string& state);

/// Reads `squeue -h --states=all -o '%F|%K|%T|%M'` lines (or, with `sacct` set, `sacct -n -P -X
/// --format=JobID,State,ElapsedRaw` lines) into task states by id: "ARRAY_TASK" for an array's
/// task, the job id for a plain job. A pending range ("0-5%2", "[1,3-4]") gives every task in it.
std::map<std::string, TaskState> parseTaskStates(const std::string& text, bool sacct);

/// Seconds from squeue's elapsed time ("[D-][H:]M:S"), -1 when unreadable.
double squeueSeconds(const std::string& elapsed);

/// Kibibytes from sacct's MaxRSS ("51200K", "50M", "1.5G", "0"), -1 when empty or unreadable.
long sacctKiB(const std::string& text);

}  // namespace vantrel::app
