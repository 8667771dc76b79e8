// The manifest of an asset package: "manifest.json" at the archive's root, naming the
// package format and the templates the package offers by name.
//
//   {"format": 1, "templates": {"Theme": "Theme.tmpl.json"}}
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vantrel {

struct PackageManifest {
  static constexpr const char* kFileName = "manifest.json";
  static constexpr int kFormat = 1;

  int format = kFormat;
  /// Template name -> path of its template file in the package.
  std::map<std::string, std::string> templates;

  /// Parses and checks a manifest; throws AssetError naming the member at fault.
  static PackageManifest parse(std::string_view text);
  std::string toJson() const;
};

}  // namespace vantrel
