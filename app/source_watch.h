// Changes in a theme's source folder, as `vantrel preview --watch` follows them: inotify on the
// folder and every folder below it, with bursts of events taken as one change.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace vantrel::app {

class SourceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  SourceWatch() = default;
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  /// Starts watching `dir` and the folders below it (folders made later are watched as they
  /// appear). False with `error` set when the folder cannot be watched.
  bool open(const std::string& dir, std::string* error);

  /// Reads the events that are there without waiting. True once a change was seen and `quiet`
  /// has passed since the last event: an editor that saves through a temporary file and a
  /// rename, or a tool that writes many files, makes one change. Entries whose name starts with
  /// a dot (pack leaves them out: editors' swap files), backups ending in "~" and the probe
  /// files editors make while checking a folder are not changes.
  bool changed(std::chrono::milliseconds quiet);

  /// Waits up to `timeout` for changed(quiet); returns early (false) when a signal arrives.
  bool wait(std::chrono::milliseconds timeout, std::chrono::milliseconds quiet);

  /// The inotify descriptor (-1 before open), for a caller's own poll.
  int fd() const { return fd_; }

 private:
  void addTree(const std::string& dir);
  // Reads every event now readable; true when one was a change.
  bool readEvents();

  int fd_ = -1;
  std::map<int, std::string> dirs_;  // watch descriptor -> folder
  bool pending_ = false;
  Clock::time_point last_;
};

}  // namespace vantrel::app
