// The module's log as `vantrel export` and `vantrel preview` show it. The module's log has no
// levels (one plain line per message); the desktop program gives each line a level from what it
// says, and shows the lines at or above the level the user chose. The libraries' own messages
// (ALSA, SDL, FFmpeg) are kept off the terminal unless the user asks for everything.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace vantrel::app {

/// Levels, from showing nothing to showing everything.
enum class LogLevel { Quiet, Error, Warning, Info, Debug };

/// Adds `--log-level quiet|error|warning|info|debug` to `cmd`.
CLI::Option* addLogLevelOption(CLI::App* cmd, LogLevel& level);

/// The level of one line of the module's (or the engine's) log: errors are failures that leave
/// out part of what the user asked for (a theme, photo, song or text that is not used, an export
/// that fails), warnings every other failure line (a step's prefix followed by its message) and
/// what the engine reports about the device, info the progress of the project (the theme's
/// length, the recording), debug the rest (the module's chatter about its calls).
LogLevel moduleLineLevel(std::string_view line);

/// Keeps what ALSA, SDL and FFmpeg print themselves off standard error unless `level` is Debug.
void quietLibraryMessages(LogLevel level);

/// Prints the log lines at or above `shown` on `out`, one line each; safe from any thread.
class ModuleLogPrinter {
 public:
  ModuleLogPrinter(LogLevel shown, std::FILE* out);
  void print(const std::string& line);
  /// A message of the desktop program itself at `level`: "vantrel: TEXT" when it is shown.
  void note(LogLevel level, const std::string& text);
  /// From now on the lines to show are kept instead of printed, until `flush` prints them (a
  /// command that ends with one line for its failure drops them instead).
  void hold();
  void flush();

 private:
  void write(const std::string& text);

  LogLevel shown_;
  bool held_ = false;
  std::vector<std::string> kept_;
  std::FILE* out_;
  bool terminal_;
  std::mutex mutex_;
};

}  // namespace vantrel::app
