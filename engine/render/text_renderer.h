// Text: shaped with HarfBuzz, rasterised with FreeType into a shared one-channel glyph atlas.
#pragma once

#include <string>
#include <vector>

#include "engine/assets/font.h"
#include "engine/core/math.h"
#include "engine/render/gl.h"
#include "engine/ui/text.h"

namespace vantrel::gpu {

struct GlyphQuad {
  /// Position in the layout box, pixels, origin at the box's bottom left, y up.
  Rect position;
  /// Atlas coordinates: (x, y) of the glyph's top left corner, then width and height.
  Rect uv;
};

struct TextLayout {
  std::vector<GlyphQuad> glyphs;
  /// Outline glyphs (drawn first) when an outline was asked for.
  std::vector<GlyphQuad> outline;
  GLuint atlas = 0;
};

struct TextStyle {
  float pixelSize = 14;
  TextAnchor alignment = TextAnchor::UpperLeft;
  float lineSpacing = 1;
  bool wordWrap = true;
  /// Outline radius in pixels; 0 for none.
  float outlinePixels = 0;
};

/// Lays `text` out in a box of `boxWidth` x `boxHeight` pixels. False (with a log line once per
/// font) when the font cannot be read.
bool layoutText(Font& font, const std::string& text, float boxWidth, float boxHeight, const TextStyle& style,
                TextLayout* out);

}  // namespace vantrel::gpu
