// Fuzz target for the image loader: any bytes decoded as an image (PNG or JPEG, with the EXIF
// orientation read and applied), at full size and scaled down to a small square. A refused
// image is fine; a crash, a leak or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/assets/image_texture.h"
#include "engine/core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    vantrel::setLogToStderr(false);
    return true;
  }();
  (void)quiet;
  std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  (void)vantrel::jpegExifOrientation(bytes);
  (void)vantrel::pngExifOrientation(bytes);
  vantrel::ImageLoadOptions options;
  for (int maxSize : {0, 7}) {
    std::string error;
    vantrel::Ref<vantrel::Texture> texture = vantrel::ImageTexture::Decode(bytes, maxSize, options, &error);
    if (!texture.get() && error.empty()) __builtin_trap();  // a refusal always has a reason
  }
  return 0;
}
