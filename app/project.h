// What `vantrel export` and `vantrel preview` put together: a theme from a package, the user's
// photos, song and texts, the decorations and the output settings, checked before the module sees
// them and then sent to it as the host app would.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/module_log.h"

namespace vantrel::app {

class HostSession;

struct ProjectOptions {
  std::string theme;        // package file
  std::string templateName;
  std::vector<std::string> photos;
  std::string song;         // empty: the song beside the package, if there is one
  std::string particle, overlay, frame;  // PKG:NAME each, or empty
  std::string orientation = "portrait";
  int quality = 720;
  double slideSeconds = 3;
  std::vector<std::string> names;
  bool noWatermark = false;
  std::string motion = "on";
  std::string dataDir;
  std::vector<std::string> fallbackFonts;  // empty: fontconfig's
  bool quiet = false;
  LogLevel logLevel = LogLevel::Warning;
  bool logLevelGiven = false;  // --log-level was on the command line
};

/// Adds the project options to `cmd`.
void addProjectOptions(CLI::App* cmd, ProjectOptions& options);
/// The command-line arguments that give `options` back through addProjectOptions (a worker
/// process is started with them).
std::vector<std::string> projectArguments(const ProjectOptions& options);
/// Adds --fallback-fonts, which replaces fontconfig's fallback fonts (SessionOptions).
void addFallbackFontsOption(CLI::App* cmd, std::vector<std::string>& paths);

/// A PKG:NAME option split at its last colon (paths may hold colons, names do not).
struct PackagedName {
  std::string package, name;
};

/// Checks what the options name (the package opens and holds the template, the photos are images,
/// the song file is there; texts that would break the host's message fields), fills in the song
/// beside the package when none was given. Returns an empty text, or the first problem.
std::string checkProject(ProjectOptions& options);

/// Why the template `templateName` of the package `package` cannot be used (the package does not
/// open, has no such template, the template does not load as the module will load it, or it is
/// plainly a frame, an overlay or particles and not a theme), or an empty text.
std::string themeProblem(const std::string& package, const std::string& templateName);

/// The song file beside `path`: `path` with its extension replaced by the first song extension
/// (.mp3, .m4a, .aac, .ogg, .opus, .flac, .wav) that names a file there; empty when none does.
std::string songBeside(const std::string& path);

/// The files the project reads (package, photos, song, decoration packages): no output may be one
/// of them.
std::vector<std::string> projectInputs(const ProjectOptions& options);

/// The module's orientation code for the option (1 portrait, 2 insta, 3 square).
int orientationCode(const std::string& orientation);

/// Sends the project to the module as the host app does and runs until the preview shows it.
/// `log` gives the module's log lines so far. Returns an empty text, or why the module could not
/// load the project (from its log).
std::string loadProject(HostSession& session, const ProjectOptions& options,
                        const std::function<std::vector<std::string>()>& log);

/// Once the project is loaded: a warning naming the --name texts that the running theme has no
/// place for (all of them on a theme without editable texts), or an empty text.
std::string unplacedTextsWarning(const ProjectOptions& options);

}  // namespace vantrel::app
