#include "engine/record/gl_frame_source.h"

#include <cstring>

#include "engine/core/log.h"
#include "engine/record/camera_input.h"
#include "engine/render/frame_watch.h"
#include "engine/render/gl.h"
#include "engine/render/gl_device.h"
#include "engine/render/gpu_resources.h"
#include "engine/render/renderer.h"

namespace vantrel {

struct GlFrameSource::Pending {
  std::unique_ptr<media::VideoFrame> frame;
  media::FrameReady ready;
  GLuint buffer = 0;
  GLsync fence = nullptr;
  bool overBlack = false;  // read from a copied texture: its colours go over black
};

namespace {
bool gReadCopies = true;

// What alpha blending a picture over black gives, in place: each colour times its alpha, rounded
// as an 8-bit blend rounds, and the alpha made full. Nothing changes where every pixel is opaque.
void overBlack(std::vector<uint8_t>& rgba) {
  const size_t n = rgba.size() / 4;
  uint8_t* p = rgba.data();
  bool opaque = true;
  for (size_t i = 0; i < n; ++i) opaque &= p[i * 4 + 3] == 255;
  if (opaque) return;
  for (size_t i = 0; i < n; ++i, p += 4) {
    const unsigned a = p[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned t = p[c] * a + 128;
      p[c] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
    }
    p[3] = 255;
  }
}
}  // namespace

void GlFrameSource::setReadCopiedTextures(bool on) { gReadCopies = on; }

GlFrameSource::GlFrameSource() = default;

GlFrameSource::~GlFrameSource() {
  if (!gpu::Device::get()) return;
  flush();
  for (GLuint b : freeBuffers_) glDeleteBuffers(1, &b);
  gpu::Device::noteDeleted(gpu::Device::Kind::Buffer, static_cast<int>(freeBuffers_.size()));
}

bool GlFrameSource::requestFrame(std::span<Camera* const> cameras, std::unique_ptr<media::VideoFrame> frame,
                                 media::FrameReady ready) {
  if (!frame || frame->width <= 0 || frame->height <= 0 || !gpu::Device::get()) return false;
  if (!target_ || target_->width != frame->width || target_->height != frame->height) {
    flush();
    if (target_) target_->Release();
    target_ = makeObject<RenderTexture>(frame->width, frame->height, 24, RenderTextureFormat::ARGB32);
    target_->name = "RecorderFrame";
    for (GLuint b : freeBuffers_) glDeleteBuffers(1, &b);
    gpu::Device::noteDeleted(gpu::Device::Kind::Buffer, static_cast<int>(freeBuffers_.size()));
    freeBuffers_.clear();
  }
  std::vector<Ref<Camera>> refs;
  refs.reserve(cameras.size());
  for (Camera* c : cameras)
    if (c) refs.push_back(refTo(c));
  // A camera whose picture is a plain copy of a texture drawn this frame is read from that
  // texture: the copy would cost a whole screen of drawing.
  const Ref<RenderTexture> copied =
      gReadCopies ? Renderer::copiedTexture(refs, frame->width, frame->height) : Ref<RenderTexture>();
  std::string error;
  if (!copied && !Renderer::renderCamerasInto(refs, target_, &error)) {
    logLine("Recording a frame: " + error);
    return false;
  }
  GLuint fbo = gpu::framebufferOf(copied ? *copied : *target_);
  if (!fbo) {
    logLine("Recording a frame: the frame target cannot be made");
    return false;
  }
  // Keep at most kInFlight reads going: the oldest is collected first when all are busy.
  if (pending_.size() >= kInFlight) {
    deliver(false);
    while (pending_.size() >= kInFlight) {
      // The GPU is behind: wait for the oldest read only.
      Pending& oldest = *pending_.front();
      glClientWaitSync(oldest.fence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
      deliver(false);
    }
  }
  const size_t bytes = static_cast<size_t>(frame->width) * frame->height * 4;
  auto p = std::make_unique<Pending>();
  if (!freeBuffers_.empty()) {
    p->buffer = freeBuffers_.front();
    freeBuffers_.pop_front();
  } else {
    glGenBuffers(1, &p->buffer);
    gpu::Device::noteMade(gpu::Device::Kind::Buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, p->buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, p->buffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, frame->width, frame->height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  p->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (p->fence) gpu::Device::noteMade(gpu::Device::Kind::Sync);
  glFlush();
  p->frame = std::move(frame);
  p->ready = std::move(ready);
  p->overBlack = copied.get() != nullptr;
  pending_.push_back(std::move(p));
  deliver(false);
  return true;
}

void GlFrameSource::deliver(bool all) {
  while (!pending_.empty()) {
    Pending& p = *pending_.front();
    const GLenum state = glClientWaitSync(p.fence, GL_SYNC_FLUSH_COMMANDS_BIT, all ? GL_TIMEOUT_IGNORED : 0);
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) {
      if (state == GL_WAIT_FAILED) logLine("Recording a frame: waiting for the GPU failed");
      if (!all && state != GL_WAIT_FAILED) return;
    }
    if (p.fence) gpu::Device::noteDeleted(gpu::Device::Kind::Sync);
    glDeleteSync(p.fence);
    media::VideoFrame& f = *p.frame;
    const size_t bytes = static_cast<size_t>(f.width) * f.height * 4;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, p.buffer);
    const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT);
    f.rgba.resize(bytes);
    if (mapped) {
      std::memcpy(f.rgba.data(), mapped, bytes);
      glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    } else {
      logLine("Recording a frame: the read-back buffer cannot be mapped");
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (p.overBlack) overBlack(f.rgba);
    f.bottomUp = true;  // GL rows run bottom to top
    freeBuffers_.push_back(p.buffer);
    auto done = std::move(pending_.front());
    pending_.pop_front();
    done->ready(std::move(done->frame));
  }
}

void GlFrameSource::flush() {
  if (!gpu::Device::get()) return;
  deliver(true);
}

void installGlFrameSource() {
  static bool installed = false;
  if (installed || !gpu::Device::get()) return;
  installed = true;
  media::setDefaultFrameSource(std::make_shared<GlFrameSource>());
}

namespace {
// The renderer installs the GL frame source when it attaches to a player, and draws frames
// nobody watches while a recording wants them.
[[maybe_unused]] const bool kWatchesFrames =
    (FrameWatch::install({&installGlFrameSource, &media::CameraInput::active, &media::CameraInput::frameWanted,
                          &media::CameraInput::drawsCamera}),
     true);
}  // namespace

}  // namespace vantrel
