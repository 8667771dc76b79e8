// `vantrel export --jobs N`: one export made by N worker processes, each running
// `vantrel export ... --segment I/N --segment-out FILE` (the same command a batch or a cluster
// farms out), then joined into the output as `vantrel join` does.
#pragma once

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

/// The workers --jobs auto starts on `cores` processors.
int autoJobs(int cores);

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
