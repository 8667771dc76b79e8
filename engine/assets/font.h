// Fonts as assets: the bytes of a TrueType or OpenType file, or the file itself for the large
// fallback fonts. The text renderer shapes and rasterises from them.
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
  /// The font file's contents; empty for a font read from `file` as it is drawn.
  std::shared_ptr<const std::vector<uint8_t>> data;
  /// A font kept on disk (see OnDisk); empty when `data` holds it.
  std::string file;
  /// Where it came from (package path or file), for messages.
  std::string source;
  /// The text renderer's cached face; opaque to everything else.
  std::shared_ptr<void> face;

  /// A font read from a file; empty when the file cannot be read.
  static Ref<Font> FromFile(const std::string& path);
  /// A font that stays in its file: only the parts a text uses are read, when it is drawn (a CJK
  /// font is tens of megabytes). Empty when the file does not exist.
  static Ref<Font> OnDisk(const std::string& path);
  /// The bundled default font (DejaVu Sans); where it cannot be read, the first font of the
  /// fallback chain (FontFallback), so a device without the bundled file still draws texts.
  static Ref<Font> Default();
};

}  // namespace vantrel
