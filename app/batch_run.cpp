/*
 * Supplies the steps around the exports of a batch: it builds their commands, judges their outputs
 * and turns their outcomes into a report, a progress line and an exit code. The report path is
 * checked by `open` before any job runs, records gather in memory through `add`, and `commit`
 * writes them in one go at the end. `finishBatch` drives that last part, so it needs one outcome
 * per job, in the same order as the jobs. `BatchProgress` remembers the last line it printed to
 * decide whether a new one is worth printing.
 */
#include "app/batch_run.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "app/child_process.h"
#include "app/cli.h"
#include "app/video_check.h"

namespace vantrel::app {
namespace fs = std::filesystem;

// Only the last extension is dropped: `runs/a.b.jsonl` gives `runs/a.b.report.jsonl`.
std::string reportPath(const BatchOptions& o) {
  if (!o.report.empty()) return o.report;
  fs::path p(o.jobsFile);
  p.replace_extension();
  return p.string() + ".report.jsonl";
}

bool outputFinished(const BatchJob& job) {
  std::error_code ec;
  // The `error_code` form makes a missing path count as unfinished instead of throwing, and the
  // video check then doesn't run. The local batch asks this both before a run, to skip the job,
  // and after exit code 0, to confirm the result.
  return fs::is_regular_file(job.output, ec) && videoProblem(job.output, true).empty();
}

std::vector<std::string> exportCommand(const std::string& program, const BatchJob& job,
                                       const std::vector<std::string>& extra) {
  std::vector<std::string> argv{program, "export", "--quiet"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.insert(argv.end(), job.args.begin(), job.args.end());
  return argv;
}

std::string reasonFrom(const std::string& errorOutput, const std::string& fallback) {
  std::string reason;
  size_t at = 0;
  while (at < errorOutput.size()) {
    size_t nl = errorOutput.find('\n', at);
    if (nl == std::string::npos) nl = errorOutput.size();
    const std::string line = errorOutput.substr(at, nl - at);
    // Each matching line overwrites the one before, so the last one wins; 9 is the length of the
    // prefix. "vantrel: a", "noise", "vantrel: b" gives "b".
    if (line.rfind("vantrel: ", 0) == 0) reason = line.substr(9);
    at = nl + 1;
  }
  return reason.empty() ? fallback : reason;
}

bool exportMakesSegments(const std::string& program) {
  const CommandOutput help = runCommand({program, "export", "--help"});
  // A program that cannot be started has code -1 here, so it counts as one without segments.
  return help.code == 0 && help.out.find("--segment") != std::string::npos;
}

bool BatchReport::open(const std::vector<std::string>& inputs, std::string* error) {
  // The report is this command's own file: a new run replaces the last one's.
  if (std::string p = outputProblem(path_, inputs, Overwrite::Replace); !p.empty()) {
    *error = "--report: " + p;
    return false;
  }
  return true;
}

void BatchReport::add(const BatchJob& job, const JobOutcome& o) {
  // Unknown memory and an empty error become null rather than -1 or "". A peak of 123456 KiB is
  // 120.5625 MiB and is reported as 120.6.
  Json line{{"job", job.id},
            {"line", job.line},
            {"status", o.status},
            {"output", job.output},
            {"seconds", std::round(o.seconds * 100) / 100},
            {"peakMemoryMiB", o.peakKiB < 0 ? Json() : Json(std::round(o.peakKiB / 1024.0 * 10) / 10)},
            {"error", o.error.empty() ? Json() : Json(o.error)},
            {"attempts", o.attempts},
            {"earlierErrors", o.earlierErrors}};
  text_ += line.dump() + "\n";
}

bool BatchReport::commit(std::string* error) {
  OutputFile file(path_, Overwrite::Replace);
  if (!file.open(error)) return false;
  // `write` may take fewer bytes than it was given, so the loop goes on from `done`. A return of 0
  // sets no `errno`, which is why it is reported as a full disk.
  for (size_t done = 0; done < text_.size();) {
    const ssize_t n = ::write(file.fd(), text_.data() + done, text_.size() - done);
    if (n <= 0) {
      *error = "cannot write " + path_ + ": " + writeErrorText(n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return file.commit(error);
}

BatchProgress::BatchProgress(size_t total, bool quiet)
    : total_(total), quiet_(quiet), terminal_(isatty(fileno(stderr)) != 0) {}

void BatchProgress::update(size_t done, size_t failed, size_t running, size_t waiting, double meanSeconds, size_t slots,
                           bool force) {
  if (quiet_) return;
  std::string line = "batch: " + std::to_string(done) + " of " + std::to_string(total_) + " done, " +
                     std::to_string(failed) + " failed, " + std::to_string(running) + " running";
  // Kept apart from the estimate, so that output to a file or pipe can be compared by its counts
  // alone.
  const std::string counts = line;
  if (running + waiting == 0) {
    line += "";
  } else if (meanSeconds > 0) {
    // The jobs still to run, in rounds of the slots, after the running ones' half-done round.
    const double rounds = std::ceil(static_cast<double>(waiting) / std::max<size_t>(1, slots)) + (running ? 0.5 : 0);
    // With 5 waiting, 2 slots, some running and a mean of 10 s: 3 rounds plus 0.5 make 3.5, so
    // "about 35 s left".
    line += ", about " + std::to_string(static_cast<long>(std::ceil(rounds * meanSeconds))) + " s left";
  } else {
    line += ", time left not known yet";
  }
  const auto now = std::chrono::steady_clock::now();
  if (terminal_) {
    // A changed line is drawn at once; an unchanged one at most once a second.
    if (!force && line == last_ && now - lastDraw_ < std::chrono::seconds(1)) return;
    // Goes back to the first column and clears the line, or the tail of a longer earlier text
    // would stay visible.
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    drawn_ = true;
  } else {
    // A line when a count changes, not for every new estimate.
    if (!force && last_.rfind(counts, 0) == 0 && last_.size() >= counts.size() &&
        (last_.size() == counts.size() || last_[counts.size()] == ','))
      return;
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fflush(stderr);
  // Reached only when something was printed, so both fields describe the last visible line, not
  // the last call.
  last_ = line;
  lastDraw_ = now;
}

void BatchProgress::finish() {
  // Only a line drawn in place lacks its line break. Clearing the flag makes a second call print
  // nothing.
  if (drawn_) std::fprintf(stderr, "\n");
  drawn_ = false;
}

int finishBatch(const BatchOptions& options, const std::vector<BatchJob>& jobs, const std::vector<JobOutcome>& outcomes,
                BatchReport& report, int stopSignal) {
  // `stopped` takes each status not named below, so it counts "not started" jobs as well as
  // "stopped" ones.
  size_t done = 0, skipped = 0, failed = 0, stopped = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    report.add(jobs[i], outcomes[i]);
    const std::string& s = outcomes[i].status;
    if (s == "done") ++done;
    else if (s == "skipped") ++skipped;
    else if (s == "failed") ++failed;
    else ++stopped;
  }
  std::string error;
  // A failed write is remembered rather than returned at once, so the failed jobs and the summary
  // still reach the user.
  const bool written = report.commit(&error);
  for (size_t i = 0; i < jobs.size(); ++i)
    if (outcomes[i].status == "failed")
      std::fprintf(stderr, "vantrel: batch: %s (line %d) failed: %s\n", jobs[i].id.c_str(), jobs[i].line,
                   outcomes[i].error.c_str());
  // `--quiet` drops this summary but not the lines about failed jobs above.
  if (!options.quiet)
    std::fprintf(stderr, "batch: %zu done, %zu already there, %zu failed, %zu not finished; report in %s\n", done,
                 skipped, failed, stopped, report.path().c_str());
  if (!written) failure("batch: the report cannot be written: " + error);
  if (stopSignal) {
    std::fprintf(stderr, "vantrel: batch stopped by %s; finished videos are kept, nothing partial is left\n",
                 stopSignal == 2 ? "SIGINT" : "SIGTERM");
    // A stop outranks failed jobs and an unwritten report: SIGINT (2) gives 130, SIGTERM (15)
    // gives 143.
    return 128 + stopSignal;
  }
  return failed || !written ? kExitFailure : 0;
}

}  // namespace vantrel::app
