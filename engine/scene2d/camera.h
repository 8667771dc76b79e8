// Cameras as scene data: what a camera looks at and where its picture goes. The render layer
// reads these fields, and draws the frames of every player a camera wakes in (it follows cameras
// through the player's wake hook); this component does no drawing of its own.
#pragma once

#include <utility>

#include "engine/assets/texture.h"
#include "engine/core/component.h"
#include "engine/core/field_codec.h"
#include "engine/core/math.h"

namespace vantrel {

/// What a camera clears its target to before drawing.
enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

template <>
struct EnumNames<CameraClearFlags> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, CameraClearFlags> v[] = {{"Skybox", CameraClearFlags::Skybox},
                                                                 {"SolidColor", CameraClearFlags::SolidColor},
                                                                 {"Depth", CameraClearFlags::Depth},
                                                                 {"Nothing", CameraClearFlags::Nothing}};
    return v;
  }
};

/// A camera: draws the objects of the layers in `cullingMask` into `targetTexture` (the screen
/// when empty), cameras with a lower `depth` first.
class Camera : public Behaviour {
  VANTREL_OBJECT(Camera, Behaviour)
 public:
  /// Drawing order among cameras; lower draws first.
  float depth = 0;
  CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
  Color backgroundColor{0.19f, 0.30f, 0.47f, 0.0f};
  bool orthographic = true;
  /// Half the height of the view in world units (orthographic cameras).
  float orthographicSize = 5;
  /// Vertical field of view in degrees (perspective cameras).
  float fieldOfView = 60;
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  /// Bit i set: objects on layer i are drawn. -1 draws every layer.
  int cullingMask = -1;
  /// Part of the target drawn into, in 0..1 of its width and height.
  Rect rect{0, 0, 1, 1};
  /// The render texture drawn into; empty means the screen.
  Ref<RenderTexture> targetTexture;

  /// True when objects on `layer` (0..31) are drawn by this camera.
  bool seesLayer(int layer) const;
  /// Size in pixels of the part of the target drawn into: `rect` of the target texture, or of the
  /// screen when there is none (zero without a player).
  Vector2 pixelSize() const;
  /// Width over height of that part; 1 when it is empty.
  float aspect() const;
};

}  // namespace vantrel
