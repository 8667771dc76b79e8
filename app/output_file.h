// Files the program writes for the user (a video, a package, a screenshot, a schema): never
// written in place. The content goes to a temporary file of our own in the output's folder and
// replaces the output by a rename only once it is complete, checked and on the disk, so a run
// that fails or is stopped leaves whatever was at the output path as it was.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace vantrel::app {

/// What may happen to a file already at the output path (FFmpeg's convention).
enum class Overwrite {
  Refuse,  // neither -y nor -n: an existing output ends the command with a message
  Replace, // -y, --overwrite
  Keep,    // -n, --no-overwrite: an existing output is never replaced
};

struct OutputOptions {
  bool overwrite = false;
  bool noOverwrite = false;
  Overwrite policy() const {
    return overwrite ? Overwrite::Replace : noOverwrite ? Overwrite::Keep : Overwrite::Refuse;
  }
};

/// Adds -y/--overwrite and -n/--no-overwrite (mutually exclusive) to `cmd`.
void addOutputOptions(CLI::App* cmd, OutputOptions& options);

/// Why `out` cannot be the output of a command reading `inputs` (empty when it can): it exists and
/// is not a regular file, it is one of the inputs (same device and inode, links resolved), it
/// exists and `policy` does not allow replacing it, or its folder is missing.
std::string outputProblem(const std::string& out, const std::vector<std::string>& inputs, Overwrite policy);

/// The reason for a failed write in the user's terms: "no space left on the device" for ENOSPC
/// and EDQUOT, "the file is larger than this process may write" for EFBIG, else strerror.
std::string writeErrorText(int error);

/// A new output file under construction. `open` makes the temporary file (mode 0600, named
/// ".NAME.vantrel-PID-XXXXXX" beside the output); `commit` puts it in place. Until committed,
/// the destructor removes the temporary file and nothing else.
class OutputFile {
 public:
  OutputFile(std::string out, Overwrite policy);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Makes the temporary file. False with `error` set when it cannot be made.
  bool open(std::string* error);
  /// The temporary file's path and descriptor (after open).
  const std::string& tempPath() const { return temp_; }
  int fd() const { return fd_; }

  /// Fills the temporary file with the file at `from`, by a rename when both are on one file
  /// system (`from` is then gone) or by a copy. `stop` is asked between blocks and ends the copy
  /// with "stopped".
  bool takeFrom(const std::string& from, std::string* error, const std::function<bool()>& stop = {});

  /// Flushes the temporary file to the disk, runs `check` on it (a non-empty answer refuses it),
  /// then renames it over the output (without replacing an output that appeared meanwhile unless
  /// the policy allows it) and flushes the folder. The output keeps the mode of the file it
  /// replaces, or gets 0666 less the umask.
  bool commit(std::string* error, const std::function<std::string(const std::string&)>& check = {});

  /// Removes the temporary file now (nothing when committed).
  void abandon();

  /// `error` with the temporary file's path replaced by the output's name: the temporary path is
  /// ours, the user knows the output by the name they gave.
  std::string inUsersTerms(std::string error) const;

 private:
  std::string out_;
  std::string dir_;
  Overwrite policy_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

/// Removes what dead runs of this program left in `dir`: entries named PREFIX-PID-* (PREFIX one
/// of `prefixes`) owned by this user whose process PID no longer exists. Folders are removed
/// with their content; symbolic links and other users' entries are left alone. Returns how many
/// entries were removed.
int removeStaleTemporaries(const std::string& dir, const std::vector<std::string>& prefixes);

/// A folder of this process's own under the temporary directory (mkdtemp,
/// $TMPDIR/PREFIX-PID-XXXXXX), removed with its content by the destructor. Stale folders that dead
/// runs of the program left (this prefix, "vantrel-export", "vantrel-preview") are removed first.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// Empty when the folder could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vantrel::app
