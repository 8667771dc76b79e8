// Subcommands of the vantrel program. Each adds itself to the command line and returns what
// to run when it was chosen.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace vantrel::app {

struct Command {
  CLI::App* sub = nullptr;
  std::function<int()> run;
};

/// `vantrel pack SRC_DIR -o OUT.pkg`: builds a package from a theme source directory.
Command addPackCommand(CLI::App& app);
/// `vantrel unpack SOURCE -o DIR`: the source folder of a package or sample theme, to edit and pack.
Command addUnpackCommand(CLI::App& app);
/// `vantrel inspect PKG`: lists the templates of a package with their object trees.
Command addInspectCommand(CLI::App& app);
/// `vantrel export --theme PKG --template NAME --photos FILE... -o OUT.mp4` (docs/desktop-host.md).
Command addExportCommand(CLI::App& app);
/// `vantrel preview` with the project options: headless frames and screenshots, or `--window`.
Command addPreviewCommand(CLI::App& app);
/// `vantrel beats SONG [--speed S]`: a song's beat value frame by frame and a suggested threshold.
Command addBeatsCommand(CLI::App& app);
/// `vantrel schema [-o FILE]`: a JSON Schema of template files from the type registry, for editors.
Command addSchemaCommand(CLI::App& app);
/// `vantrel join SEG1 ... SEGK -o OUT.mp4`: the segments of an export joined into one video.
Command addJoinCommand(CLI::App& app);
/// `vantrel batch JOBS.jsonl [--jobs N] [--slurm ...]`: the exports of a jobs file, here or on a
/// SLURM cluster (docs/distributed.md).
Command addBatchCommand(CLI::App& app);

/// `vantrel help [COMMAND]`: the program's or a command's --help.
Command addHelpCommand(CLI::App& app);
/// `vantrel man [-o FILE]`: the manual page (roff), written from the options of every command.
Command addManCommand(CLI::App& app);
/// `vantrel completion bash [-o FILE]`: a bash completion script, from the same definitions.
Command addCompletionCommand(CLI::App& app);

}  // namespace vantrel::app
