/*
 * Builds an output in a temporary file next to its real target and renames it into place once
 * complete. An OutputFile goes through open, filling (by path, descriptor or takeFrom) and commit;
 * temp_ and fd_ carry its state, and a non-empty temp_ means there is still a file to remove.
 * outputProblem answers early, before any work is done, while commit looks at the target again
 * because it may have changed meanwhile. Temporary names carry the PID of their process, so a
 * later run can recognise and delete what dead processes left; TempDir uses the same naming for
 * folders.
 */
#include "app/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vantrel::app {
namespace fs = std::filesystem;

namespace {

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The process's umask, read without changing it (umask(2) would change it for every thread).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

// The file the output path names: a symbolic link to a file is followed (the link stays, its
// target gets the new content, as a program writing the path would do).
std::string resolvedOutput(const std::string& out) {
  // canonical needs an existing path, so a new output is only made absolute and tidied as text:
  // "/v/a/../b.mp4" becomes "/v/b.mp4". A link to nothing counts as not existing and keeps its own
  // name.
  std::error_code ec;
  fs::path p = fs::absolute(out, ec);
  if (ec) return out;
  if (fs::exists(p, ec)) {
    fs::path c = fs::canonical(p, ec);
    if (!ec) return c.string();
  }
  return p.lexically_normal().string();
}

// A rename is sure to survive a power loss only when the folder that holds the name is flushed as
// well as the file.
bool syncDirectory(const std::string& dir) {
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  const bool ok = ::fsync(d) == 0 || errno == EINVAL;  // some file systems do not sync folders
  ::close(d);
  return ok;
}

// Signal 0 delivers nothing and only tests for the process. EPERM means it exists under another
// user, so only ESRCH counts as gone; zero and negative numbers would address process groups and
// are refused first.
bool processGone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

// The flags write into `o` while the command line is parsed, so the caller has to keep it alive
// until the command has run.
void addOutputOptions(CLI::App* cmd, OutputOptions& o) {
  CLI::Option* y = cmd->add_flag("-y,--overwrite", o.overwrite, "Replace an output file that exists");
  CLI::Option* n = cmd->add_flag("-n,--no-overwrite", o.noOverwrite, "Never replace an output file that exists");
  y->excludes(n);
}

std::string writeErrorText(int error) {
  if (error == ENOSPC || error == EDQUOT) return "no space left on the device";
  if (error == EFBIG) return "the file is larger than this process may write";
  return std::strerror(error);
}

std::string outputProblem(const std::string& out, const std::vector<std::string>& inputs, Overwrite policy) {
  if (out.empty()) return "no output file given";
  std::error_code ec;
  const fs::path parent = fs::absolute(out, ec).parent_path();
  struct stat ls{};
  // lstat looks at the name itself, which separates a missing output from a link whose target is
  // missing. ENOENT also covers a missing folder, so the parent is tested next.
  if (::lstat(out.c_str(), &ls) != 0) {
    if (errno != ENOENT) return "cannot use the output " + out + ": " + std::strerror(errno);
    if (!fs::is_directory(parent, ec))
      return "the output's folder " + parent.string() + " does not exist; make it first or choose another";
    return {};
  }
  struct stat s{};
  if (::stat(out.c_str(), &s) != 0)
    return "the output " + out + " is a symbolic link to nothing; remove it or choose another path";
  if (!S_ISREG(s.st_mode)) return "the output " + out + " is " + kindOf(s.st_mode) + "; give the path of a file";
  // Comes before the policy test, so -y cannot turn an input into the output. Device and inode
  // also match hard links and differently spelled paths; an input that cannot be examined is
  // passed over.
  for (const std::string& in : inputs) {
    struct stat i{};
    if (::stat(in.c_str(), &i) == 0 && i.st_dev == s.st_dev && i.st_ino == s.st_ino)
      return "the output " + out + " is the input " + in + "; choose another output path";
  }
  if (policy == Overwrite::Refuse) return "the output " + out + " already exists; give -y to replace it";
  if (policy == Overwrite::Keep) return "the output " + out + " already exists and -n keeps it";
  return {};
}

// The folder is that of the resolved target: for a link /a/x to /b/y the temporary file goes to
// /b, since a rename cannot cross file systems.
OutputFile::OutputFile(std::string out, Overwrite policy) : out_(std::move(out)), policy_(policy) {
  dir_ = fs::path(resolvedOutput(out_)).parent_path().string();
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(std::string* error) {
  const std::string name = fs::path(resolvedOutput(out_)).filename().string();
  const std::string prefix = "." + name + ".vantrel";
  // The prefix includes the output's name, so only leftovers of this same output are cleared here.
  removeStaleTemporaries(dir_, {prefix});
  std::string pattern = (fs::path(dir_) / (prefix + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkostemp replaces the X's in `pattern` with the name it chose, which is why temp_ is set from
  // it afterwards.
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    *error = "cannot write " + out_ + ": " + writeErrorText(errno);
    return false;
  }
  temp_ = pattern;
  return true;
}

// Needs a successful open. A failed rename, for whatever reason, leads to the copy, which leaves
// `from` where it was; `stop` is asked only there.
bool OutputFile::takeFrom(const std::string& from, std::string* error, const std::function<bool()>& stop) {
  if (fd_ < 0) {
    *error = "cannot write " + out_ + ": no temporary file";
    return false;
  }
  if (::rename(from.c_str(), temp_.c_str()) == 0) {
    // The descriptor still names the empty file the rename replaced.
    ::close(fd_);
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
      *error = "cannot write " + out_ + ": " + writeErrorText(errno);
      return false;
    }
    return true;
  }
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = "cannot read the recorded video: " + std::string(std::strerror(errno));
    return false;
  }
  // Blocks of 1 MiB: `stop` is asked before each one, so a large copy can end early.
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    if (stop && stop()) {
      *error = "stopped";
      ok = false;
      break;
    }
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = "cannot read the recorded video: " + std::string(std::strerror(errno));
      ok = false;
      break;
    }
    // write may take fewer bytes than given; `done` marks where the rest of the block starts. A
    // result of 0 is reported as a full device, which also keeps the loop from spinning.
    for (ssize_t done = 0; done < n && ok;) {
      const ssize_t w = ::write(fd_, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *error = "cannot write " + out_ + ": " + writeErrorText(w < 0 ? errno : ENOSPC);
        ok = false;
      } else {
        done += w;
      }
    }
    if (!ok) break;
  }
  ::close(in);
  return ok;
}

bool OutputFile::commit(std::string* error, const std::function<std::string(const std::string&)>& check) {
  if (temp_.empty() || committed_) {
    *error = "cannot write " + out_ + ": no temporary file";
    return false;
  }
  // A writer may have replaced the temporary file by a rename of its own (libzip does): the
  // file at the path is the one to flush and put in place.
  if (fd_ >= 0) ::close(fd_);
  // O_NOFOLLOW refuses a symbolic link at the temporary path. The flush comes before the rename,
  // so the output's name does not reach the disk ahead of its content.
  fd_ = ::open(temp_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0 || ::fsync(fd_) != 0) {
    *error = "cannot write " + out_ + ": " + writeErrorText(errno);
    return false;
  }
  // Runs before the target is touched, so a refusal costs only the temporary file.
  if (check) {
    if (std::string p = check(temp_); !p.empty()) {
      *error = "the written file cannot be used (" + p + "); " + out_ + " is left as it was";
      return false;
    }
  }
  // The output may have appeared or changed since the command started.
  const std::string target = resolvedOutput(out_);
  // With umask 022 a new output gets 0666 & ~022 = 0644; an output that was 0600 stays 0600
  // through the line below that copies its mode.
  mode_t mode = 0666 & ~currentUmask();
  struct stat s{};
  const bool exists = ::stat(target.c_str(), &s) == 0;
  if (exists) {
    if (!S_ISREG(s.st_mode)) {
      *error = "the output " + out_ + " is " + kindOf(s.st_mode) + "; give the path of a file";
      return false;
    }
    if (policy_ != Overwrite::Replace) {
      *error = "the output " + out_ + (policy_ == Overwrite::Keep ? " already exists and -n keeps it"
                                                                  : " already exists; give -y to replace it");
      return false;
    }
    mode = s.st_mode & 07777;
  }
  // The mode is set while the file still has its temporary name, so the output never shows up with
  // the temporary file's private mode.
  if (::fchmod(fd_, mode) != 0) {
    *error = "cannot write " + out_ + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd_);
  fd_ = -1;
  int rc = 0;
  if (policy_ == Overwrite::Replace) {
    rc = ::rename(temp_.c_str(), target.c_str());
  } else {
    // The test above cannot rule out a file created since; here the kernel refuses an existing
    // name in the same step as the rename.
    rc = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // No RENAME_NOREPLACE on this file system: a hard link fails the same way on an existing name.
      rc = ::link(temp_.c_str(), target.c_str());
      // After the link both names lead to one file, and dropping the temporary one completes the
      // move.
      if (rc == 0) ::unlink(temp_.c_str());
    }
  }
  if (rc != 0) {
    // Saved first, since building the message could change errno.
    const int e = errno;
    *error = e == EEXIST ? "the output " + out_ + " appeared while writing; give -y to replace it"
                         : "cannot write " + out_ + ": " + writeErrorText(e);
    return false;
  }
  // From here the temporary name no longer exists. If the folder flush below fails, the result is
  // false although the new output is already in place, and abandon has nothing left to remove.
  committed_ = true;
  temp_.clear();
  if (!syncDirectory(dir_)) {
    *error = "cannot write " + out_ + ": the folder " + dir_ + " could not be flushed: " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string OutputFile::inUsersTerms(std::string error) const {
  // The search resumes after the inserted name, so text just put in is not searched again. An
  // empty temp_ would match everywhere, hence the test; after a commit the error comes back
  // unchanged.
  for (size_t at = 0; !temp_.empty() && (at = error.find(temp_, at)) != std::string::npos; at += out_.size())
    error.replace(at, temp_.size(), out_);
  return error;
}

// May be called repeatedly: the descriptor and path are reset, so a later call, such as the
// destructor's, does nothing.
void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

int removeStaleTemporaries(const std::string& dir, const std::vector<std::string>& prefixes) {
  std::error_code ec;
  int removed = 0;
  const uid_t me = ::geteuid();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (const std::string& prefix : prefixes) {
      // The '-' after the prefix is required, so "vantrel-exporter-7-x" is not taken for an entry
      // of "vantrel-export".
      if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 ||
          name[prefix.size()] != '-')
        continue;
      // For "vantrel-export-4242-ab12CD" strtol reads 4242 and stops at the next '-'. Names
      // without a number there, and this process's own entries, are skipped.
      const char* digits = name.c_str() + prefix.size() + 1;
      char* endOfPid = nullptr;
      const long pid = std::strtol(digits, &endOfPid, 10);
      if (endOfPid == digits || *endOfPid != '-' || pid == ::getpid()) continue;
      struct stat s{};
      if (::lstat(it->path().c_str(), &s) != 0 || s.st_uid != me || S_ISLNK(s.st_mode)) continue;
      if (!processGone(pid)) continue;
      std::error_code rec;
      if (S_ISDIR(s.st_mode) ? fs::remove_all(it->path(), rec) > 0 : fs::remove(it->path(), rec)) ++removed;
    }
  }
  return removed;
}

TempDir::TempDir(const std::string& prefix) {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return;
  // Every command's folders: a preview after a killed export cleans up after it too.
  std::vector<std::string> prefixes = {"vantrel-export", "vantrel-preview"};
  if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) prefixes.push_back(prefix);
  removeStaleTemporaries(tmp.string(), prefixes);
  std::string pattern = (tmp / (prefix + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  // When the folder cannot be made path_ stays empty, which callers must test and which makes the
  // destructor do nothing.
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

}  // namespace vantrel::app
