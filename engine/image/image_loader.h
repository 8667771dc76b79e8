// The image loader: an image file in, RGBA pixels no larger than asked for out (assets makes
// textures of them: engine/assets/image_texture.h).
//
// JPEG is decoded through TurboJPEG with DCT-domain scaling: the decoder produces the smallest
// size its scaling factors allow that still covers the target, so a 12-megapixel photo is never
// decoded at full size; an area-averaging resize then reaches the target exactly. PNG is decoded
// through libpng. The EXIF orientation of a JPEG is applied, so a photo taken upright shows
// upright. Image dimensions are read and checked before any pixel is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vantrel {

/// An image file decoded and scaled, not yet a texture: what a worker thread hands back.
struct DecodedImage {
  std::vector<uint8_t> pixels;  // RGBA8, rows top to bottom
  int width = 0, height = 0;
  /// The file name (without its folder), the texture's name.
  std::string name;
  /// Empty on success; otherwise the log line that tells why the file could not be used.
  std::string error;
  bool ok() const { return error.empty(); }
};

class ImageLoader {
 public:
  /// Images that would decode to more pixels than this are refused before decoding.
  static constexpr int64_t kMaxDecodedPixels = int64_t{64} << 20;
  /// Image files larger than this are not read.
  static constexpr int64_t kMaxFileBytes = int64_t{256} << 20;

  /// Reads and decodes the image at `path`, scaled down so that neither side exceeds `maxSize`
  /// (keeping the aspect ratio; 0 or less: no limit). On failure (missing, unreadable, not a PNG
  /// or JPEG) `error` holds the log line that says why. Logs nothing: safe to call from any
  /// thread, several at once.
  static DecodedImage Read(const std::string& path, int maxSize);
  /// The same from bytes in memory; on failure `error` holds the reason alone. `name` stays
  /// empty.
  static DecodedImage Decode(std::span<const std::byte> bytes, int maxSize);
};

/// Width and height of a w x h image scaled down to fit a maxSize square, keeping the aspect
/// ratio (each side at least 1). Unchanged when it fits or maxSize <= 0.
std::pair<int, int> fitWithin(int w, int h, int maxSize);

/// Area-averaging downscale of RGBA8 pixels (rows top to bottom, no padding) from sw x sh to
/// dw x dh, which must not be larger than the source. Colour is averaged weighted by alpha.
void resizeRgba(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh);

/// EXIF orientation (1..8) of a JPEG, 1 when it has none or it cannot be read.
int jpegExifOrientation(std::span<const std::byte> bytes);

}  // namespace vantrel
