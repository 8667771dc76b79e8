// Helpers for package tests: zip archives made in the test, with any entry names.
#pragma once

#include <zip.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::test {

using Entries = std::vector<std::pair<std::string, std::string>>;

/// A zip archive of `entries` in memory. libzip itself does not check names, so hostile names
/// ("../x") go in as given.
inline std::vector<std::byte> zipBytes(const Entries& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* z = zip_open_from_source(buf, ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open_from_source");
  zip_source_keep(buf);
  for (const auto& [name, data] : entries) {
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    if (zip_file_add(z, name.c_str(), s, 0) < 0) throw std::runtime_error("zip_file_add " + name);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  zip_source_open(buf);
  zip_source_seek(buf, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(buf);
  zip_source_seek(buf, 0, SEEK_SET);
  std::vector<std::byte> out(static_cast<size_t>(size));
  zip_source_read(buf, out.data(), out.size());
  zip_source_close(buf);
  zip_source_free(buf);
  return out;
}

inline std::vector<std::byte> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> c((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto* p = reinterpret_cast<const std::byte*>(c.data());
  return {p, p + c.size()};
}

inline std::string tinyThemePackage() { return std::string(VANTREL_BINARY_DIR) + "/test-packages/tiny-theme.pkg"; }

inline const char* kManifestOne = R"({"format": 1, "templates": {"T": "t.tmpl.json"}})";

}  // namespace vantrel::test
