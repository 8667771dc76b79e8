// `vantrel pack`: a theme source directory becomes a package.
//
// Every file with a registered asset reader is packed under its path relative to the source
// directory; files ending in ".tmpl.json" become the package's templates, named by their file
// name without that suffix. The package is then opened and every file in it loaded exactly as
// the player will load it, so a package that packs is a package that loads. Errors name the file
// and the JSON path and the command exits non-zero, leaving no output file behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/commands.h"
#include "engine/assets/asset_package.h"
#include "engine/assets/asset_readers.h"

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;

const std::string kTemplateSuffix = ".tmpl.json";

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool hidden(const fs::path& rel) {
  for (const auto& part : rel)
    if (!part.empty() && part.string()[0] == '.') return true;
  return false;
}

bool storedAsIs(const std::string& name) {
  for (const char* s : {".png", ".jpg", ".jpeg"})
    if (endsWith(name, s)) return true;
  return false;
}

int pack(const std::string& srcDir, const std::string& out) {
  std::error_code ec;
  if (!fs::is_directory(srcDir, ec)) {
    std::fprintf(stderr, "pack: %s is not a directory\n", srcDir.c_str());
    return 1;
  }
  std::vector<std::string> files;
  int errors = 0;
  for (auto it = fs::recursive_directory_iterator(srcDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::path rel = fs::relative(it->path(), srcDir, ec);
    if (ec || hidden(rel) || !it->is_regular_file(ec)) continue;
    std::string name = rel.generic_string();
    if (name == PackageManifest::kFileName) {
      std::fprintf(stderr, "pack: %s: the manifest is written by pack; remove it from the source\n", name.c_str());
      ++errors;
      continue;
    }
    if (!isSafeEntryName(name)) {
      std::fprintf(stderr, "pack: %s: not a usable package path\n", name.c_str());
      ++errors;
      continue;
    }
    if (!findAssetReader(name)) {
      std::printf("pack: %s: no asset type reads this file; not packed\n", name.c_str());
      continue;
    }
    files.push_back(name);
  }
  if (ec) {
    std::fprintf(stderr, "pack: cannot read %s: %s\n", srcDir.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());

  PackageManifest manifest;
  std::map<std::string, std::string> templateFiles;
  for (const auto& f : files) {
    if (!endsWith(f, kTemplateSuffix)) continue;
    std::string base = fs::path(f).filename().string();
    std::string name = base.substr(0, base.size() - kTemplateSuffix.size());
    auto [it, fresh] = manifest.templates.emplace(name, f);
    if (!fresh) {
      std::fprintf(stderr, "pack: %s: template name \"%s\" is already taken by %s\n", f.c_str(), name.c_str(),
                   it->second.c_str());
      ++errors;
    }
  }
  if (manifest.templates.empty()) {
    std::fprintf(stderr, "pack: no templates (*%s) in %s\n", kTemplateSuffix.c_str(), srcDir.c_str());
    ++errors;
  }
  if (errors) return 1;

  PackageWriter writer;
  {
    std::string m = manifest.toJson();
    auto* p = reinterpret_cast<const std::byte*>(m.data());
    writer.add(PackageManifest::kFileName, std::vector<std::byte>(p, p + m.size()));
  }
  for (const auto& f : files) {
    std::ifstream in(fs::path(srcDir) / f, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "pack: %s: cannot be read\n", f.c_str());
      return 1;
    }
    auto* p = reinterpret_cast<const std::byte*>(bytes.data());
    writer.add(f, std::vector<std::byte>(p, p + bytes.size()), !storedAsIs(f));
  }

  const std::string tmp = out + ".part";
  try {
    writer.write(tmp);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pack: %s\n", e.what());
    fs::remove(tmp, ec);
    return 1;
  }
  std::string error;
  Ref<AssetPackage> package = AssetPackage::LoadFromFile(tmp, &error);
  if (!package.get()) {
    std::fprintf(stderr, "pack: the written package does not load: %s\n", error.c_str());
    fs::remove(tmp, ec);
    return 1;
  }
  for (const auto& f : files) {
    try {
      package->LoadAsset(f);
    } catch (const std::exception& e) {
      std::string what = e.what();
      // Messages of the file itself start with its path; others get it added.
      if (what.rfind(f + ":", 0) != 0) what = f + ": " + what;
      std::fprintf(stderr, "pack: %s\n", what.c_str());
      ++errors;
    }
  }
  package->Unload(false);
  if (errors) {
    fs::remove(tmp, ec);
    return 1;
  }
  fs::rename(tmp, out, ec);
  if (ec) {
    std::fprintf(stderr, "pack: cannot write %s: %s\n", out.c_str(), ec.message().c_str());
    fs::remove(tmp, ec);
    return 1;
  }
  std::printf("pack: %s: %zu files, %zu templates\n", out.c_str(), files.size(), manifest.templates.size());
  return 0;
}

}  // namespace

Command addPackCommand(CLI::App& app) {
  auto* sub = app.add_subcommand("pack", "Build a package from a theme source directory");
  auto src = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  sub->add_option("SRC_DIR", *src, "Theme source directory")->required();
  sub->add_option("-o,--output", *out, "Package file to write")->required();
  return {sub, [src, out] { return pack(*src, *out); }};
}

}  // namespace vantrel::app
