/*
 * Turns image files or bytes into Texture objects. Load and Decode both get a DecodedImage from
 * ImageLoader and pass a good one to MakeTexture, differing only in how they report a failure.
 */
#include "engine/assets/image_texture.h"

#include <utility>

#include "engine/core/log.h"

namespace vantrel {

Ref<Texture> ImageTexture::MakeTexture(DecodedImage&& image, const ImageLoadOptions& options) {
  if (!image.ok()) return {};
  auto t = makeObject<Texture>();
  t->width = image.width;
  t->height = image.height;
  // The pixels, name and packed source are moved out, so the caller's image must not be used for
  // them afterwards.
  t->pixels = std::move(image.pixels);
  t->readable = options.readable;
  t->mipmaps = options.mipmaps;
  t->linear = options.linear;
  t->name = std::move(image.name);
  t->focus = image.focus;
  t->source = std::move(image.packed);
  return t;
}

Ref<Texture> ImageTexture::Decode(std::span<const std::byte> bytes, int maxSize, const ImageLoadOptions& options,
                                  std::string* error) {
  DecodedImage image = ImageLoader::Decode(bytes, maxSize);
  if (!image.ok()) {
    // Written only on failure; after a success the caller's string still holds what it held
    // before.
    if (error) *error = image.error;
    return {};
  }
  return MakeTexture(std::move(image), options);
}

Ref<Texture> ImageTexture::Load(const std::string& path, int maxSize, const ImageLoadOptions& options) {
  DecodedImage image = ImageLoader::Read(path, maxSize);
  if (!image.ok()) {
    logLine(image.error);
    return {};
  }
  return MakeTexture(std::move(image), options);
}

}  // namespace vantrel
