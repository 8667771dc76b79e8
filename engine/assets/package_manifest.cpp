/*
 * Turns manifest text into a checked PackageManifest and writes one back as text. parse stops at
 * the first problem by throwing AssetError, so a caller gets a manifest whose paths have passed
 * isSafeEntryName or none at all. toJson emits the same two members but doesn't repeat those
 * checks.
 */
#include "engine/assets/package_manifest.h"

#include <nlohmann/json.hpp>

#include "engine/assets/asset_readers.h"
#include "engine/assets/package_archive.h"

namespace vantrel {

PackageManifest PackageManifest::parse(std::string_view text) {
  nlohmann::ordered_json j;
  try {
    j = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw AssetError(std::string("not valid JSON: ") + e.what());
  }
  if (!j.is_object()) throw AssetError("expected an object");
  PackageManifest m;
  // Member names are checked before any value, so a misspelt "template" is reported instead of
  // passing as a package without templates.
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.key() != "format" && it.key() != "templates") throw AssetError(it.key() + ": unknown member");
  }
  auto f = j.find("format");
  if (f == j.end() || !f->is_number_integer()) throw AssetError("format: expected an integer");
  m.format = f->get<int>();
  if (m.format != kFormat)
    throw AssetError("format: package format " + std::to_string(m.format) + " is not supported (this engine reads " +
                     std::to_string(kFormat) + ")");
  auto t = j.find("templates");
  // templates may be left out: {"format": 1} gives a manifest with an empty map.
  if (t == j.end()) return m;
  if (!t->is_object()) throw AssetError("templates: expected an object");
  for (auto it = t->begin(); it != t->end(); ++it) {
    const std::string where = "templates." + it.key();
    if (it.key().empty()) throw AssetError("templates: a template name is empty");
    if (!it.value().is_string()) throw AssetError(where + ": expected a string");
    std::string path = it.value().get<std::string>();
    if (!isSafeEntryName(path)) throw AssetError(where + ": \"" + path + "\" is not a package path");
    m.templates[it.key()] = path;
  }
  return m;
}

std::string PackageManifest::toJson() const {
  nlohmann::ordered_json j;
  j["format"] = format;
  j["templates"] = nlohmann::ordered_json::object();
  // The map iterates in name order, so templates come out sorted whatever order a parsed file had,
  // while ordered_json keeps format first.
  for (const auto& [name, path] : templates) j["templates"][name] = path;
  return j.dump(2) + "\n";
}

}  // namespace vantrel
