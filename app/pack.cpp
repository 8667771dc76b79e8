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

#include "app/cli.h"
#include "app/commands.h"
#include "app/output_file.h"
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

int pack(const std::string& srcDir, const std::string& out, Overwrite policy) {
  std::error_code ec;
  if (!fs::is_directory(srcDir, ec)) {
    std::fprintf(stderr, "vantrel: pack: %s is not a directory\n", srcDir.c_str());
    return 1;
  }
  std::vector<std::string> files;
  std::vector<std::string> inputs;  // every file of the source, packed or not
  int errors = 0;
  for (auto it = fs::recursive_directory_iterator(srcDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::path rel = fs::relative(it->path(), srcDir, ec);
    if (ec || !it->is_regular_file(ec)) continue;
    inputs.push_back(it->path().string());
    if (hidden(rel)) continue;
    std::string name = rel.generic_string();
    if (name == PackageManifest::kFileName) {
      std::fprintf(stderr, "vantrel: pack: %s: the manifest is written by pack; remove it from the source\n", name.c_str());
      ++errors;
      continue;
    }
    if (!isSafeEntryName(name)) {
      std::fprintf(stderr, "vantrel: pack: %s: not a usable package path\n", name.c_str());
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
    std::fprintf(stderr, "vantrel: pack: cannot read %s: %s\n", srcDir.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());
  if (std::string p = outputProblem(out, inputs, policy); !p.empty()) return failure("pack: " + p);

  PackageManifest manifest;
  std::map<std::string, std::string> templateFiles;
  for (const auto& f : files) {
    if (!endsWith(f, kTemplateSuffix)) continue;
    std::string base = fs::path(f).filename().string();
    std::string name = base.substr(0, base.size() - kTemplateSuffix.size());
    auto [it, fresh] = manifest.templates.emplace(name, f);
    if (!fresh) {
      std::fprintf(stderr, "vantrel: pack: %s: template name \"%s\" is already taken by %s\n", f.c_str(), name.c_str(),
                   it->second.c_str());
      ++errors;
    }
  }
  if (manifest.templates.empty()) {
    std::fprintf(stderr, "vantrel: pack: no templates (*%s) in %s\n", kTemplateSuffix.c_str(), srcDir.c_str());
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
      std::fprintf(stderr, "vantrel: pack: %s: cannot be read\n", f.c_str());
      return 1;
    }
    auto* p = reinterpret_cast<const std::byte*>(bytes.data());
    writer.add(f, std::vector<std::byte>(p, p + bytes.size()), !storedAsIs(f));
  }

  // Written to a file of ours beside the output and put in place once it loads.
  OutputFile output(out, policy);
  std::string error;
  if (!output.open(&error)) return failure("pack: " + error);
  const std::string tmp = output.tempPath();
  try {
    writer.write(tmp);
  } catch (const std::exception& e) {
    std::string what = e.what();
    for (size_t at; (at = what.find(tmp)) != std::string::npos;) what.replace(at, tmp.size(), out);
    return failure("pack: " + what);
  }
  Ref<AssetPackage> package = AssetPackage::LoadFromFile(tmp, &error);
  if (!package.get()) return failure("pack: the written package does not load: " + error);
  for (const auto& f : files) {
    try {
      package->LoadAsset(f);
    } catch (const std::exception& e) {
      std::string what = e.what();
      // Messages of the file itself start with its path; others get it added.
      if (what.rfind(f + ":", 0) != 0) what = f + ": " + what;
      std::fprintf(stderr, "vantrel: pack: %s\n", what.c_str());
      ++errors;
    }
  }
  package->Unload(false);
  if (errors) return 1;
  if (!output.commit(&error)) return failure("pack: " + error);
  std::printf("pack: %s: %zu files, %zu templates\n", out.c_str(), files.size(), manifest.templates.size());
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
