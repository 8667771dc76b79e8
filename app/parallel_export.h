// `vantrel export --jobs N`: one export made by N worker processes, each running
// `vantrel export ... --segment I/N --segment-out FILE` (the same command a batch or a cluster
// farms out), then joined into the output as `vantrel join` does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/output_file.h"

namespace vantrel::app {

struct ParallelExport {
  /// The export's own arguments for each worker (the project, the song choice); the segment,
  /// its file and --quiet are added.
  std::vector<std::string> workerArguments;
  int jobs = 2;
  std::string out;
  Overwrite policy = Overwrite::Refuse;
  bool quiet = false;
};

/// Processors this process may run on (its affinity, so `taskset` counts).
int usableCores();

/// Memory the system can still give without swapping (MemAvailable), in bytes; -1 when unknown.
int64_t availableMemory();

/// About what one worker holds at its peak for a video `quality` pixels wide (its photos,
/// llvmpipe's state, libx264's pictures).
int64_t workerMemory(int quality);

/// The workers --jobs auto starts on `cores` processors: about one for four cores, two to four,
/// but no more than fit in half of `available` bytes at `perWorker` each (one at least; either
/// figure 0 or less leaves memory out of it).
int autoJobs(int cores, int64_t available = -1, int64_t perWorker = 0);

/// How the cores are shared out when `jobs` workers run on `cores` processors: the renderer's
/// threads (LP_NUM_THREADS) and libx264's threads of each worker.
struct WorkerThreads {
  int renderer = 1;
  int encoder = 1;
};
WorkerThreads workerThreads(int cores, int jobs);

/// Runs the workers side by side and joins their segments into `out`. A worker that fails ends
/// the others and the export with its reason, as does SIGINT or SIGTERM; nothing is left behind
/// then. Returns the exit code.
int runParallelExport(const ParallelExport& e);

}  // namespace vantrel::app
