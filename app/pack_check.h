// Checking a theme as the player will use it, and packing a theme source folder after checking
// it. `vantrel pack` prints what these return; anything else that packs or reloads themes (a
// watching preview) calls them for the same answers.
#pragma once

#include <string>
#include <vector>

#include "app/output_file.h"
#include "engine/assets/asset_package.h"

namespace vantrel::app {

/// Everything wrong with `package` that the player would refuse or stumble on, one line each,
/// each fault once at the file it is in: "FILE: JSON.PATH: reason". Every file is loaded as the
/// player loads it; every template's objects are then built as instantiation builds them (no
/// component wakes, nothing is drawn) and checked: references, each animation curve's child
/// path and component, each animation event's receiver, and the animation states and parameters
/// the theme's behaviours name. Unknown names come with the nearest known one.
std::vector<std::string> checkPackage(AssetPackage& package);

/// What packing a source folder gave.
struct PackResult {
  /// Faults, as checkPackage words them; none means the package is in place at the output.
  std::vector<std::string> errors;
  /// Files of the source left out of the package (no asset type reads them), one line each.
  std::vector<std::string> skipped;
  size_t files = 0;
  size_t templates = 0;
};

/// Packs the theme source folder `srcDir` into the package `out`: every file some asset type
/// reads, templates from "*.tmpl.json", then checkPackage over the written package. The output
/// is put in place (as `policy` allows) only when there is no error; otherwise whatever was at
/// `out` stays as it was.
PackResult packThemeSource(const std::string& srcDir, const std::string& out, Overwrite policy);

}  // namespace vantrel::app
