// The GL side of textures and render textures. A Texture's pixels are uploaded on first use and
// again when its revision changes; a RenderTexture gets its colour texture, depth buffer and
// framebuffer on first use (or when its size or format changed) and loses them on Release().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/render/gl.h"

namespace vantrel::gpu {

/// The GL texture that shows `t` (a render texture's colour buffer, or the uploaded pixels);
/// 0 when there is no device or nothing to show.
GLuint textureOf(Texture& t);
/// Makes the GL side of `rt` when it is missing or stale. False (with a log line) when the size
/// is unusable or the device cannot make it.
bool ensureCreated(RenderTexture& rt);
/// Whether the picture `t` has on the GPU is opaque in every pixel (alpha 255), so that drawing it
/// at full opacity replaces what lies beneath. False for render textures and for a texture whose
/// current pixels are not uploaded yet (call textureOf first).
bool textureOpaque(const Texture& t);
/// The framebuffer that draws into `rt` (made on first use); 0 when it cannot be made.
GLuint framebufferOf(RenderTexture& rt);
/// 1 x 1 textures for missing inputs.
GLuint whiteTexture();
GLuint blackTexture();
/// The pixels of `rt` as RGBA8, rows top first (w * h * 4 bytes).
bool readPixels(RenderTexture& rt, std::vector<uint8_t>& out, std::string* error);
/// Called before each pass that draws frame `frameNumber`: on the first pass of a new frame, the
/// textures uploaded from a pixel source (Texture::source) that no pass of the frame before used
/// lose their GL side; the next draw that needs them makes their pixels again.
void beginFrame(int64_t frameNumber);
/// Textures uploaded from a pixel source that hold a GL side now.
size_t sourcedTexturesResident();
/// How many render-texture GL sides have been made so far (pool and allocation checks).
uint64_t renderTexturesMade();

}  // namespace vantrel::gpu
