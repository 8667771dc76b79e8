// The program's help, manual page and bash completion, all read from the CLI11 definitions of
// its commands: an option added to a command shows up in `--help`, `vantrel help`, the manual
// page and the completion without being written down anywhere else.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace vantrel::app {

/// One option (or positional argument) of a command as the command line defines it.
struct OptionDoc {
  std::vector<std::string> names;  // "-o", "--output"; a positional's one name ("SRC_DIR")
  std::string value;               // what it takes ("TEXT", "FILE.mp4"); empty for a flag
  std::string description;
  std::vector<std::string> choices;  // the only values it accepts, when it has such a list
  bool positional = false;
  bool required = false;
  bool repeats = false;  // takes several values, or may be given several times
};

/// A command: its name (empty for the program itself), its description and options.
struct CommandDoc {
  std::string name;
  std::string description;
  std::vector<OptionDoc> options;
};

/// The program's own options first, then every command in the order they were added.
std::vector<CommandDoc> describeCommands(const CLI::App& app);

/// The manual page in roff (man(7)), section 1.
std::string manPage(const CLI::App& app, const std::string& version);

/// A bash completion script for `program`: command names, each command's options, the values of
/// options with a fixed list, file names elsewhere.
std::string bashCompletion(const CLI::App& app, const std::string& program = "vantrel");

}  // namespace vantrel::app
