/*
 * Runs this same program's pack command as a child process and keeps at most two results: the
 * current package and the one before it. repack() shifts them only after a successful run,
 * revert() steps back by one, and dropPrevious() gives up that step by deleting the older file.
 */
#include "app/theme_repack.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace vantrel::app {
namespace fs = std::filesystem;

namespace {

std::string selfPath() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// Runs `argv` with its standard output discarded; its standard error is returned in `err`.
// The exit status, or -1 when it could not run or did not exit.
int runCapturing(const std::vector<std::string>& argv, std::string* err) {
  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of the child; the dup2 action gives it the write end as
  // standard error.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    *err = std::string("cannot run pack: ") + std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The parent's write end is closed next, before reading: while it is open, read would never
  // report the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    *err = std::string("cannot run pack: ") + std::strerror(rc);
    return -1;
  }
  // Reads to the end before waitpid: a child with more output than the pipe holds would otherwise
  // block and never exit.
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n > 0) err->append(buf, static_cast<size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ThemeRepack::ThemeRepack(std::string srcDir, std::string workDir)
    : srcDir_(std::move(srcDir)), workDir_(std::move(workDir)) {}

bool ThemeRepack::repack(std::string* messages) {
  messages->clear();
  const std::string self = selfPath();
  if (self.empty()) {
    *messages = "vantrel: cannot find this program to run pack";
    return false;
  }
  // The number rises on failed attempts too, so an attempt never writes over a package that is
  // still in use.
  const std::string out = (fs::path(workDir_) / ("theme-" + std::to_string(++count_) + ".pkg")).string();
  // "--" ends the options: a source folder named like an option is still the folder.
  const int code = runCapturing({self, "pack", "-y", "-o", out, "--", srcDir_}, messages);
  // Pack names its output in some messages; the user knows the source folder, not this file.
  for (size_t at; (at = messages->find(out)) != std::string::npos;) messages->replace(at, out.size(), "the package");
  while (!messages->empty() && messages->back() == '\n') messages->pop_back();
  if (code != 0) {
    std::error_code ec;
    fs::remove(out, ec);
    if (messages->empty())
      *messages = "vantrel: pack " + srcDir_ + " ended without a message (" +
                  (code < 0 ? std::string("it did not exit normally") : "exit code " + std::to_string(code)) + ")";
    return false;
  }
  // With theme-1 as previous and theme-2 as current, a packed theme-3 deletes theme-1 and leaves
  // theme-2 to go back to. A failed run returns above and changes neither.
  if (!previous_.empty()) dropPrevious();
  previous_ = package_;
  package_ = out;
  return true;
}

void ThemeRepack::revert() {
  // Nothing to go back to after the first package or a second revert in a row; the current package
  // then stays.
  if (previous_.empty()) return;
  std::error_code ec;
  fs::remove(package_, ec);
  package_ = previous_;
  previous_.clear();
}

void ThemeRepack::dropPrevious() {
  if (previous_.empty()) return;
  std::error_code ec;
  fs::remove(previous_, ec);
  previous_.clear();
}

}  // namespace vantrel::app
