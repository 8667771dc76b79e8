/*
 * Provides a frame source that works on the CPU and the process-wide choice of source for inputs
 * given none. The callback source fills and delivers a frame within the request itself, and the
 * clear-colour fallback is built on it. An installed source takes precedence; a mutex guards the
 * choice.
 */
#include "engine/record/frame_source.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/core/log.h"
#include "engine/scene2d/camera.h"

namespace vantrel::media {

bool CallbackFrameSource::requestFrame(std::span<Camera* const> cameras, std::unique_ptr<VideoFrame> frame,
                                       FrameReady ready) {
  if (!frame) return false;
  if (fill_) fill_(cameras, *frame);
  ready(std::move(frame));
  return true;
}

namespace {

// Clamped first so that the cast cannot wrap: 0.5 gives 127.5, rounded to 128, and 1.7 gives 255.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

std::shared_ptr<FrameSource> makeClearColourSource() {
  return std::make_shared<CallbackFrameSource>([](std::span<Camera* const> cameras, VideoFrame& frame) {
    static std::once_flag noted;
    std::call_once(noted, [] { logLine("Camera input: no renderer frame source installed; recording clear colours"); });
    uint8_t px[4] = {0, 0, 0, 255};
    // Runs through all cameras without a break, so a later one that clears to a colour overrides
    // the earlier ones.
    for (Camera* cam : cameras) {
      if (cam->clearFlags == CameraClearFlags::SolidColor || cam->clearFlags == CameraClearFlags::Skybox) {
        px[0] = toByte(cam->backgroundColor.r);
        px[1] = toByte(cam->backgroundColor.g);
        px[2] = toByte(cam->backgroundColor.b);
      }
    }
    for (size_t i = 0; i + 3 < frame.rgba.size(); i += 4) std::copy(px, px + 4, frame.rgba.begin() + i);
  });
}

std::mutex gMutex;
std::shared_ptr<FrameSource> gInstalled;

}  // namespace

std::shared_ptr<FrameSource> defaultFrameSource() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gInstalled) return gInstalled;
  static const std::shared_ptr<FrameSource> fallback = makeClearColourSource();
  return fallback;
}

void setDefaultFrameSource(std::shared_ptr<FrameSource> source) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Camera inputs hold the source they got at construction, so a change reaches only inputs made
  // afterwards.
  gInstalled = std::move(source);
}

}  // namespace vantrel::media
