/*
 * Looks up packages by bare name relative to the running executable: for /usr/bin/vantrel the root
 * is /usr, so /usr/share/vantrel/packages is tried before /usr/packages.
 */
#include "app/sample_packages.h"

#include <system_error>

namespace vantrel::app {

namespace fs = std::filesystem;

std::vector<fs::path> samplePackageDirs() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  const fs::path root = exe.parent_path().parent_path();
  std::vector<fs::path> dirs;
  for (const fs::path& d : {root / "share" / "vantrel" / "packages", root / "packages"})
    if (fs::is_directory(d, ec)) dirs.push_back(d);
  return dirs;
}

std::string resolvePackage(const std::string& package) {
  std::error_code ec;
  // This test precedes the search, so a file in the working directory wins over a sample of the
  // same name.
  if (package.empty() || package.find('/') != std::string::npos || fs::exists(package, ec)) return package;
  for (const fs::path& dir : samplePackageDirs())
    for (const fs::path& f : {dir / package, dir / (package + ".pkg")})
      if (fs::is_regular_file(f, ec)) return f.string();
  return package;
}

}  // namespace vantrel::app
