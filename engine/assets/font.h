// Fonts as assets: the bytes of a TrueType or OpenType file. The text renderer shapes and
// rasterises from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace vantrel {

class Font : public Object {
  VANTREL_OBJECT(Font, Object)
 public:
  /// The font file's contents.
  std::shared_ptr<const std::vector<uint8_t>> data;
  /// Where it came from (package path or file), for messages.
  std::string source;
  /// The text renderer's cached face; opaque to everything else.
  std::shared_ptr<void> face;

  /// A font read from a file; empty when the file cannot be read.
  static Ref<Font> FromFile(const std::string& path);
  /// The bundled default font (DejaVu Sans).
  static Ref<Font> Default();
};

}  // namespace vantrel
