// `vantrel batch --slurm`: the exports of a jobs file as one SLURM job array. Array task I runs
// one export (or one segment of one, with a join job per video that waits for its segments); the
// batch script holds nothing but `exec vantrel ...` with every argument quoted. The command waits
// with squeue (sacct once the controller has forgotten the job), submits the failed videos again
// up to --retry, and cancels what it submitted with scancel when stopped. The program, the jobs'
// inputs and outputs and the work folder beside the jobs file must be on storage every node sees.
#include "app/slurm_batch.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app/batch_run.h"
#include "app/child_process.h"
#include "app/cli.h"
#include "app/stop_signal.h"

namespace vantrel::app {
namespace fs = std::filesystem;

std::string shellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string arrayScript(const std::vector<std::vector<std::string>>& commands, const std::string& about) {
  // The comment is one line: a line break in it (a jobs file's name may hold one) would start a command.
  std::string comment = about;
  for (char& c : comment)
    if (c == '\n' || c == '\r') c = ' ';
  std::string s = "#!/bin/sh\n# " + comment + "\n";
  s += "case \"$SLURM_ARRAY_TASK_ID\" in\n";
  for (size_t i = 0; i < commands.size(); ++i) {
    s += std::to_string(i) + ") exec";
    for (const std::string& word : commands[i]) s += " " + shellQuote(word);
    s += " ;;\n";
  }
  s += "esac\necho \"vantrel: batch: no task $SLURM_ARRAY_TASK_ID in this array\" >&2\nexit 1\n";
  return s;
}

bool finalState(const std::string& state) {
  static const std::set<std::string> kFinal = {"COMPLETED", "FAILED",        "CANCELLED", "TIMEOUT",
                                               "NODE_FAIL", "OUT_OF_MEMORY", "PREEMPTED", "BOOT_FAIL",
                                               "DEADLINE",  "SPECIAL_EXIT",  "REVOKED"};
  return kFinal.count(state) > 0;
}

double squeueSeconds(const std::string& elapsed) {
  long days = 0;
  std::string rest = elapsed;
  if (const size_t dash = rest.find('-'); dash != std::string::npos) {
    days = std::atol(rest.substr(0, dash).c_str());
    rest = rest.substr(dash + 1);
  }
  std::vector<long> parts;
  std::stringstream in(rest);
  for (std::string p; std::getline(in, p, ':');) {
    if (p.empty() || p.find_first_not_of("0123456789") != std::string::npos) return -1;
    parts.push_back(std::atol(p.c_str()));
  }
  if (parts.empty() || parts.size() > 3) return -1;
  double s = 0;
  for (long p : parts) s = s * 60 + p;
  return s + days * 86400.0;
}

long sacctKiB(const std::string& text) {
  if (text.empty()) return -1;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || v < 0) return -1;
  double k = v / 1024;  // bytes without a unit
  switch (*end) {
    case 'K': k = v; break;
    case 'M': k = v * 1024; break;
    case 'G': k = v * 1024 * 1024; break;
    case 'T': k = v * 1024 * 1024 * 1024; break;
    case '\0': break;
    default: return -1;
  }
  return static_cast<long>(std::llround(k));
}

namespace {

// The task indices of "3", "0-5%2", "[1,3-4]".
std::vector<long> taskIndices(std::string text) {
  std::vector<long> out;
  if (const size_t pct = text.find('%'); pct != std::string::npos) text = text.substr(0, pct);
  if (!text.empty() && text.front() == '[') text = text.substr(1);
  if (!text.empty() && text.back() == ']') text.pop_back();
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (part.empty() || part.find_first_not_of("0123456789-") != std::string::npos) continue;
    const size_t dash = part.find('-');
    const long from = std::atol(part.substr(0, dash).c_str());
    const long to = dash == std::string::npos ? from : std::atol(part.substr(dash + 1).c_str());
    for (long i = from; i <= to && i - from < 100000; ++i) out.push_back(i);
  }
  return out;
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream in(line);
  for (std::string p; std::getline(in, p, '|');) f.push_back(p);
  return f;
}

std::string firstWord(const std::string& s) { return s.substr(0, s.find(' ')); }

}  // namespace

std::map<std::string, TaskState> parseTaskStates(const std::string& text, bool sacct) {
  std::map<std::string, TaskState> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = fieldsOf(line);
    if (f.size() < 3) continue;
    std::string job, tasks;
    TaskState st;
    st.state = firstWord(f[sacct ? 1 : 2]);
    if (sacct) {
      if (f[0].find('.') != std::string::npos) continue;  // a step, not the task
      const size_t us = f[0].find('_');
      job = f[0].substr(0, us);
      tasks = us == std::string::npos ? "" : f[0].substr(us + 1);
      char* end = nullptr;
      const double s = std::strtod(f[2].c_str(), &end);
      st.seconds = end != f[2].c_str() ? s : -1;
    } else {
      if (f.size() < 4) continue;
      job = f[0];
      tasks = f[1] == "N/A" ? "" : f[1];
      st.seconds = squeueSeconds(f[3]);
    }
    if (job.empty() || job.find_first_not_of("0123456789") != std::string::npos) continue;
    if (tasks.empty()) {
      out[job] = st;
    } else {
      for (long i : taskIndices(tasks)) out[job + "_" + std::to_string(i)] = st;
    }
  }
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeFile(const std::string& path, const std::string& text, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) *error = "cannot write " + path;
  return static_cast<bool>(out);
}

// One array task: a whole video (segment 0) or segment `segment` of `of`.
struct Task {
  size_t job;
  int segment = 0, of = 1;
  std::string segmentFile;
};

class SlurmBatch {
 public:
  SlurmBatch(const BatchOptions& o, const std::vector<BatchJob>& jobs) : o_(o), jobs_(jobs), outcomes_(jobs.size()) {}

  int run() {
    const CommandOutput version = runCommand({"sbatch", "--version"});
    if (version.code != 0)
      return failure("batch: sbatch cannot be run (" +
                     (version.err.empty() ? std::string("is slurm-client installed?") : shortened(version.err, 200)) +
                     "); --slurm submits through the SLURM client commands");
    program_ = o_.vantrel.empty() ? selfExecutable() : o_.vantrel;
    if (program_.empty()) return failure("batch: cannot find this program's own executable (/proc/self/exe)");

    std::vector<size_t> waiting;
    for (size_t i = 0; i < jobs_.size(); ++i) {
      if (outputFinished(jobs_[i])) {
        outcomes_[i].status = "skipped";
      } else {
        waiting.push_back(i);
      }
    }
    segmented_ = exportMakesSegments(program_);
    if (!o_.segments.empty()) {
      if (int code = chooseSegments(waiting.size()); code != 0) return code;
    }
    BatchReport report(reportPath(o_));
    std::string error;
    if (!report.open({o_.jobsFile}, &error)) return failure("batch: " + error);

    // The work folder beside the jobs file (storage the nodes see), made new for this run.
    const fs::path jobsPath = fs::absolute(o_.jobsFile);
    std::string pattern = (jobsPath.parent_path() /
                           ("." + jobsPath.stem().string() + ".vantrel-slurm-" + std::to_string(getpid()) + "-XXXXXX"))
                              .string();
    if (!mkdtemp(pattern.data()))
      return failure("batch: cannot make a work folder beside " + o_.jobsFile + ": " + std::strerror(errno));
    work_ = pattern;
    std::error_code ec;

    progress_ = std::make_unique<BatchProgress>(jobs_.size(), o_.quiet);
    int stopped = 0;
    // An array holds at most MaxArraySize tasks: more videos go in arrays one after the other.
    const size_t perArray = std::max<size_t>(1, maxArraySize() / static_cast<size_t>(std::max(1, segments_)));
    for (int round = 0; !waiting.empty(); ++round) {
      for (size_t from = 0; from < waiting.size() && !stopped; from += perArray) {
        const std::vector<size_t> part(waiting.begin() + static_cast<long>(from),
                                       waiting.begin() + static_cast<long>(std::min(waiting.size(), from + perArray)));
        stopped = runRound("round-" + std::to_string(round) + (from ? "-" + std::to_string(from / perArray) : ""), part);
      }
      if (stopped) break;
      std::vector<size_t> again;
      for (size_t i : waiting)
        if (outcomes_[i].status == "failed" && outcomes_[i].attempts <= o_.retry) again.push_back(i);
      waiting = again;
    }
    progress_->update(count("done") + count("skipped"), count("failed"), 0, 0, 0, 1, true);
    progress_->finish();
    const int code = finishBatch(o_, jobs_, outcomes_, report, stopped);
    // The scripts, task logs and segments; what the report needs has been read from them.
    fs::remove_all(work_, ec);
    return code;
  }

 private:
  size_t count(const std::string& status) const {
    size_t n = 0;
    for (const JobOutcome& o : outcomes_) n += o.status == status;
    return n;
  }

  // Segments are made in fixed-step frames with the song in the first: a real-time export, or one
  // whose host adds the song, runs whole.
  static bool splittable(const BatchJob& job) {
    for (const std::string& a : job.args)
      if (a == "--realtime" || a == "--host-adds-song") return false;
    return true;
  }

  int chooseSegments(size_t videos) {
    if (!segmented_)
      return usageError("batch: --segments needs an export that makes segments, and " + program_ +
                        " export --help lists no --segment");
    if (o_.segments == "auto") {
      // As many segments as leave no processor of the partition idle, at most 16 a video.
      std::vector<std::string> argv{"sinfo", "-h", "-o", "%C"};
      if (!o_.partition.empty()) argv.insert(argv.end(), {"-p", o_.partition});
      const CommandOutput cpus = runCommand(argv);
      const std::vector<std::string> f = [&] {
        std::vector<std::string> parts;
        std::stringstream in(cpus.out);
        for (std::string p; std::getline(in, p, '/');) parts.push_back(p);
        return parts;
      }();
      const long total = f.size() == 4 ? std::atol(f[3].c_str()) : 1;
      segments_ = static_cast<int>(std::clamp<long>(videos ? total / static_cast<long>(videos) : 1, 1, 16));
    } else {
      char* end = nullptr;
      const long k = std::strtol(o_.segments.c_str(), &end, 10);
      if (o_.segments.empty() || *end || k < 1 || k > 64)
        return usageError("batch: --segments must be auto or a whole number from 1 to 64, not '" +
                          shortened(o_.segments) + "'");
      segments_ = static_cast<int>(k);
    }
    return 0;
  }

  // The cluster's MaxArraySize (array indices are below it), 1001 when it does not say.
  static size_t maxArraySize() {
    const CommandOutput c = runCommand({"scontrol", "show", "config"});
    std::stringstream in(c.out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("MaxArraySize", 0) == 0) {
        const size_t eq = line.find('=');
        const long n = eq == std::string::npos ? 0 : std::atol(line.c_str() + eq + 1);
        if (n > 1) return static_cast<size_t>(n);
      }
    return 1001;
  }

  // Submits the videos `videos` as one array (its files named after `name`), waits for them and
  // sets their outcomes. Returns the stop signal, or 0.
  int runRound(const std::string& name, const std::vector<size_t>& videos) {
    std::vector<Task> tasks;
    for (size_t job : videos) {
      JobOutcome& o = outcomes_[job];
      ++o.attempts;
      if (!o.error.empty()) o.earlierErrors.push_back(o.error);
      o.error.clear();
      o.status = "not started";
      if (segments_ <= 1 || !splittable(jobs_[job])) {
        tasks.push_back({job});
        continue;
      }
      for (int s = 1; s <= segments_; ++s)
        tasks.push_back(
            {job, s, segments_,
             work_ + "/" + name + "-job-" + std::to_string(job) + "-segment-" + std::to_string(s) + ".mp4"});
    }
    std::vector<std::vector<std::string>> commands;
    for (const Task& t : tasks) {
      if (t.segment == 0) {
        // A task has one processor unless the cluster gives it more: one export process.
        commands.push_back(exportCommand(
            program_, jobs_[t.job], segmented_ ? std::vector<std::string>{"--jobs=1"} : std::vector<std::string>{}));
        continue;
      }
      // A segment goes to its own file (no -o); the join writes the output.
      BatchJob segment = jobs_[t.job];
      std::erase_if(segment.args,
                    [](const std::string& a) { return a.rfind("--output=", 0) == 0 || a == "--overwrite"; });
      commands.push_back(exportCommand(
          program_, segment,
          {"--segment=" + std::to_string(t.segment) + "/" + std::to_string(t.of), "--segment-out=" + t.segmentFile}));
    }
    std::string error;
    const std::string script = work_ + "/" + name + ".sh";
    if (!writeFile(script, arrayScript(commands, "vantrel batch " + o_.jobsFile + ": one export a task"), &error))
      return failAll(videos, error), 0;
    std::vector<std::string> argv{"sbatch",
                                  "--parsable",
                                  "--job-name=vantrel-batch",
                                  "--array=0-" + std::to_string(tasks.size() - 1),
                                  "--output=" + work_ + "/" + name + "-task-%a.log",
                                  "--chdir=" + work_};
    if (!o_.partition.empty()) argv.push_back("--partition=" + o_.partition);
    argv.push_back(script);
    const std::string array = submit(argv, &error);
    if (array.empty()) return failAll(videos, error), 0;
    std::vector<std::string> ids{array};

    // A join a video, once all its segments are made (afterok), cancelled when one fails.
    std::map<size_t, std::string> joins;
    if (segments_ > 1) {
      for (size_t v = 0; v < videos.size(); ++v) {
        const size_t job = videos[v];
        if (!splittable(jobs_[job])) continue;
        std::vector<std::string> join{program_, "join"};
        std::string after = "afterok";
        for (size_t t = 0; t < tasks.size(); ++t)
          if (tasks[t].job == job) {
            join.push_back(tasks[t].segmentFile);
            after += ":" + array + "_" + std::to_string(t);
          }
        join.insert(join.end(), {"-o", jobs_[job].output});
        for (const std::string& a : jobs_[job].args)
          if (a == "--overwrite") join.push_back("-y");
        const std::string joinScript = work_ + "/" + name + "-join-" + std::to_string(job) + ".sh";
        // A one-task array, so that the same script form serves.
        if (!writeFile(joinScript, arrayScript({join}, "vantrel batch " + o_.jobsFile + ": the join of a video"),
                       &error))
          continue;
        std::vector<std::string> jargv{"sbatch",
                                       "--parsable",
                                       "--job-name=vantrel-join",
                                       "--array=0",
                                       "--dependency=" + after,
                                       "--kill-on-invalid-dep=yes",
                                       "--output=" + work_ + "/" + name + "-join-" + std::to_string(job) + ".log",
                                       "--chdir=" + work_};
        if (!o_.partition.empty()) jargv.push_back("--partition=" + o_.partition);
        jargv.push_back(joinScript);
        const std::string id = submit(jargv, &error);
        if (id.empty()) {
          outcomes_[job].status = "failed";
          outcomes_[job].error = error;
          continue;
        }
        joins[job] = id + "_0";
        ids.push_back(id);
      }
    }

    std::vector<std::string> keys;
    for (size_t t = 0; t < tasks.size(); ++t) keys.push_back(array + "_" + std::to_string(t));
    for (const auto& [job, key] : joins) keys.push_back(key);
    // The task whose end finishes a video: its export, or its join.
    std::vector<std::string> finishers;
    for (size_t job : videos) {
      if (auto j = joins.find(job); j != joins.end()) {
        finishers.push_back(j->second);
      } else {
        for (size_t t = 0; t < tasks.size(); ++t)
          if (tasks[t].job == job) finishers.push_back(array + "_" + std::to_string(t));
      }
    }
    int stopped = 0;
    std::map<std::string, TaskState> states = wait(ids, keys, finishers, &stopped);

    // Each video's outcome from its tasks' states and logs, and its output.
    for (size_t job : videos) {
      JobOutcome& out = outcomes_[job];
      if (out.status == "failed" && segments_ > 1 && splittable(jobs_[job]) && !joins.count(job))
        continue;  // its join was not submitted
      std::string reason;
      double seconds = 0;
      long peak = -1;
      for (size_t t = 0; t < tasks.size(); ++t) {
        if (tasks[t].job != job) continue;
        const std::string key = array + "_" + std::to_string(t);
        const TaskState& st = states[key];
        seconds = std::max(seconds, st.seconds);
        peak = std::max(peak, peaks_.count(key) ? peaks_[key] : -1L);
        if (reason.empty() && st.state != "COMPLETED") {
          const std::string log = slurp(work_ + "/" + name + "-task-" + std::to_string(t) + ".log");
          reason = taskProblem(key, st.state, log);
          if (tasks[t].segment > 0)
            reason =
                "segment " + std::to_string(tasks[t].segment) + " of " + std::to_string(tasks[t].of) + ": " + reason;
        }
      }
      if (auto j = joins.find(job); j != joins.end()) {
        const TaskState& st = states[j->second];
        seconds += std::max(0.0, st.seconds);
        peak = std::max(peak, peaks_.count(j->second) ? peaks_[j->second] : -1L);
        if (reason.empty() && st.state != "COMPLETED")
          reason = "the join: " + taskProblem(j->second, st.state,
                                              slurp(work_ + "/" + name + "-join-" + std::to_string(job) + ".log"));
      }
      out.seconds = std::max(0.0, seconds);
      out.peakKiB = peak;
      if (reason.empty() && outputFinished(jobs_[job])) {
        out.status = "done";
        out.error.clear();
      } else if (stopped) {
        out.status = outputFinished(jobs_[job]) ? "done" : "stopped";
        out.error = out.status == "done" ? ""
                                         : "stopped by " + std::string(stopped == SIGINT ? "SIGINT" : "SIGTERM") +
                                               "; its tasks were cancelled";
      } else {
        out.status = "failed";
        out.error = reason.empty() ? jobs_[job].output + " is not a finished video after its tasks completed" : reason;
      }
    }
    return stopped;
  }

  static std::string taskProblem(const std::string& key, const std::string& state, const std::string& log) {
    if (state == "CANCELLED") return "the SLURM task " + key + " was cancelled (scancel, or the scheduler)";
    const std::string reason = reasonFrom(log, "");
    if (state == "FAILED" && !reason.empty()) return reason;
    std::string s = "the SLURM task " + key + " ended " + (state.empty() ? std::string("in an unknown state") : state);
    return reason.empty() ? s : s + ": " + reason;
  }

  void failAll(const std::vector<size_t>& videos, const std::string& why) {
    for (size_t job : videos) {
      outcomes_[job].status = "failed";
      outcomes_[job].error = why;
    }
  }

  std::string submit(const std::vector<std::string>& argv, std::string* error) {
    const CommandOutput r = runCommand(argv);
    std::string id = r.out.substr(0, r.out.find_first_of(";\n"));
    if (r.code != 0 || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
      *error = "sbatch refused the job: " + shortened(reasonFrom(r.err, r.err), 300);
      return {};
    }
    submitted_.push_back(id);
    return id;
  }

  // The states of `keys` (tasks of the jobs `ids`) once all are final, with progress; on a stop
  // signal, cancels the jobs and waits for them to end.
  std::map<std::string, TaskState> wait(const std::vector<std::string>& ids, const std::vector<std::string>& keys,
                                        const std::vector<std::string>& finishers, int* stopped) {
    std::string idList;
    for (const std::string& id : ids) idList += (idList.empty() ? "" : ",") + id;
    std::map<std::string, TaskState> states;
    int unknownPolls = 0;
    const auto stopDeadline = [] { return Clock::now() + std::chrono::seconds(60); };
    Clock::time_point cancelledAt{};
    for (;;) {
      if (!*stopped && stopSignal()) {
        *stopped = stopSignal();
        runCommand({"scancel", idList});
        cancelledAt = stopDeadline();
      }
      const CommandOutput q = runCommand({"squeue", "-h", "--states=all", "-j", idList, "-o", "%F|%K|%T|%M"});
      std::map<std::string, TaskState> now = parseTaskStates(q.code == 0 ? q.out : "", false);
      bool missing = false;
      for (const std::string& k : keys) missing |= !now.count(k);
      if (missing) {
        // The controller forgets ended jobs after MinJobAge; the accounting keeps them.
        const CommandOutput a =
            runCommand({"sacct", "-n", "-P", "-X", "-j", idList, "--format=JobID,State,ElapsedRaw"});
        if (a.code == 0)
          for (auto& [k, st] : parseTaskStates(a.out, true))
            if (!now.count(k)) now[k] = st;
      }
      size_t ended = 0, running = 0, unknown = 0;
      for (const std::string& k : keys) {
        auto it = now.find(k);
        if (it == now.end()) {
          ++unknown;
          continue;
        }
        states[k] = it->second;
        if (finalState(it->second.state)) ++ended;
        else if (it->second.state == "RUNNING" || it->second.state == "COMPLETING") ++running;
      }
      unknownPolls = unknown ? unknownPolls + 1 : 0;
      // Tasks neither squeue nor sacct knows for a while have ended where nobody kept their state.
      if (ended + unknown == keys.size() && (unknown == 0 || unknownPolls >= 5)) break;
      if (*stopped && Clock::now() > cancelledAt) break;
      progressOf(states, keys, finishers, running);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    readPeaks(idList);
    return states;
  }

  void progressOf(const std::map<std::string, TaskState>& states, const std::vector<std::string>& keys,
                  const std::vector<std::string>& finishers, size_t running) {
    size_t ended = 0, waiting = 0;
    double seconds = 0;
    for (const std::string& k : keys) {
      auto it = states.find(k);
      if (it != states.end() && finalState(it->second.state)) {
        ++ended;
        seconds += std::max(0.0, it->second.seconds);
      } else if (it == states.end() || it->second.state == "PENDING") {
        ++waiting;
      }
    }
    // Videos whose last task ended this round count as done or failed already; the outputs are
    // checked when the round ends.
    size_t done = count("done") + count("skipped"), failed = count("failed");
    for (const std::string& k : finishers)
      if (auto it = states.find(k); it != states.end() && finalState(it->second.state))
        ++(it->second.state == "COMPLETED" ? done : failed);
    progress_->update(done, failed, running, waiting, ended ? seconds / ended : 0, std::max<size_t>(1, running));
  }

  // Peak memory of each task from the accounting, when the cluster keeps one.
  void readPeaks(const std::string& idList) {
    const CommandOutput a = runCommand({"sacct", "-n", "-P", "-j", idList, "--format=JobID,MaxRSS"});
    if (a.code != 0) return;
    std::stringstream in(a.out);
    for (std::string line; std::getline(in, line);) {
      const std::vector<std::string> f = fieldsOf(line);
      if (f.size() < 2) continue;
      const std::string key = f[0].substr(0, f[0].find('.'));
      const long kib = sacctKiB(f[1]);
      if (kib > 0) peaks_[key] = std::max(peaks_.count(key) ? peaks_[key] : 0L, kib);
    }
  }

  const BatchOptions& o_;
  const std::vector<BatchJob>& jobs_;
  std::vector<JobOutcome> outcomes_;
  std::string program_, work_;
  int segments_ = 1;
  bool segmented_ = false;  // the export makes segments (and then runs worker processes unless told --jobs=1)
  std::unique_ptr<BatchProgress> progress_;
  std::vector<std::string> submitted_;
  std::map<std::string, long> peaks_;
};

}  // namespace

int runSlurmBatch(const BatchOptions& options, const std::vector<BatchJob>& jobs) {
  return SlurmBatch(options, jobs).run();
}

}  // namespace vantrel::app
