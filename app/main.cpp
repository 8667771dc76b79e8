// vantrel: the desktop host program. It plays the host app's part and runs the module.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "app/cli.h"
#include "app/commands.h"
#include "app/process_memory.h"
#include "app/script.h"

int main(int argc, char** argv) {
  vantrel::app::limitHeapArenas();
  CLI::App app{"vantrel: plays and exports beat-synchronized theme videos"};
  app.set_version_flag("--version", std::string("vantrel ") + VANTREL_VERSION);
  app.require_subcommand(0, 1);
  const vantrel::app::Command commands[] = {vantrel::app::addPackCommand(app), vantrel::app::addInspectCommand(app),
                                            vantrel::app::addScriptCommand(app), vantrel::app::addExportCommand(app),
                                            vantrel::app::addPreviewCommand(app), vantrel::app::addSchemaCommand(app),
                                            vantrel::app::addBeatsCommand(app), vantrel::app::addBatchCommand(app),
                                            vantrel::app::addUnpackCommand(app), vantrel::app::addJoinCommand(app),
                                            vantrel::app::addHelpCommand(app), vantrel::app::addManCommand(app),
                                            vantrel::app::addCompletionCommand(app)};
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end the parse with code 0 and print what was asked for.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::string help = "vantrel --help";
    for (const CLI::App* sub : app.get_subcommands()) help = "vantrel " + sub->get_name() + " --help";
    return vantrel::app::usageError(std::string(e.what()) + " (see " + help + ")");
  }
  if (app.get_subcommands().empty()) {
    // No command is a usage error: the usage goes where errors go, so a script that forgot its
    // command fails instead of reading the help as output.
    std::fprintf(stderr, "%s", app.help().c_str());
    return vantrel::app::kExitUsage;
  }
  for (const auto& c : commands)
    if (c.sub->parsed()) return c.run();
  return 0;
}
