// Temporary render textures: taken for the length of a drawing step and given back, so that a
// frame that needs the same targets as the one before makes none. A target nobody has taken for
// a while is freed.
#pragma once

#include <cstdint>

#include "engine/assets/texture.h"

namespace vantrel {

class RenderTexturePool {
 public:
  /// A free pooled target of this size, depth and format, or a new one. Empty (with a log line)
  /// for a size below 1 x 1 or when the device cannot make it.
  static Ref<RenderTexture> GetTemporary(int width, int height, int depthBits = 0,
                                         RenderTextureFormat format = RenderTextureFormat::ARGB32);
  /// Gives a target back to the pool. Giving back something that is not a taken temporary
  /// target is logged and changes nothing.
  static void ReleaseTemporary(const Ref<RenderTexture>& rt);

  /// Targets taken and not given back.
  static int inUse();
  /// Targets waiting in the pool.
  static int available();
  /// Targets the pool has made since the process started.
  static uint64_t made();
  /// Called once a frame: frees targets that have waited unused for `kIdleFrames` frames.
  static void endFrame();
  static constexpr int kIdleFrames = 15;
  /// Frees every waiting target.
  static void clear();
};

}  // namespace vantrel
