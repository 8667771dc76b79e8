// The recorder's pictures from the GL renderer: the cameras drawn into a target of the frame's
// size and read back.
#pragma once

#include "engine/assets/texture.h"
#include "engine/media/frame_source.h"

namespace vantrel {

class GlFrameSource : public media::FrameSource {
 public:
  /// Draws `cameras` into a 32-bit colour target with a 24-bit depth buffer of the frame's size
  /// and reads it back before handing the frame on. The read waits for the GPU; the colour
  /// conversion and encoding happen on the recorder's thread.
  bool requestFrame(std::span<Camera* const> cameras, std::unique_ptr<media::VideoFrame> frame,
                    media::FrameReady ready) override;

 private:
  Ref<RenderTexture> target_;
};

/// Makes the GL renderer the recorder's frame source when a graphics device exists (once).
void installGlFrameSource();

}  // namespace vantrel
