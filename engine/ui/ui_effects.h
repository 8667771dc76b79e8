// UI effects: components that change how the UI element on their object is drawn.
#pragma once

#include <utility>

#include "engine/core/component.h"
#include "engine/core/field_codec.h"
#include "engine/core/math.h"

namespace vantrel {

enum class GradientDirection { Horizontal = 0, Vertical = 1, Angle = 2 };

template <>
struct EnumNames<GradientDirection> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, GradientDirection> v[] = {{"Horizontal", GradientDirection::Horizontal},
                                                                  {"Vertical", GradientDirection::Vertical},
                                                                  {"Angle", GradientDirection::Angle}};
    return v;
  }
};

/// A two-colour gradient over the element: `color1` on one side, `color2` on the other.
/// `rotation` is the gradient's angle in degrees; a Horizontal gradient reports -90 and a
/// Vertical one 0. Setting a different rotation on either turns it into an Angle gradient.
/// `offset` (-1..1) moves the blend point along the gradient; `offset2D` moves it horizontally
/// and vertically.
class UIGradient : public Behaviour {
  VANTREL_OBJECT(UIGradient, Behaviour)
 public:
  GradientDirection direction = GradientDirection::Horizontal;
  Color color1 = Color::white();
  Color color2 = Color::white();
  float offset = 0;
  Vector2 offset2D;

  float rotation() const;
  void setRotation(float degrees);

 private:
  float rotation_ = 0;
};

enum class ToneMode { None = 0, Grayscale = 1, Sepia = 2, Nega = 3, Pixel = 4 };

template <>
struct EnumNames<ToneMode> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, ToneMode> v[] = {{"None", ToneMode::None},
                                                         {"Grayscale", ToneMode::Grayscale},
                                                         {"Sepia", ToneMode::Sepia},
                                                         {"Nega", ToneMode::Nega},
                                                         {"Pixel", ToneMode::Pixel}};
    return v;
  }
};

/// A colour tone over the element: `toneMode` picks the tone, `toneLevel` how strongly it is
/// applied (0 not at all, 1 fully).
class UIToneEffect : public Behaviour {
  VANTREL_OBJECT(UIToneEffect, Behaviour)
 public:
  ToneMode toneMode = ToneMode::None;
  float toneLevel = 1;
};

}  // namespace vantrel
