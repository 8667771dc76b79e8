// Where the camera input gets its pictures: the interface GlFrameSource implements over the
// renderer, and a CPU implementation for hosts and tests without a graphics device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace vantrel {
class Camera;
}

namespace vantrel::media {

/// One picture on its way to the encoder: RGBA, 8 bits per channel, rows without padding.
struct VideoFrame {
  int width = 0;
  int height = 0;
  /// width * height * 4 bytes.
  std::vector<uint8_t> rgba;
  /// Rows run bottom to top (as a GL readback delivers them); the encoder flips them for free.
  bool bottomUp = false;
  /// The recording clock's time at which the picture was taken.
  int64_t timestampNs = 0;
  /// No picture (rgba empty): the clock reached timestampNs with a frame that no output slot
  /// would show, so it was not drawn. The recorder moves time on as if it had come.
  bool timeOnly = false;
};

using FrameReady = std::function<void(std::unique_ptr<VideoFrame>)>;

/// Renders cameras into a frame for recording. GlFrameSource implements it over the renderer's GL
/// device and is installed with setDefaultFrameSource; the camera input calls it once per frame,
/// in the player's Capture phase.
///
/// Contract:
/// - requestFrame renders `cameras` in the order given (the camera input sorts them by depth,
///   lowest first) into a frame->width x frame->height target with 32-bit colour and a 24-bit
///   depth buffer, each camera with its own clear flags, and reads the target back into
///   frame->rgba (already sized by the caller). Cameras draw into this target instead of their
///   own; their targets are left untouched.
/// - It hands the frame to `ready` once the pixels are in: at once, or later (an asynchronous
///   readback completing a frame or two on), on any thread, exactly once per accepted request
///   and in request order. It must not stall the frame loop waiting for the GPU.
/// - It returns false when it cannot render now; `ready` is then never called.
/// - flush() delivers every request still in flight before it returns (the camera input calls
///   it when it stops).
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual bool requestFrame(std::span<Camera* const> cameras, std::unique_ptr<VideoFrame> frame,
                            FrameReady ready) = 0;
  virtual void flush() {}
};

/// A frame source that fills each frame on the CPU, synchronously, with a callback. Tests draw
/// synthetic scenes with it.
class CallbackFrameSource : public FrameSource {
 public:
  using Fill = std::function<void(std::span<Camera* const> cameras, VideoFrame& frame)>;
  explicit CallbackFrameSource(Fill fill) : fill_(std::move(fill)) {}
  bool requestFrame(std::span<Camera* const> cameras, std::unique_ptr<VideoFrame> frame,
                    FrameReady ready) override;

 private:
  Fill fill_;
};

/// The frame source camera inputs use when none is given: the one installed (the GL frame
/// source, once the renderer has attached to a player), or, while none is installed, a CPU source that fills each frame with the background
/// colour of the last camera (in depth order) that clears to a solid colour, black otherwise.
std::shared_ptr<FrameSource> defaultFrameSource();
/// Installs the process-wide frame source (null: back to the CPU fallback).
void setDefaultFrameSource(std::shared_ptr<FrameSource> source);

}  // namespace vantrel::media
