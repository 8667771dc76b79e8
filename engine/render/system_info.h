// What the device can do, as effects and the recorder ask it.
#pragma once

#include "engine/assets/texture.h"

namespace vantrel {

struct SystemInfo {
  /// The graphics shader level: the GLSL ES version as major * 10 + minor (30 for OpenGL ES
  /// 3.0); 0 without a graphics device. A desktop setting may override it.
  static int graphicsShaderLevel();
  static void setGraphicsShaderLevel(int level);  // 0: read it from the device
  /// Whether full-screen image effects can run (render targets and shaders work).
  static bool supportsImageEffects();
  static bool supportsRenderTextures();
  /// Whether targets of `format` can be rendered into.
  static bool SupportsRenderTextureFormat(RenderTextureFormat format);
  /// Whether the device has a gyroscope. The desktop has none unless set.
  static bool supportsGyroscope();
  static void setSupportsGyroscope(bool present);
};

}  // namespace vantrel
