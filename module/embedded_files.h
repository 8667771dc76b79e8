// Files compiled into the program (the module's scenes and the assets they name).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vantrel::module {

struct EmbeddedFile {
  const char* path;  // relative to its folder, '/'-separated; nullptr ends a table
  const unsigned char* data;
  std::size_t size;
};

/// The files of module/scenes/.
extern const EmbeddedFile kSceneFiles[];

/// The embedded scene file at `path`, or an empty span with `found` false.
std::span<const std::byte> sceneFile(std::string_view path, bool* found = nullptr);

}  // namespace vantrel::module
