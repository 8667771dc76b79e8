// The recorder's pictures from the GL renderer: the cameras drawn into a target of the frame's
// size, read back asynchronously.
//
// Each request draws the cameras and starts a read into a pixel-pack buffer guarded by a fence;
// the frame is handed on once the GPU has written it, a request or two later (or at flush), so
// the frame loop never waits for the GPU to finish drawing. The rows arrive bottom first and the
// encoder's conversion flips them off the main thread.
#pragma once

#include <deque>
#include <memory>

#include "engine/assets/texture.h"
#include "engine/record/frame_source.h"

namespace vantrel {

class GlFrameSource : public media::FrameSource {
 public:
  GlFrameSource();
  ~GlFrameSource() override;
  bool requestFrame(std::span<Camera* const> cameras, std::unique_ptr<media::VideoFrame> frame,
                    media::FrameReady ready) override;
  void flush() override;

  /// Whether a camera whose picture is an untinted copy of a render texture (the output camera
  /// over the theme's picture) is read from that texture rather than drawn (on by default; the
  /// pictures are the same). For comparing the two.
  static void setReadCopiedTextures(bool on);

  /// Reads in flight at most; one more request waits for the oldest.
  static constexpr size_t kInFlight = 2;

 private:
  struct Pending;
  /// Hands on every finished read (all of them when `all`, waiting for the GPU).
  void deliver(bool all);

  Ref<RenderTexture> target_;
  std::deque<std::unique_ptr<Pending>> pending_;
  std::deque<unsigned> freeBuffers_;
};

/// Makes the GL renderer the recorder's frame source when a graphics device exists (once).
void installGlFrameSource();

}  // namespace vantrel
