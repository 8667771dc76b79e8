// The sample theme packages that come with the program, found beside it: an installed program
// (PREFIX/bin/vantrel) reads PREFIX/share/vantrel/packages, one in the build tree BUILD/packages.
// Nothing depends on where the prefix was when it was installed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::app {

/// The folders that exist of those above, for the running program.
std::vector<std::filesystem::path> samplePackageDirs();

/// `package` as given when it names something, or when it holds a '/'; else the sample package
/// of that name ("beat-pulse" or "beat-pulse.pkg") from samplePackageDirs, when there is one.
/// Otherwise `package` unchanged (its check then says it does not exist).
std::string resolvePackage(const std::string& package);

}  // namespace vantrel::app
