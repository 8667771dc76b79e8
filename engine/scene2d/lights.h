// Lights as scene data: lights, 2D lights and lens flares. The render layer reads these fields.
#pragma once

#include <utility>

#include "engine/assets/texture.h"
#include "engine/core/component.h"
#include "engine/core/field_codec.h"
#include "engine/core/math.h"

namespace vantrel {

enum class LightType { Spot = 0, Directional = 1, Point = 2, Area = 3 };

template <>
struct EnumNames<LightType> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, LightType> v[] = {{"Spot", LightType::Spot},
                                                          {"Directional", LightType::Directional},
                                                          {"Point", LightType::Point},
                                                          {"Area", LightType::Area}};
    return v;
  }
};

/// A light: `color` times `intensity`, reaching `range` units (point and spot lights) within
/// `spotAngle` degrees (spot lights).
class Light : public Behaviour {
  VANTREL_OBJECT(Light, Behaviour)
 public:
  /// Called "type" in templates.
  LightType lightType = LightType::Point;
  Color color = Color::white();
  float intensity = 1;
  float range = 10;
  float spotAngle = 30;
};

/// A light for flat scenes: lights what lies within `radius` units of it in the xy plane,
/// fading from full `intensity` at the centre to nothing at the radius.
class Light2D : public Behaviour {
  VANTREL_OBJECT(Light2D, Behaviour)
 public:
  Color color = Color::white();
  float intensity = 1;
  float radius = 1;
};

/// A lens flare drawn where its object appears on screen: `flare` tinted by `color`,
/// `brightness` scaling its size and strength.
class LensFlare : public Behaviour {
  VANTREL_OBJECT(LensFlare, Behaviour)
 public:
  Ref<Texture> flare;
  Color color = Color::white();
  float brightness = 1;
};

}  // namespace vantrel
