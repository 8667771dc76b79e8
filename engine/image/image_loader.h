// The image loader: an image file in, RGBA pixels no larger than asked for out (assets makes
// textures of them: engine/assets/image_texture.h).
//
// JPEG is decoded through TurboJPEG with DCT-domain scaling: the decoder produces the smallest
// size its scaling factors allow that still covers the target, so a 12-megapixel photo is never
// decoded at full size; an area-averaging resize then reaches the target exactly. PNG is decoded
// through libpng. The EXIF orientation of a JPEG or a PNG is applied, so a photo taken
// upright shows upright. Image dimensions are read and checked before any pixel is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/image/pixel_source.h"

namespace vantrel {

/// An image file decoded and scaled, not yet a texture: what a worker thread hands back.
struct DecodedImage {
  std::vector<uint8_t> pixels;  // RGBA8, rows top to bottom
  int width = 0, height = 0;
  /// The file name (without its folder), the texture's name.
  std::string name;
  /// Empty on success; otherwise the log line that tells why the file could not be used.
  std::string error;
  /// Set by ImageLoader::Pack: the pixels, compressed, in place of `pixels`.
  std::shared_ptr<PixelSource> packed;
  /// Where the picture's subject is (Texture::focus).
  Vector2 focus{0.5f, 0.5f};
  bool ok() const { return error.empty(); }
};

class ImageLoader {
 public:
  /// Images whose header claims more pixels than this (16384 x 16384) are refused from the
  /// header, before anything is allocated, however small they would be decoded.
  static constexpr int64_t kMaxSourcePixels = int64_t{1} << 28;
  /// Images that would decode to more pixels than this (a JPEG at its DCT-scaled size, a PNG at
  /// full size) are refused before decoding.
  static constexpr int64_t kMaxDecodedPixels = int64_t{64} << 20;
  /// Image files larger than this are not read.
  static constexpr int64_t kMaxFileBytes = int64_t{256} << 20;

  /// Reads and decodes the image at `path`, scaled down so that neither side exceeds `maxSize`
  /// (keeping the aspect ratio; 0 or less: no limit), and estimates where its subject is
  /// (estimateFocus, on the scaled pixels). On failure (missing, unreadable, not a PNG or JPEG)
  /// `error` holds the log line that says why. Logs nothing: safe to call from any thread,
  /// several at once.
  static DecodedImage Read(const std::string& path, int maxSize);
  /// The same from bytes in memory, without the subject's estimate; on failure `error` holds the
  /// reason alone. `name` stays empty.
  static DecodedImage Decode(std::span<const std::byte> bytes, int maxSize);
  /// Compresses a decoded image's pixels into a pixel source and frees them: an opaque picture
  /// as a JPEG of quality kPackQuality without chroma subsampling (about a tenth of its pixels'
  /// size), one with transparency as a PNG. Unpacking gives the same pixels every time. Safe on
  /// any thread; false (the image unchanged) when the encoder fails.
  static bool Pack(DecodedImage& image);
  static constexpr int kPackQuality = 92;
};

/// Width and height of a w x h image scaled down to fit a maxSize square, keeping the aspect
/// ratio (each side at least 1). Unchanged when it fits or maxSize <= 0.
std::pair<int, int> fitWithin(int w, int h, int maxSize);

/// Area-averaging downscale of RGBA8 pixels (rows top to bottom, no padding) from sw x sh to
/// dw x dh, which must not be larger than the source. Colour is averaged weighted by alpha.
void resizeRgba(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh);

/// The orientation (1..8) in a TIFF-structured EXIF block (from its byte-order mark "II" or "MM"
/// on): the Orientation tag of the first IFD, stored as a SHORT or a LONG, in either byte order.
/// 1 when there is none or the block does not hold together (every offset is checked against
/// the block).
int exifOrientation(std::span<const std::byte> tiff);
/// EXIF orientation (1..8) of a JPEG (its APP1 "Exif" segment), 1 when it has none or it cannot be read.
int jpegExifOrientation(std::span<const std::byte> bytes);
/// EXIF orientation (1..8) of a PNG (its eXIf chunk), 1 when it has none or it cannot be read.
int pngExifOrientation(std::span<const std::byte> bytes);

}  // namespace vantrel
