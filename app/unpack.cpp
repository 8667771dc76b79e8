// `vantrel unpack SOURCE -o DIR`: the source folder of a package, ready to edit and pack again.
//
// SOURCE is a package file or the name of a sample theme (found beside the program: the build's
// packages/ folder, or share/vantrel/packages/ of an installation). Every file of the package but
// its manifest is written under DIR with its package path; `vantrel pack DIR` then makes the
// same templates again. The files are written to a new folder beside DIR and put in place by one
// rename once all are written; a DIR that exists is never touched.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/cli.h"
#include "app/commands.h"
#include "engine/assets/package_archive.h"
#include "engine/assets/package_manifest.h"
#include "engine/core/suggest.h"

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;

/// Folders that hold the sample packages, nearest the program first.
std::vector<fs::path> sampleFolders() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path bin = exe.parent_path();
  return {bin.parent_path() / "packages", bin.parent_path() / "share" / "vantrel" / "packages"};
}

/// The package file SOURCE names, or empty with `why` set.
std::string findPackage(const std::string& source, std::string* why) {
  std::error_code ec;
  if (fs::is_regular_file(source, ec)) return source;
  const bool looksLikeName = source.find('/') == std::string::npos && fs::path(source).extension() != ".pkg";
  if (!looksLikeName) {
    *why = "no package file " + source;
    return {};
  }
  std::vector<std::string> samples;
  for (const auto& dir : sampleFolders()) {
    fs::path candidate = dir / (source + ".pkg");
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".pkg") samples.push_back(it->path().stem().string());
  }
  std::sort(samples.begin(), samples.end());
  *why = "no package file or sample theme named \"" + source + "\"" +
         (samples.empty() ? std::string(" (no sample themes found beside the program)") : suggestName(source, samples));
  return {};
}

int unpack(const std::string& source, const std::string& outDir) {
  std::string why;
  const std::string pkg = findPackage(source, &why);
  if (pkg.empty()) return failure("unpack: " + why);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(outDir, ec))) return failure("unpack: " + outDir + " exists; give a new folder");
  fs::path target = fs::absolute(outDir, ec).lexically_normal();
  if (target.filename().empty()) target = target.parent_path();  // "DIR/"
  if (ec || !fs::is_directory(target.parent_path(), ec))
    return failure("unpack: the folder " + target.parent_path().string() + " does not exist");

  std::unique_ptr<PackageArchive> archive;
  try {
    archive = PackageArchive::OpenFile(pkg);
  } catch (const std::exception& e) {
    return failure("unpack: " + pkg + ": " + e.what());
  }
  // A folder of our own beside the target, removed unless it becomes the target.
  const fs::path stage =
      target.parent_path() / ("." + target.filename().string() + ".vantrel-" + std::to_string(getpid()));
  struct Cleanup {
    fs::path dir;
    bool keep = false;
    ~Cleanup() {
      std::error_code e;
      if (!keep) fs::remove_all(dir, e);
    }
  } cleanup{stage};
  if (!fs::create_directory(stage, ec)) return failure("unpack: cannot make " + stage.string() + ": " + ec.message());
  size_t written = 0;
  for (const auto& name : archive->entries()) {
    if (name == PackageManifest::kFileName) continue;
    // The archive refuses unsafe names when it opens; checked again since they become paths.
    if (!isSafeEntryName(name)) return failure("unpack: " + pkg + ": " + name + ": not a usable file name");
    std::vector<std::byte> bytes;
    try {
      bytes = archive->read(name);
    } catch (const std::exception& e) {
      return failure("unpack: " + pkg + ": " + e.what());
    }
    const fs::path file = stage / name;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return failure("unpack: cannot write " + (target / name).string());
    ++written;
  }
  // Never onto a folder that appeared meanwhile, even an empty one.
  if (renameat2(AT_FDCWD, stage.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    const int e = errno;
    if (e == EEXIST || e == ENOTEMPTY) return failure("unpack: " + outDir + " exists; give a new folder");
    return failure("unpack: cannot make " + outDir + ": " + std::strerror(e));
  }
  cleanup.keep = true;
  std::printf("unpack: %s: %zu files from %s\n", outDir.c_str(), written, pkg.c_str());
  return 0;
}

}  // namespace

Command addUnpackCommand(CLI::App& app) {
  auto* sub = app.add_subcommand("unpack", "Write the source folder of a package or sample theme, to edit and pack");
  auto source = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  sub->add_option("SOURCE", *source, "A package file, or the name of a sample theme (slideshow-glide, ...)")
      ->required();
  sub->add_option("-o,--output", *out, "The folder to make (must not exist)")->required();
  return {sub, [source, out] { return unpack(*source, *out); }};
}

}  // namespace vantrel::app
