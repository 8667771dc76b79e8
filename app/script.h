// `vantrel script`: the desktop host in a form that tests drive. It plays the host app, runs the
// module in fixed-step frames and prints one line per event (host calls, log lines, printed
// values) in the order they happen. The script format is documented in docs/scripted-host.md.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/commands.h"

namespace vantrel::app {

struct ScriptOptions {
  bool noHost = false;
  double step = 1.0 / 60.0;
  std::string dataDir;
  int screenWidth = 720;
  int screenHeight = 1280;
  std::vector<std::string> fallbackFonts;  // empty: fontconfig's
  std::string scriptPath;
};

/// Runs a script read from `in` (named `name` in messages), printing events to `out` and
/// problems with the script to `err`. Returns the exit code: 0 at the end of the script, 1 on a
/// failed expectation or a timeout, 2 on a malformed line.
int runScript(const ScriptOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

/// `vantrel script [--no-host] [--step S] [--data-dir DIR] [--screen WxH] SCRIPT`.
Command addScriptCommand(CLI::App& app);

}  // namespace vantrel::app
