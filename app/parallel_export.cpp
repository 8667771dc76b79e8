#include "app/parallel_export.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/cli.h"
#include "app/export_progress.h"
#include "app/segment_join.h"
#include "app/stop_signal.h"
#include "app/video_check.h"

extern char** environ;

namespace vantrel::app {
namespace fs = std::filesystem;

namespace {

struct Worker {
  int index = 0;
  pid_t pid = -1;
  std::string segment, log;
  bool done = false;
  int status = 0;
};

// The reason a worker gave: its last "vantrel: " line, without the prefix.
std::string workerReason(const Worker& w) {
  std::ifstream in(w.log);
  std::string line, reason;
  while (std::getline(in, line))
    if (line.rfind("vantrel: ", 0) == 0) reason = line.substr(9);
  if (WIFSIGNALED(w.status))
    return reason.empty() ? std::string("the worker was ended by signal ") + std::to_string(WTERMSIG(w.status)) + " (" +
                                strsignal(WTERMSIG(w.status)) + ")"
                          : reason;
  if (reason.empty()) return "the worker failed with exit code " + std::to_string(WEXITSTATUS(w.status));
  return reason;
}

// A worker's log without its progress lines.
void copyToStderr(const std::string& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("exporting: ", 0) != 0) std::fprintf(stderr, "%s\n", line.c_str());
}

// The last progress line of a worker's log ("exporting: 40% (72 frames, ...)").
void lastProgress(const std::string& log, int* percent, long* frames) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    int p = 0;
    long f = 0;
    if (std::sscanf(line.c_str(), "exporting: %d%% (%ld frames", &p, &f) == 2) {
      *percent = p;
      *frames = f;
    }
  }
}

class Workers {
 public:
  ~Workers() { stop(); }

  // Starts one; false with `error` set when it cannot be started.
  bool start(Worker w, const std::vector<std::string>& args, const std::vector<std::string>& env, std::string* error) {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int logFd = ::open(w.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) {
      *error = "cannot make " + w.log + ": " + std::strerror(errno);
      return false;
    }
    const pid_t parent = ::getpid();
    const pid_t group = group_;
    const pid_t pid = ::fork();
    if (pid < 0) {
      *error = std::string("cannot start a worker: ") + std::strerror(errno);
      ::close(logFd);
      return false;
    }
    if (pid == 0) {
      // Only async-signal-safe calls from here to exec. The workers share a process group of
      // their own (a stop kills it whole) and end with the parent.
      ::setpgid(0, group > 0 ? group : 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      struct sigaction sa {};
      sa.sa_handler = SIG_DFL;
      ::sigaction(SIGINT, &sa, nullptr);
      ::sigaction(SIGTERM, &sa, nullptr);
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
      }
      ::dup2(logFd, 2);
      ::execve("/proc/self/exe", argv.data(), envp.data());
      const char msg[] = "vantrel: cannot start the worker program\n";
      (void)!::write(2, msg, sizeof msg - 1);
      ::_exit(127);
    }
    ::close(logFd);
    if (group_ <= 0) group_ = pid;
    ::setpgid(pid, group_);
    w.pid = pid;
    workers_.push_back(std::move(w));
    return true;
  }

  // Reaps the workers that ended; returns the first that failed, or null.
  Worker* poll() {
    Worker* failed = nullptr;
    for (Worker& w : workers_) {
      if (w.done) continue;
      const pid_t r = ::waitpid(w.pid, &w.status, WNOHANG);
      if (r == w.pid) {
        w.done = true;
        if (!(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0) && !failed) failed = &w;
      }
    }
    return failed;
  }

  bool allDone() const {
    return std::all_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.done; });
  }

  // Asks every worker still running to stop, waits for them, and kills those that do not. A
  // worker killed outright leaves its temporary folder: it is removed as a dead run's.
  void stop() {
    if (group_ <= 0) return;
    struct Tidy {
      ~Tidy() {
        std::error_code ec;
        removeStaleTemporaries(fs::temp_directory_path(ec).string(), {"vantrel-export"});
      }
    } tidy;
    if (allDone()) return;
    ::kill(-group_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!allDone() && std::chrono::steady_clock::now() < deadline) {
      poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!allDone()) {
      ::kill(-group_, SIGKILL);
      for (Worker& w : workers_)
        if (!w.done && ::waitpid(w.pid, &w.status, 0) == w.pid) w.done = true;
    }
  }

  std::vector<Worker>& list() { return workers_; }

 private:
  std::vector<Worker> workers_;
  pid_t group_ = -1;
};

}  // namespace

int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int64_t availableMemory() {
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);) {
    long long kb = 0;
    if (std::sscanf(line.c_str(), "MemAvailable: %lld kB", &kb) == 1) return static_cast<int64_t>(kb) * 1024;
  }
  return -1;
}

int64_t workerMemory(int quality) {
  // Measured with the ten bench photos: a whole export peaks at about 230 MB at 360 and 370 MB
  // at 720; most of what grows is pictures, so the rest scales with the frame's area.
  const double scale = static_cast<double>(quality) * quality / (720.0 * 720.0);
  return static_cast<int64_t>((185.0 + 185.0 * scale) * 1024 * 1024);
}

int autoJobs(int cores, int64_t available, int64_t perWorker) {
  // Measured on 15 cores (docs/performance.md, "Export in segments side by side"): two workers
  // gave 1.6 times the speed of one, four 1.7 times, seven and eight 1.5 times, while each worker
  // adds about 300 MB (its own photos, llvmpipe and libx264). About four cores a worker, at most
  // four; on two cores a second worker only adds its own simulation and memory.
  if (cores <= 2) return 1;
  int jobs = std::clamp((cores + 1) / 4, 2, 4);
  // A machine short of memory (a busy server, a small VM) gets fewer workers rather than an
  // export that swaps or is killed: the workers may take half of what is free.
  if (available > 0 && perWorker > 0)
    jobs = static_cast<int>(std::clamp<int64_t>(available / 2 / perWorker, 1, jobs));
  return jobs;
}

WorkerThreads workerThreads(int cores, int jobs) {
  jobs = std::max(1, jobs);
  WorkerThreads t;
  const int share = std::max(1, cores / jobs);
  t.renderer = share;
  t.encoder = std::max(1, share);
  return t;
}

namespace {
// The export's options for worker `index`, each worker with a data directory of its own in the
// export's temporary folder: the recordings of workers that end in the same second would
// otherwise take names in one directory at once. The data directory holds nothing but the
// recordings, which leave it, so the user's gets nothing from a worker either way.
void addWorkerArguments(std::vector<std::string>& args, const std::vector<std::string>& options,
                        const std::string& temp, int index) {
  for (const std::string& a : options)
    if (a.rfind("--data-dir=", 0) != 0) args.push_back(a);
  args.push_back("--data-dir=" + (fs::path(temp) / ("data-" + std::to_string(index))).string());
}
}  // namespace

int runParallelExport(const ParallelExport& e) {
  TempDir temp("vantrel-export");
  if (temp.path().empty())
    return failure("cannot make a temporary folder in " + fs::temp_directory_path().string() +
                "; check TMPDIR and the free space there");
  const int cores = usableCores();
  const WorkerThreads threads = workerThreads(cores, e.jobs);

  std::vector<std::string> env;
  for (char** v = environ; *v; ++v) {
    const std::string s = *v;
    if (s.rfind("LP_NUM_THREADS=", 0) == 0 || s.rfind("VANTREL_ENCODER_THREADS=", 0) == 0) continue;
    env.push_back(s);
  }
  // A user's own choice for the renderer's threads is kept.
  const char* lp = std::getenv("LP_NUM_THREADS");
  env.push_back("LP_NUM_THREADS=" + (lp ? std::string(lp) : std::to_string(threads.renderer)));
  const char* enc = std::getenv("VANTREL_ENCODER_THREADS");
  env.push_back("VANTREL_ENCODER_THREADS=" + (enc ? std::string(enc) : std::to_string(threads.encoder)));

  Workers workers;
  // The module's length of a photo theme leaves out its closing titles, so one more run counts
  // the frames (drawing only the first) while the workers load, and a photo theme's workers
  // split what it counts. Worker 0 is that count.
  const std::string count = (fs::path(temp.path()) / "frames").string();
  {
    Worker w;
    w.index = 0;
    w.log = (fs::path(temp.path()) / "count.log").string();
    std::vector<std::string> args{"vantrel", "export"};
    addWorkerArguments(args, e.workerArguments, temp.path(), 0);
    args.insert(args.end(), {"--quiet", "--count-frames-into=" + count});
    std::string error;
    if (!workers.start(std::move(w), args, env, &error)) return failure(error);
  }
  for (int i = 1; i <= e.jobs; ++i) {
    Worker w;
    w.index = i;
    w.segment = (fs::path(temp.path()) / ("segment-" + std::to_string(i) + ".mp4")).string();
    w.log = (fs::path(temp.path()) / ("segment-" + std::to_string(i) + ".log")).string();
    std::vector<std::string> args{"vantrel", "export"};
    addWorkerArguments(args, e.workerArguments, temp.path(), i);
    // Without --quiet a worker writes its progress into its log, a line every tenth.
    if (e.quiet) args.push_back("--quiet");
    args.insert(args.end(), {"--segment=" + std::to_string(i) + "/" + std::to_string(e.jobs), "--segment-out=" + w.segment,
                             "--segment-frames-from=" + count});
    std::string error;
    if (!workers.start(std::move(w), args, env, &error)) return failure(error);
  }

  // Progress: the workers' own percentages (each runs the whole export's timeline), averaged.
  std::unique_ptr<ExportProgress> progress;
  if (!e.quiet) progress = std::make_unique<ExportProgress>(isatty(fileno(stderr)) != 0, stderr);
  if (progress) progress->report(0, 0);
  auto showProgress = [&] {
    if (!progress) return;
    int sum = 0;
    long frames = 0;
    for (const Worker& w : workers.list()) {
      if (w.index == 0) continue;
      int p = w.done ? 100 : 0;
      long f = 0;
      if (!w.done) lastProgress(w.log, &p, &f);
      sum += p;
      frames = std::max(frames, f);
    }
    progress->report(sum / e.jobs, frames);
  };
  auto fail = [&progress](const std::string& why) {
    if (progress) progress->clear();
    return failure(why);
  };
  const Worker* failed = nullptr;
  auto lastShown = std::chrono::steady_clock::now();
  while (!workers.allDone()) {
    if (stopSignal()) break;
    if ((failed = workers.poll())) {
      // Once the count is in, how its run ended changes nothing.
      std::error_code ec;
      if (failed->index == 0 && fs::exists(count, ec)) {
        failed = nullptr;
        continue;
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (std::chrono::steady_clock::now() - lastShown > std::chrono::milliseconds(250)) {
      showProgress();
      lastShown = std::chrono::steady_clock::now();
    }
  }
  if (int sig = stopSignal()) {
    workers.stop();
    if (progress) progress->clear();
    return stoppedLeavingOutput(sig, e.out);
  }
  // A worker that failed in the same poll as the count's run is still a failure.
  for (const Worker& w : workers.list())
    if (!failed && w.index > 0 && w.done && !(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0)) failed = &w;
  if (failed) {
    const std::string why = failed->index == 0 ? std::string("counting the video's frames: ")
                                               : "segment " + std::to_string(failed->index) + "/" + std::to_string(e.jobs) + ": ";
    const std::string reason = workerReason(*failed);
    workers.stop();
    if (progress) progress->clear();
    // A worker that crashed said nothing of its own: what it printed (a sanitizer's report, a
    // library's abort message) is the only trace of why.
    if (WIFSIGNALED(failed->status)) copyToStderr(failed->log);
    return fail(why + reason);
  }

  std::vector<std::string> segments;
  for (const Worker& w : workers.list())
    if (w.index > 0) segments.push_back(w.segment);
  std::string error;
  OutputFile out(e.out, e.policy);
  if (!out.open(&error)) return fail(error);
  error = joinSegments(segments, out.tempPath());
  if (error.empty() && !stopSignal() &&
      !out.commit(&error, [](const std::string& f) { return videoProblem(f, true); }) && error.empty())
    error = "the video could not be put in place";
  if (int sig = stopSignal()) {
    out.abandon();
    if (progress) progress->clear();
    return stoppedLeavingOutput(sig, e.out);
  }
  if (!error.empty()) {
    error = out.inUsersTerms(error);
    out.abandon();
    return fail("the segments could not be joined: " + error +
                (error.find("no space") != std::string::npos ? "; free some space or choose another folder" : ""));
  }
  // The last line counts the frames the file holds.
  if (progress) progress->done(videoFrameCount(e.out));
  // Segment 1 ran the whole export: its log is the export's.
  copyToStderr(workers.list()[1].log);
  if (!e.quiet) std::printf("%s\n", e.out.c_str());
  return 0;
}

}  // namespace vantrel::app
