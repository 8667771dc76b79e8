/*
 * Starts programs, collects their ends and, in `runCommand`, their output. `startProcess` returns
 * while the child still runs, so each pid it gives must later be collected through `reapProcess`,
 * or the ended child stays a zombie. Output goes to files rather than pipes, so a child with much
 * to say never blocks on a parent that isn't reading.
 */
#include "app/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/output_file.h"

extern char** environ;

namespace vantrel::app {
namespace fs = std::filesystem;

std::string selfExecutable() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

pid_t startProcess(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile,
                   std::string* error) {
  if (argv.empty()) {
    if (error) *error = "nothing to run";
    return -1;
  }
  std::vector<char*> args;
  // These pointers borrow from `argv`, which must stay unchanged until the spawn call; the list
  // has to end in a null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.empty() ? "/dev/null" : outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.empty() ? "/dev/null" : errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 means a new group whose id is the child's own pid.
  posix_spawnattr_setpgroup(&attr, 0);
  // The child starts with the default actions, not this process's stop handlers.
  sigset_t all;
  // Running a new program resets handled signals by itself but leaves ignored ones ignored; this
  // set restores the default for those too.
  sigemptyset(&all);
  sigaddset(&all, SIGINT);
  sigaddset(&all, SIGTERM);
  sigaddset(&all, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Without these flags the group and the signal set stored above would have no effect.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // Returns the error number itself instead of setting `errno`, hence `strerror(rc)`. A name
  // without a slash is looked up in PATH.
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (error) *error = "cannot run " + argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

ProcessEnd reapProcess(pid_t pid, bool block) {
  ProcessEnd end;
  int status = 0;
  rusage usage{};
  pid_t got;
  do {
    // Without `block`, `pid` is ignored and any ended child is taken, so the caller must look up
    // `end.pid` among its own.
    got = ::wait4(block ? pid : -1, &status, block ? 0 : WNOHANG, &usage);
  } while (got < 0 && errno == EINTR);
  // 0 means no child has ended yet, -1 that the wait failed. Both leave `code` at 0, so check
  // `pid` before reading it as success.
  if (got <= 0) return end;
  end.pid = got;
  end.peakKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signaled = true;
    // A child ended by SIGKILL (9) gives 137.
    end.code = 128 + WTERMSIG(status);
  }
  return end;
}

CommandOutput runCommand(const std::vector<std::string>& argv) {
  CommandOutput result;
  TempDir temp("vantrel-batch");
  if (temp.path().empty()) {
    result.err = "cannot make a temporary folder";
    return result;
  }
  const std::string out = temp.path() + "/out", err = temp.path() + "/err";
  std::string error;
  const pid_t pid = startProcess(argv, out, err, &error);
  if (pid < 0) {
    result.err = error;
    return result;
  }
  // Waits for the end first, so that both files are complete when they are read.
  result.code = reapProcess(pid, true).code;
  auto slurp = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  result.out = slurp(out);
  result.err = slurp(err);
  return result;
}

}  // namespace vantrel::app
