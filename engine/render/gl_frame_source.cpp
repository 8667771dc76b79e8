/*
 * Makes a recorder's frames by drawing the given cameras into a render texture and reading its
 * pixels back into the frame. The work is done within the call, so the ready callback runs before
 * it returns.
 */
#include "engine/render/gl_frame_source.h"

#include "engine/core/log.h"
#include "engine/render/gl_device.h"
#include "engine/render/gpu_resources.h"
#include "engine/render/renderer.h"

namespace vantrel {

bool GlFrameSource::requestFrame(std::span<Camera* const> cameras, std::unique_ptr<media::VideoFrame> frame,
                                 media::FrameReady ready) {
  if (!frame || frame->width <= 0 || frame->height <= 0 || !gpu::Device::get()) return false;
  // The target is kept between frames and remade only when the frame size changes.
  if (!target_ || target_->width != frame->width || target_->height != frame->height) {
    if (target_) target_->Release();
    target_ = makeObject<RenderTexture>(frame->width, frame->height, 24, RenderTextureFormat::ARGB32);
    target_->name = "RecorderFrame";
  }
  std::vector<Ref<Camera>> refs;
  refs.reserve(cameras.size());
  for (Camera* c : cameras)
    if (c) refs.push_back(refTo(c));
  std::string error;
  // On failure the frame is dropped and ready is not called; false is the caller's only sign.
  if (!Renderer::renderCamerasInto(refs, target_, &error) || !gpu::readPixels(*target_, frame->rgba, &error)) {
    logLine("Recording a frame: " + error);
    return false;
  }
  frame->bottomUp = false;  // readPixels hands rows top first
  ready(std::move(frame));
  return true;
}

void installGlFrameSource() {
  static bool installed = false;
  // A call that finds no device leaves installed false, so a later one can still succeed.
  if (installed || !gpu::Device::get()) return;
  installed = true;
  media::setDefaultFrameSource(std::make_shared<GlFrameSource>());
}

}  // namespace vantrel
