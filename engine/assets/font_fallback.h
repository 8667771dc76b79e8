// The fonts that draw what a text's own font has no glyph for: an ordered chain of font files,
// chosen per character cluster by what each font covers. The host says where they come from (the
// desktop from fontconfig, a phone its system font folder); nothing here knows a desktop path.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/font.h"

namespace vantrel {

class FontFallback {
 public:
  /// Computes the sources when a text first needs a fallback font.
  using Provider = std::function<std::vector<std::string>()>;

  /// The sources in order of preference: font files (.ttf, .otf, .ttc; the first face of a
  /// collection), or folders, which stand for every font file below them in path order. Replaces
  /// the chain; fonts it handed out stay usable. An empty list means no fallback fonts.
  static void setSources(std::vector<std::string> paths);
  /// Like setSources, but `provider` is asked only when a text first needs a fallback font, so a
  /// run whose texts its own fonts cover reads nothing.
  static void setSourceProvider(Provider provider);
  /// The sources now in force (asking the provider if it has not been asked yet).
  static std::vector<std::string> sources();

  /// The first font of the chain that has a glyph for each of `codepoints`; with `preferColour`
  /// (an emoji cluster) fonts with colour glyphs are asked before the others. Null when no font
  /// has them all. Fonts are opened lazily, in chain order, only as far as the answer needs: a
  /// font's character map is read when it is first asked, its glyphs when they are drawn.
  static Ref<Font> fontFor(std::span<const char32_t> codepoints, bool preferColour);
  /// The chain's first usable font (its missing-glyph box stands for characters no font has);
  /// null when the chain is empty.
  static Ref<Font> first();
  /// The number of font files in the chain (folders expanded).
  static size_t size();
};

}  // namespace vantrel
