// `vantrel pack`: a theme source directory becomes a package.
//
// Every file with a registered asset reader is packed under its path relative to the source
// directory; files ending in ".tmpl.json" become the package's templates, named by their file
// name without that suffix. The package is then checked as the player will use it (app/pack_check.h),
// so a package that packs is a package that loads and plays. Errors name the file and the JSON
// path, each fault once, and the command exits non-zero, leaving no output file behind.
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli.h"
#include "app/commands.h"
#include "app/output_file.h"
#include "app/pack_check.h"

namespace vantrel::app {
namespace {

int pack(const std::string& srcDir, const std::string& out, Overwrite policy) {
  PackResult r = packThemeSource(srcDir, out, policy);
  for (const auto& s : r.skipped) std::printf("pack: %s\n", s.c_str());
  for (const auto& e : r.errors) std::fprintf(stderr, "vantrel: pack: %s\n", e.c_str());
  if (!r.errors.empty()) return 1;
  std::printf("pack: %s: %zu files, %zu templates\n", out.c_str(), r.files, r.templates);
  return 0;
}

}  // namespace

Command addPackCommand(CLI::App& app) {
  auto* sub = app.add_subcommand("pack", "Build a package from a theme source directory");
  auto src = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  sub->add_option("SRC_DIR", *src, "Theme source directory")->required();
  auto output = std::make_shared<OutputOptions>();
  sub->add_option("-o,--output", *out, "Package file to write")->required();
  addOutputOptions(sub, *output);
  return {sub, [src, out, output] { return pack(*src, *out, output->policy()); }};
}

}  // namespace vantrel::app
