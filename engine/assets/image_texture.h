// Textures from image files: the image loader's pixels (engine/image) made into a texture no
// larger than asked for.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "engine/assets/texture.h"
#include "engine/image/image_loader.h"

namespace vantrel {

/// How the texture made from an image is kept.
struct ImageLoadOptions {
  /// Keep the CPU pixels after the GPU upload.
  bool readable = true;
  bool mipmaps = false;
  /// The pixels are linear values (false: sRGB colour, as photos are).
  bool linear = false;
};

class ImageTexture {
 public:
  /// The image at `path` scaled down so that neither side exceeds `maxSize` (keeping the aspect
  /// ratio; 0 or less: no limit), named after the file. Null when the file is missing,
  /// unreadable or not a PNG or JPEG; the reason is logged.
  static Ref<Texture> Load(const std::string& path, int maxSize, const ImageLoadOptions& options = {});
  /// The texture for a successfully decoded image (on the main thread; the pixels move in). Null
  /// for a failed one. A packed image (ImageLoader::Pack) makes a texture that keeps no pixels:
  /// its source makes them when it is drawn.
  static Ref<Texture> MakeTexture(DecodedImage&& image, const ImageLoadOptions& options = {});
  /// The same from bytes in memory; null on failure with the reason in `error` (nothing logged).
  static Ref<Texture> Decode(std::span<const std::byte> bytes, int maxSize, const ImageLoadOptions& options = {},
                             std::string* error = nullptr);
};

}  // namespace vantrel
