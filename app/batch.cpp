// `vantrel batch JOBS.jsonl`: many exports from a jobs file, here with a bounded pool of export
// processes or on a SLURM cluster as one job array (app/slurm_batch.cpp). Every export is this
// program's own `vantrel export`, run from an argument vector; its output rules (a file of ours
// beside the output, renamed over it only when finished) are what leaves nothing partial.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <thread>

#include "app/batch_run.h"
#include "app/child_process.h"
#include "app/cli.h"
#include "app/commands.h"
#include "app/stop_signal.h"

namespace vantrel::app {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

// How many exports run at once for --jobs auto: an export keeps about two processors busy (the
// renderer's and the encoder's threads), so half the processors, and never more than the jobs.
size_t autoSlots(size_t jobs) {
  const size_t cpus = std::max(1u, std::thread::hardware_concurrency());
  return std::max<size_t>(1, std::min(jobs, cpus / 2));
}

struct Running {
  size_t job;
  Clock::time_point started;
  std::string errFile;
};

class LocalBatch {
 public:
  LocalBatch(const BatchOptions& o, const std::vector<BatchJob>& jobs) : o_(o), jobs_(jobs), outcomes_(jobs.size()) {}

  int run() {
    BatchReport report(reportPath(o_));
    std::string error;
    if (!report.open({o_.jobsFile}, &error)) return failure("batch: " + error);
    TempDir temp("vantrel-batch");
    if (temp.path().empty())
      return failure("batch: cannot make a temporary folder; check TMPDIR and the free space there");
    const std::string program = o_.vantrel.empty() ? selfExecutable() : o_.vantrel;
    if (program.empty()) return failure("batch: cannot find this program's own executable (/proc/self/exe)");

    std::deque<size_t> waiting;
    for (size_t i = 0; i < jobs_.size(); ++i) {
      if (outputFinished(jobs_[i])) {
        outcomes_[i].status = "skipped";
      } else {
        waiting.push_back(i);
      }
    }
    const size_t slots = o_.jobs == "auto" ? autoSlots(waiting.size()) : std::stoul(o_.jobs);
    // An export that can split its video into worker processes gets its share of the slots: one
    // process each when there are more videos than slots, the spare ones when there are fewer.
    std::vector<std::string> extra;
    if (!waiting.empty() && exportMakesSegments(program))
      extra = {"--jobs=" + std::to_string(std::max<size_t>(1, slots / waiting.size()))};

    BatchProgress progress(jobs_.size(), o_.quiet);
    std::map<pid_t, Running> running;
    size_t done = 0, failed = 0, runs = 0, attempt = 0;
    double runSeconds = 0;
    for (const JobOutcome& j : outcomes_) done += j.status == "skipped";
    int stopped = 0;
    for (;;) {
      if (int sig = stopSignal()) {
        stopped = sig;
        break;
      }
      while (running.size() < slots && !waiting.empty()) {
        const size_t i = waiting.front();
        waiting.pop_front();
        if (!outcomes_[i].error.empty()) outcomes_[i].earlierErrors.push_back(outcomes_[i].error);
        outcomes_[i].error.clear();
        const std::string errFile = temp.path() + "/export-" + std::to_string(attempt++) + ".err";
        const pid_t pid = startProcess(exportCommand(program, jobs_[i], extra), "", errFile, &error);
        ++outcomes_[i].attempts;
        if (pid < 0) {
          outcomes_[i].status = "failed";
          outcomes_[i].error = error;
          ++failed;
          continue;
        }
        running[pid] = {i, Clock::now(), errFile};
      }
      if (running.empty() && waiting.empty()) break;
      progress.update(done, failed, running.size(), waiting.size(), runs ? runSeconds / runs : 0, slots);
      const ProcessEnd end = reapProcess(-1, false);
      auto it = running.find(end.pid);
      if (it == running.end()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      const Running r = it->second;
      running.erase(it);
      JobOutcome& out = outcomes_[r.job];
      out.seconds = std::chrono::duration<double>(Clock::now() - r.started).count();
      out.peakKiB = end.peakKiB;
      runSeconds += out.seconds;
      ++runs;
      const std::string errors = slurp(r.errFile);
      fs::remove(r.errFile);
      if (end.code == 0 && outputFinished(jobs_[r.job])) {
        out.status = "done";
        out.error.clear();
        ++done;
      } else if (stopSignal() && (end.code == 130 || end.code == 143)) {
        // Stopped as the stop came; counted with the others below.
        out.status = "stopped";
        out.error = reasonFrom(errors, "stopped");
      } else {
        out.error = reasonFrom(errors, end.signaled ? "the export ended by signal " + std::to_string(end.code - 128)
                                                    : "the export ended with code " + std::to_string(end.code));
        if (end.code == 0)
          out.error = "the export reported success but " + jobs_[r.job].output + " is not a finished video";
        if (out.attempts <= o_.retry) {
          waiting.push_back(r.job);
        } else {
          out.status = "failed";
          ++failed;
        }
      }
    }
    if (stopped) {
      // Each export is asked once (a second signal would end it before it cleans up) and waited for.
      for (const auto& [pid, r] : running) ::kill(pid, stopped);
      for (const auto& [pid, r] : running) {
        const ProcessEnd end = reapProcess(pid, true);
        JobOutcome& out = outcomes_[r.job];
        out.seconds = std::chrono::duration<double>(Clock::now() - r.started).count();
        out.peakKiB = end.peakKiB;
        if (end.code == 0 && outputFinished(jobs_[r.job])) {
          out.status = "done";
          out.error.clear();
        } else {
          out.status = "stopped";
          out.error = "stopped by " + std::string(stopped == SIGINT ? "SIGINT" : "SIGTERM") + " while it ran";
        }
        fs::remove(r.errFile);
      }
      // A failed job waiting for its next run stays failed, with its reason.
      for (size_t i : waiting) outcomes_[i].status = outcomes_[i].attempts ? "failed" : "not started";
    }
    progress.update(done, failed, 0, 0, 0, slots, true);
    progress.finish();
    return finishBatch(o_, jobs_, outcomes_, report, stopped);
  }

 private:
  const BatchOptions& o_;
  const std::vector<BatchJob>& jobs_;
  std::vector<JobOutcome> outcomes_;
};

int batch(BatchOptions& o) {
  installStopHandlers();
  if (o.jobs != "auto") {
    char* end = nullptr;
    const long n = std::strtol(o.jobs.c_str(), &end, 10);
    if (o.jobs.empty() || *end || n < 1 || n > 256)
      return usageError("batch: --jobs must be auto or a whole number from 1 to 256, not '" + shortened(o.jobs) + "'");
  }
  if (!o.slurm && (!o.partition.empty() || !o.segments.empty()))
    return usageError("batch: --partition and --segments go with --slurm");
  const JobsFile file = readJobsFile(o.jobsFile);
  if (!file.errors.empty()) {
    for (const std::string& e : file.errors) std::fprintf(stderr, "vantrel: batch: %s\n", e.c_str());
    std::fprintf(stderr, "vantrel: batch: %zu bad line%s in %s; nothing was run\n", file.errors.size(),
                 file.errors.size() == 1 ? "" : "s", o.jobsFile.c_str());
    return kExitUsage;
  }
  return o.slurm ? runSlurmBatch(o, file.jobs) : LocalBatch(o, file.jobs).run();
}

}  // namespace

int runLocalBatch(const BatchOptions& options, const std::vector<BatchJob>& jobs) {
  return LocalBatch(options, jobs).run();
}

Command addBatchCommand(CLI::App& app) {
  auto o = std::make_shared<BatchOptions>();
  CLI::App* cmd = app.add_subcommand(
      "batch", "Run the exports of a jobs file (JSON Lines, vantrel schema --jobs) here or on a SLURM cluster");
  cmd->add_option("jobs_file", o->jobsFile, "The jobs file: one export per line")->required();
  cmd->add_option("--jobs", o->jobs, "Exports at once here: a number or auto (default auto)");
  cmd->add_option("--retry", o->retry, "Runs again a failed job up to N times (default 0)")->check(CLI::Range(0, 100));
  cmd->add_option("--report", o->report, "The report, JSON Lines (default: JOBS.report.jsonl beside the jobs file)");
  cmd->add_flag("--slurm", o->slurm, "Submit the exports as one SLURM job array (sbatch) and wait for it");
  cmd->add_option("--partition", o->partition, "With --slurm: the partition to submit to");
  cmd->add_option("--segments", o->segments, "With --slurm: split each video into K segment tasks and a join, or auto");
  cmd->add_flag("--quiet", o->quiet, "No progress display and no summary");
  return {cmd, [o] { return batch(*o); }};
}

}  // namespace vantrel::app
