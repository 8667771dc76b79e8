// UI texts: a plain text element and a styled one with an outline.
#pragma once

#include <string>
#include <utility>

#include "engine/assets/font.h"
#include "engine/core/field_codec.h"
#include "engine/ui/graphic.h"

namespace vantrel {

/// Where text sits inside its rectangle.
enum class TextAnchor {
  UpperLeft = 0,
  UpperCenter = 1,
  UpperRight = 2,
  MiddleLeft = 3,
  MiddleCenter = 4,
  MiddleRight = 5,
  LowerLeft = 6,
  LowerCenter = 7,
  LowerRight = 8
};

template <>
struct EnumNames<TextAnchor> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, TextAnchor> v[] = {
        {"UpperLeft", TextAnchor::UpperLeft},       {"UpperCenter", TextAnchor::UpperCenter},
        {"UpperRight", TextAnchor::UpperRight},     {"MiddleLeft", TextAnchor::MiddleLeft},
        {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
        {"LowerLeft", TextAnchor::LowerLeft},       {"LowerCenter", TextAnchor::LowerCenter},
        {"LowerRight", TextAnchor::LowerRight}};
    return v;
  }
};

/// What the text elements share: the string, its font and size, and its placement. `color`
/// (from Graphic) is the colour of the letters.
class TextBase : public Graphic {
  VANTREL_OBJECT(TextBase, Graphic)
 public:
  std::string text;
  /// Empty: the bundled default font.
  Ref<Font> font;
  float fontSize = 14;
  TextAnchor alignment = TextAnchor::UpperLeft;
  /// Line height as a multiple of the font's.
  float lineSpacing = 1;
  /// Wrap at the rectangle's width (otherwise lines run on).
  bool wordWrap = true;
  /// Draw the text smaller than `fontSize` where it would not fit its rectangle (a long name in a
  /// box made for a short one), at the largest size that fits and at least `minFontSize`; below
  /// that it overflows as a text without best fit does.
  bool bestFit = false;
  float minFontSize = 10;
};

/// A plain UI text.
class Text : public TextBase {
  VANTREL_OBJECT(Text, TextBase)
 public:
  Text() { color = Color{0.196f, 0.196f, 0.196f, 1}; }
};

/// A styled UI text: the letters may carry an outline `outlineWidth` thick (0 none, 1 as thick
/// as the letters allow) in `outlineColor`.
class StyledText : public TextBase {
  VANTREL_OBJECT(StyledText, TextBase)
 public:
  StyledText() { fontSize = 36; }
  float outlineWidth = 0;
  Color outlineColor = Color::black();
};

}  // namespace vantrel
