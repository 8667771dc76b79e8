/*
 * Gives textures their GL objects on first use and keeps them behind the texture's gpu pointer.
 * textureOf uploads ordinary pixels and passes render textures to ensureCreated; framebufferOf,
 * and through it readPixels, takes the same path, so an outdated target is rebuilt when next
 * needed. Textures with a pixel source are also listed in gSourced and stamped with the
 * drawn-frame count when used. beginFrame must run before a frame's passes, because it compares
 * those stamps with the count and then moves the count on.
 */
#include "engine/render/gpu_resources.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/core/log.h"
#include "engine/render/gl_device.h"

namespace vantrel::gpu {
namespace {

struct GpuTexture {
  GLuint texture = 0;
  GLuint framebuffer = 0;
  GLuint depth = 0;
  int width = 0, height = 0;
  // The format asked for, even when ensureCreated fell back to another. Storing the substitute
  // would make the next comparison fail and rebuild the target on every call.
  RenderTextureFormat format = RenderTextureFormat::ARGB32;
  int depthBits = 0;
  // The Texture::revision that was uploaded; a difference makes textureOf upload again if the
  // texture still has pixels.
  uint64_t revision = 0;
  bool isTarget = false;
  bool opaque = false;  // every uploaded pixel has full alpha
  int64_t lastFrameUsed = 0;  // of a texture with a pixel source: the drawn-frame count
  // Dropping the last reference makes no GL call here: the names are handed to
  // Device::deleteLater. This also covers a target abandoned halfway through ensureCreated.
  ~GpuTexture() {
    Device::deleteLater(Device::Kind::Framebuffer, framebuffer);
    Device::deleteLater(Device::Kind::Renderbuffer, depth);
    Device::deleteLater(Device::Kind::Texture, texture);
  }
};

// Render targets made on the GPU since start-up.
uint64_t& targetsMade() {
  static uint64_t n = 0;
  return n;
}

// Textures uploaded from a pixel source, to be released once they go undrawn; and the count of
// frames drawn, which moves on when a frame of a new number is drawn.
std::vector<std::weak_ptr<Object>> gSourced;
int64_t gDrawnFrames = 0;
// Starts at -1 so that frame 0 counts as new.
int64_t gLastFrameNumber = -1;

GpuTexture* gpuOf(Texture& t) { return static_cast<GpuTexture*>(t.gpu.get()); }

// Acts on the texture bound at the time, so bind first. Pass true only once the mipmap levels
// exist: a mipmap filter on a texture without them makes it incomplete, and it would not show its
// picture.
void setSampling(bool mipmaps) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

GLuint solidTexture(const uint8_t rgba[4]) {
  GLuint t = 0;
  glGenTextures(1, &t);
  Device::noteMade(Device::Kind::Texture);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  setSampling(false);
  return t;
}

}  // namespace

// Made by the first call that finds a device and kept for later ones. Without a device the result
// is 0 and the next call tries again.
GLuint whiteTexture() {
  static GLuint t = 0;
  if (!t && Device::get()) {
    const uint8_t px[4] = {255, 255, 255, 255};
    t = solidTexture(px);
  }
  return t;
}

GLuint blackTexture() {
  static GLuint t = 0;
  if (!t && Device::get()) {
    const uint8_t px[4] = {0, 0, 0, 0};
    t = solidTexture(px);
  }
  return t;
}

uint64_t renderTexturesMade() { return targetsMade(); }

// Compares the existing GL side with the size, format and depth bits now in `rt` and rebuilds it
// if one differs. After a rebuild framebuffer 0 is bound, so callers bind their target after this
// call, as bindTarget and readPixels do.
bool ensureCreated(RenderTexture& rt) {
  Device* dev = Device::get();
  if (!dev) return false;
  if (auto* g = gpuOf(rt); g && g->isTarget && g->width == rt.width && g->height == rt.height &&
                           g->format == rt.format && g->depthBits == rt.depth)
    return true;
  // Dropped before the size check, so a target that cannot be rebuilt has no GL side instead of
  // one with the old size.
  rt.gpu.reset();
  if (rt.width <= 0 || rt.height <= 0 || rt.width > dev->maxTextureSize || rt.height > dev->maxTextureSize) {
    logLine("Render texture '" + rt.name + "': cannot make a target of " + std::to_string(rt.width) + " x " +
            std::to_string(rt.height));
    return false;
  }
  auto g = std::make_shared<GpuTexture>();
  g->isTarget = true;
  g->width = rt.width;
  g->height = rt.height;
  g->format = rt.format;
  g->depthBits = rt.depth;
  // Discards an error left by earlier calls, which the check at the end would otherwise blame on
  // this target.
  glGetError();
  glGenFramebuffers(1, &g->framebuffer);
  Device::noteMade(Device::Kind::Framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, g->framebuffer);
  glGenTextures(1, &g->texture);
  Device::noteMade(Device::Kind::Texture);
  glBindTexture(GL_TEXTURE_2D, g->texture);
  RenderTextureFormat f = rt.format;
  if (f == RenderTextureFormat::ARGBHalf && !dev->halfFloatTargets) {
    static bool told = false;
    if (!told) logLine("This device cannot render into half-float textures; using 32-bit colour");
    told = true;
    // Only the local copy changes; `rt.format` still says ARGBHalf, which is why readPixels also
    // asks the device.
    f = RenderTextureFormat::ARGB32;
  }
  switch (f) {
    case RenderTextureFormat::ARGB32:
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rt.width, rt.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      break;
    case RenderTextureFormat::RGB565:
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB565, rt.width, rt.height, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, nullptr);
      break;
    case RenderTextureFormat::ARGBHalf:
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, rt.width, rt.height, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
      break;
    case RenderTextureFormat::Depth:
      glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, rt.width, rt.height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                   nullptr);
      break;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f == RenderTextureFormat::Depth ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f == RenderTextureFormat::Depth ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (f == RenderTextureFormat::Depth) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, g->texture, 0);
  } else {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g->texture, 0);
    if (rt.depth > 0) {
      // 16 bits when asked for exactly that; any other request gets 24 bits with stencil.
      glGenRenderbuffers(1, &g->depth);
      Device::noteMade(Device::Kind::Renderbuffer);
      glBindRenderbuffer(GL_RENDERBUFFER, g->depth);
      // Requests from 1 to 16 end up with 16 bits and no stencil, larger ones with 24 bits and
      // stencil. For example, 8 gives DEPTH_COMPONENT16 and 24 gives DEPTH24_STENCIL8. The
      // attachment point must match the choice, since only the second format has stencil bits.
      bool d16 = rt.depth <= 16;
      glRenderbufferStorage(GL_RENDERBUFFER, d16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8, rt.width, rt.height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, d16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT,
                                GL_RENDERBUFFER, g->depth);
    }
  }
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
    logLine("Render texture '" + rt.name + "': the device cannot render into this format");
    return false;  // g's destructor queues what was made
  }
  ++targetsMade();
  // Assigned only after the completeness check, so a failed attempt leaves the pointer empty and
  // the next use tries again.
  rt.gpu = g;
  return true;
}

// Reads the flag that textureOf noted while uploading. A differing revision means that the flag
// describes older pixels, so the answer is then false.
bool textureOpaque(const Texture& t) {
  if (dynamic_cast<const RenderTexture*>(&t)) return false;
  const auto* g = static_cast<const GpuTexture*>(t.gpu.get());
  return g && !g->isTarget && g->revision == t.revision && g->opaque;
}

GLuint framebufferOf(RenderTexture& rt) { return ensureCreated(rt) ? gpuOf(rt)->framebuffer : 0; }

GLuint textureOf(Texture& t) {
  Device* dev = Device::get();
  if (!dev) return 0;
  if (auto* rt = dynamic_cast<RenderTexture*>(&t)) return ensureCreated(*rt) ? gpuOf(*rt)->texture : 0;
  GpuTexture* g = gpuOf(t);
  // With no pixels in memory there is nothing newer to upload, so the existing picture is used
  // even if the revision has moved on.
  if (g && (g->revision == t.revision || t.pixels.empty())) {
    g->lastFrameUsed = gDrawnFrames;
    return g->texture;
  }
  // Pixels kept by a source are made for the upload (and dropped after it when not readable).
  const bool sourced = !g && t.pixels.empty() && t.source;
  if (sourced) {
    t.pixels = t.source->pixels();
    // Widened to size_t before multiplying, because the product can exceed an int: 30000 x 30000 x
    // 4 is 3.6 billion.
    if (t.pixels.size() != static_cast<size_t>(t.width) * t.height * 4) {
      logLine("Texture '" + t.name + "': its pixels cannot be made again");
      t.pixels.clear();
      return 0;
    }
  }
  if (t.width <= 0 || t.height <= 0 || t.pixels.size() < static_cast<size_t>(t.width) * t.height * 4) return 0;
  if (t.width > dev->maxTextureSize || t.height > dev->maxTextureSize) {
    logLine("Texture '" + t.name + "' is larger than this device can show");
    return 0;
  }
  if (!g) {
    auto made = std::make_shared<GpuTexture>();
    glGenTextures(1, &made->texture);
    Device::noteMade(Device::Kind::Texture);
    t.gpu = made;
    g = made.get();
  }
  g->width = t.width;
  g->height = t.height;
  g->revision = t.revision;
  glBindTexture(GL_TEXTURE_2D, g->texture);
  // Pixels come top row first; GL's row 0 is the bottom one.
  const size_t row = static_cast<size_t>(t.width) * 4;
  // For a 2 x 3 picture a row is 8 bytes, and GL's row 0 is copied from bytes 16 to 23, the last
  // row in memory.
  std::vector<uint8_t> flipped(t.pixels.size());
  for (int y = 0; y < t.height; ++y)
    std::memcpy(&flipped[static_cast<size_t>(y) * row], &t.pixels[static_cast<size_t>(t.height - 1 - y) * row], row);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
  // Alpha is every fourth byte, starting at index 3; a single 254 is enough to clear the flag. The
  // scan has to come before the sourced pixels are dropped below.
  g->opaque = true;
  for (size_t i = 3; i < t.pixels.size(); i += 4)
    if (t.pixels[i] != 255) {
      g->opaque = false;
      break;
    }
  // Builds the smaller levels from the level 0 just uploaded, so it has to follow glTexImage2D.
  if (t.mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
  setSampling(t.mipmaps);
  if (sourced) {
    t.pixels.clear();
    t.pixels.shrink_to_fit();
  }
  t.uploaded();
  if (t.source) {
    g->lastFrameUsed = gDrawnFrames;
    // Held weakly, so the list does not keep a texture alive; beginFrame removes entries whose
    // texture is gone.
    gSourced.push_back(std::weak_ptr<Object>(t.shared_from_this()));
    if (auto next = t.source->next.lock()) next->prefetch();
  }
  return g->texture;
}

// Say the count is 7. A texture drawn now is stamped 7; the next new frame keeps it, since 7 >= 7,
// and moves the count to 8. If nothing draws it in that frame, the one after finds 7 < 8 and
// releases it.
void beginFrame(int64_t frameNumber) {
  if (frameNumber == gLastFrameNumber) return;  // another pass of the same frame
  gLastFrameNumber = frameNumber;
  // Released: what no pass of the last frame drawn used. A texture drawn in any pass of a frame
  // stays for the whole of the next, so passes that show it alternately do not upload it twice.
  std::erase_if(gSourced, [](const std::weak_ptr<Object>& w) {
    // The lock keeps the texture alive while it is examined. An expired entry, or one whose GL
    // side is already gone, only leaves the list.
    auto o = w.lock();
    auto* t = static_cast<Texture*>(o.get());
    GpuTexture* g = t ? gpuOf(*t) : nullptr;
    if (!g) return true;
    if (g->lastFrameUsed >= gDrawnFrames) return false;
    t->gpu.reset();
    return true;
  });
  ++gDrawnFrames;
}

size_t sourcedTexturesResident() { return gSourced.size(); }

// Failures before the read leave `out` untouched; an error reported after it leaves `out` at full
// size and filled with zeros.
bool readPixels(RenderTexture& rt, std::vector<uint8_t>& out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!Device::get()) return fail("no graphics device: " + Device::failure());
  if (rt.format == RenderTextureFormat::Depth) return fail("a depth texture has no colour to read");
  GLuint fbo = framebufferOf(rt);
  if (!fbo) return fail("the render texture cannot be made");
  const int w = rt.width, h = rt.height;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  out.assign(static_cast<size_t>(w) * h * 4, 0);
  std::vector<uint8_t> raw;
  // Without half-float support the target was made with 8 bits per channel, so it is read as bytes
  // even though its format says ARGBHalf.
  bool half = rt.format == RenderTextureFormat::ARGBHalf && Device::get()->halfFloatTargets;
  if (half) {
    std::vector<float> f(static_cast<size_t>(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, f.data());
    raw.resize(out.size());
    for (size_t i = 0; i < f.size(); ++i) {
      // Clamped first because converting NaN or an out-of-range float to an integer is undefined.
      // Adding 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, and 1.7 becomes 255.
      float v = std::isnan(f[i]) ? 0.0f : std::min(1.0f, std::max(0.0f, f[i]));
      raw[i] = static_cast<uint8_t>(v * 255.0f + 0.5f);
    }
  } else {
    raw.resize(out.size());
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (glGetError() != GL_NO_ERROR) return fail("the device could not read the render texture");
  // GL returns the bottom row first, so the rows are reversed here, mirroring the flip in
  // textureOf.
  const size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y)
    std::memcpy(&out[static_cast<size_t>(y) * row], &raw[static_cast<size_t>(h - 1 - y) * row], row);
  return true;
}

}  // namespace vantrel::gpu
