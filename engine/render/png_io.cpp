/*
 * Moves RGBA8 pixels between memory and PNG files through libpng's simplified API. Writing a
 * render texture first reads its pixels back from the GPU and then goes through the same checks
 * and encoding as plain pixel data. Failures return false and put a reason in `error` when it is
 * given.
 */
#include "engine/render/png_io.h"

#include <png.h>

#include <cstring>

#include "engine/render/gpu_resources.h"

namespace vantrel {

bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba, bool alpha,
              std::string* error) {
  // Widening to size_t before multiplying keeps large sizes from overflowing int. A 2 x 2 picture
  // needs 16 bytes; a longer buffer passes and its tail is ignored.
  if (w <= 0 || h <= 0 || rgba.size() < static_cast<size_t>(w) * h * 4) {
    if (error) *error = "no pixels to write";
    return false;
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = PNG_FORMAT_RGBA;
  // Declared outside the branch because `data` may point into it until the write ends.
  std::vector<uint8_t> rgb;
  const void* data = rgba.data();
  if (!alpha) {
    rgb.resize(static_cast<size_t>(w) * h * 3);
    // Alpha is dropped, not blended in: pixel 2 moves from bytes 8-10 to bytes 6-8.
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    img.format = PNG_FORMAT_RGB;
    data = rgb.data();
  }
  if (!png_image_write_to_file(&img, path.c_str(), 0, data, 0, nullptr)) {
    if (error) *error = "cannot write '" + path + "': " + img.message;
    return false;
  }
  return true;
}

bool readPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba, std::string* error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    if (error) *error = "cannot read '" + path + "': " + img.message;
    return false;
  }
  // Must come before PNG_IMAGE_SIZE, which computes the buffer size from this format; libpng then
  // converts whatever the file holds to it.
  img.format = PNG_FORMAT_RGBA;
  rgba->assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, rgba->data(), 0, nullptr)) {
    if (error) *error = "cannot read '" + path + "': " + img.message;
    png_image_free(&img);
    return false;
  }
  *width = static_cast<int>(img.width);
  *height = static_cast<int>(img.height);
  return true;
}

bool writeRenderTexturePng(RenderTexture& rt, const std::string& path, std::string* error, bool alpha) {
  std::vector<uint8_t> px;
  if (!gpu::readPixels(rt, px, error)) return false;
  return writePng(path, rt.width, rt.height, px, alpha, error);
}

}  // namespace vantrel
