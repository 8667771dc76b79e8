// What `vantrel batch` shares between running the exports here and through a SLURM cluster: the
// options, the outcome of a job, the report file, the progress display and the export's command.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/jobs_file.h"
#include "app/output_file.h"

namespace vantrel::app {

struct BatchOptions {
  std::string jobsFile;
  std::string jobs = "auto";  // exports at once here: a number or "auto"
  int retry = 0;              // further runs of a failed job
  std::string report;         // empty: JOBS.report.jsonl beside the jobs file
  bool slurm = false;
  std::string partition;
  std::string segments;  // empty: a task per video; "auto" or K: K segment tasks and a join per video
  bool quiet = false;
  std::string vantrel;  // the program the exports run; empty: this one
};

/// How a job ended. Statuses: "done" (made now), "skipped" (its output was already there and is a
/// finished video), "failed", "stopped" (stopped by SIGINT/SIGTERM while it ran) and "not started".
struct JobOutcome {
  std::string status = "not started";
  double seconds = 0;  // of the last run
  long peakKiB = -1;   // most resident memory of the last run; -1 unknown
  std::string error;   // why it failed or stopped
  int attempts = 0;
  std::vector<std::string> earlierErrors;  // why the runs before the last one failed (--retry)
};

/// The report's path for these options.
std::string reportPath(const BatchOptions& options);

/// Empty when the job's output already holds a finished video (resumed runs skip such jobs).
bool outputFinished(const BatchJob& job);

/// The export's whole argument vector for `job` run by `program`, with `extra` arguments before
/// the job's own.
std::vector<std::string> exportCommand(const std::string& program, const BatchJob& job,
                                       const std::vector<std::string>& extra = {});

/// The reason a run of the program gave in its error output: its last "vantrel: " line without the
/// prefix, or `fallback`.
std::string reasonFrom(const std::string& errorOutput, const std::string& fallback);

/// True when `program export --help` lists --segment: that export makes single segments and
/// `program join` puts them together.
bool exportMakesSegments(const std::string& program);

/// The report: one JSON line per job (job, line, status, output, seconds, peak memory, error,
/// attempts, earlier errors), written to a file of ours beside the report path and put in place by `commit`.
class BatchReport {
 public:
  explicit BatchReport(std::string path) : path_(std::move(path)) {}
  /// False with `error` set when the report cannot be written there (or is one of `inputs`).
  bool open(const std::vector<std::string>& inputs, std::string* error);
  void add(const BatchJob& job, const JobOutcome& outcome);
  bool commit(std::string* error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string text_;
};

/// The progress of the whole batch on standard error: videos done, failed, running, and the time
/// left from the mean time of a run so far. Redrawn in place on a terminal, a line per change
/// otherwise.
class BatchProgress {
 public:
  BatchProgress(size_t total, bool quiet);
  void update(size_t done, size_t failed, size_t running, size_t waiting, double meanSeconds, size_t slots,
              bool force = false);
  /// Ends a line drawn in place.
  void finish();

 private:
  size_t total_;
  bool quiet_, terminal_;
  bool drawn_ = false;
  std::string last_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

/// Writes the report and prints the batch's summary; returns the batch's exit code: 0 when every
/// job is done or skipped, 1 when one failed, 128 + the signal when stopped.
int finishBatch(const BatchOptions& options, const std::vector<BatchJob>& jobs, const std::vector<JobOutcome>& outcomes,
                BatchReport& report, int stopSignal);

/// Runs the jobs here with a bounded pool of export processes.
int runLocalBatch(const BatchOptions& options, const std::vector<BatchJob>& jobs);
/// Runs the jobs as a SLURM job array (app/slurm_batch.cpp).
int runSlurmBatch(const BatchOptions& options, const std::vector<BatchJob>& jobs);

}  // namespace vantrel::app
