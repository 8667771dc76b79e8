// Text: analysed (bidirectional levels, scripts, clusters, line breaks), given a font per
// character cluster (the text's own font, then the fallback chain), shaped with HarfBuzz, broken
// into lines, and rasterised with FreeType into a shared one-channel glyph atlas; colour glyphs
// (emoji) go into a colour atlas of their own.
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
  /// Colour glyphs (emoji), drawn as they are, not in the text's colour; their outlines are in
  /// `outline`.
  std::vector<GlyphQuad> colorGlyphs;
  GLuint colorAtlas = 0;
};

struct TextStyle {
  float pixelSize = 14;
  TextAnchor alignment = TextAnchor::UpperLeft;
  float lineSpacing = 1;
  bool wordWrap = true;
  /// Outline radius in pixels at `pixelSize`; 0 for none. A text drawn smaller to fit has its
  /// outline in proportion.
  float outlinePixels = 0;
  /// Draw the text smaller, down to `minPixelSize`, where its lines would not fit the box.
  bool shrinkToFit = false;
  float minPixelSize = 1;
};

/// Lays `text` out in a box of `boxWidth` x `boxHeight` pixels. Characters `font` lacks are drawn
/// from the fallback chain (FontFallback); characters no font has are drawn as the chain's
/// missing-glyph box, and logged once. Right-to-left text reads right to left; lines wrap where
/// the Unicode line breaking rules allow. False (with a log line once per font) when the font
/// cannot be read.
bool layoutText(Font& font, const std::string& text, float boxWidth, float boxHeight, const TextStyle& style,
                TextLayout* out);

}  // namespace vantrel::gpu
