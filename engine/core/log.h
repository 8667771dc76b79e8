// The engine log: plain text, one line per message, no levels. Lines go to every installed sink
// (stderr by default, a file, a capture for tests). Safe to call from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

/// Writes one line to the log. A line feed inside the text stays part of the same message.
void logLine(std::string_view text);

/// A destination for log lines. Sinks are called under the log's lock, one line at a time.
using LogSink = std::function<void(const std::string&)>;

/// Adds a sink and returns its id; `removeLogSink` takes it away again.
int addLogSink(LogSink sink);
void removeLogSink(int id);
/// Turns the default stderr sink on or off (a host that prints the log itself turns it off).
void setLogToStderr(bool on);
/// Appends every line to a file (opened for append); returns false when it cannot be opened.
bool addLogFile(const std::string& path);

/// Collects every line logged while it lives. Tests read `lines()`.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines() const;
  /// True when some line equals `line` exactly.
  bool has(std::string_view line) const;
  /// True when some line contains `part`.
  bool contains(std::string_view part) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  int id_;
};

/// Text of the exception currently being handled (for `catch (...)` blocks).
std::string currentExceptionMessage();

/// Runs one guarded step: on any failure, logs `prefix` followed directly by the failure's
/// message and returns false; the caller goes on with its next step.
template <class F>
bool guarded(std::string_view prefix, F&& step) {
  try {
    step();
    return true;
  } catch (...) {
    std::string line(prefix);
    line += currentExceptionMessage();
    logLine(line);
    return false;
  }
}

}  // namespace vantrel
