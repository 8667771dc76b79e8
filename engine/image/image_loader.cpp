#include "engine/image/image_loader.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "engine/core/log.h"
#include "engine/image/saliency.h"

namespace vantrel {

std::pair<int, int> fitWithin(int w, int h, int maxSize) {
  if (maxSize <= 0 || (w <= maxSize && h <= maxSize)) return {w, h};
  if (w >= h) return {maxSize, std::max(1, static_cast<int>(std::lround(static_cast<double>(h) * maxSize / w)))};
  return {std::max(1, static_cast<int>(std::lround(static_cast<double>(w) * maxSize / h))), maxSize};
}

namespace {

/// Where each source pixel of one axis lands: its first destination pixel and the part of it
/// that falls there; the rest falls in the next one.
struct Span {
  int to;
  float first, second;
};

std::vector<Span> spans(int src, int dst) {
  std::vector<Span> out(src);
  const double scale = static_cast<double>(src) / dst;
  for (int x = 0; x < src; ++x) {
    int to = std::min(dst - 1, static_cast<int>(x / scale));
    double boundary = (to + 1) * scale;
    if (x + 1 <= boundary || to == dst - 1) out[x] = {to, 1.0f, 0.0f};
    else out[x] = {to, static_cast<float>(boundary - x), static_cast<float>(x + 1 - boundary)};
  }
  return out;
}

template <bool kOpaque>
void resizeImpl(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh) {
  const auto sx = spans(sw, dw);
  const auto sy = spans(sh, dh);
  const float area = static_cast<float>(static_cast<double>(sw) / dw * (static_cast<double>(sh) / dh));
  // Premultiplied sums (r*a, g*a, b*a, a); opaque images skip the weighting.
  std::vector<float> row(static_cast<size_t>(dw) * 4 + 8), cur(row.size()), next(row.size());
  int curRow = 0;
  auto flush = [&](int y) {
    uint8_t* out = dst + static_cast<size_t>(y) * dw * 4;
    for (int x = 0; x < dw; ++x) {
      const float* a = &cur[static_cast<size_t>(x) * 4];
      if constexpr (kOpaque) {
        for (int c = 0; c < 3; ++c) out[x * 4 + c] = static_cast<uint8_t>(std::min(255.0f, a[c] / area + 0.5f));
        out[x * 4 + 3] = 255;
      } else {
        float alpha = a[3];
        for (int c = 0; c < 3; ++c)
          out[x * 4 + c] = alpha > 0 ? static_cast<uint8_t>(std::min(255.0f, a[c] / alpha + 0.5f)) : 0;
        out[x * 4 + 3] = static_cast<uint8_t>(std::min(255.0f, alpha / area + 0.5f));
      }
    }
  };
  for (int y = 0; y < sh; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    const uint8_t* in = src + static_cast<size_t>(y) * sw * 4;
    for (int x = 0; x < sw; ++x) {
      const Span s = sx[x];
      float px[4];
      if constexpr (kOpaque) {
        px[0] = in[x * 4];
        px[1] = in[x * 4 + 1];
        px[2] = in[x * 4 + 2];
      } else {
        const float a = in[x * 4 + 3];
        px[0] = in[x * 4] * a;
        px[1] = in[x * 4 + 1] * a;
        px[2] = in[x * 4 + 2] * a;
        px[3] = a;
      }
      float* r = &row[static_cast<size_t>(s.to) * 4];
      constexpr int n = kOpaque ? 3 : 4;
      for (int c = 0; c < n; ++c) r[c] += px[c] * s.first;
      if (s.second > 0)
        for (int c = 0; c < n; ++c) r[4 + c] += px[c] * s.second;
    }
    const Span v = sy[y];
    if (v.to != curRow) {
      flush(curRow);
      cur.swap(next);
      std::fill(next.begin(), next.end(), 0.0f);
      curRow = v.to;
    }
    for (size_t i = 0; i < static_cast<size_t>(dw) * 4; ++i) {
      cur[i] += row[i] * v.first;
      next[i] += row[i] * v.second;
    }
  }
  flush(curRow);
}

/// Turns w x h pixels by an EXIF orientation; returns the new size.
std::pair<int, int> orient(std::vector<uint8_t>& px, int w, int h, int orientation) {
  if (orientation < 2 || orientation > 8) return {w, h};
  const bool swap = orientation >= 5;
  const int dw = swap ? h : w, dh = swap ? w : h;
  std::vector<uint8_t> out(px.size());
  const auto* src = reinterpret_cast<const uint32_t*>(px.data());
  auto* dst = reinterpret_cast<uint32_t*>(out.data());
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;  // mirrored
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;                        // upside down
        case 4: sy = h - 1 - y; break;  // mirrored upside down
        case 5:
          sx = y;
          sy = x;
          break;  // transposed
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;  // turned right to show
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;  // transversed
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;  // turned left to show
      }
      dst[static_cast<size_t>(y) * dw + x] = src[static_cast<size_t>(sy) * w + sx];
    }
  px.swap(out);
  return {dw, dh};
}

bool isJpeg(std::span<const std::byte> b) {
  return b.size() >= 3 && b[0] == std::byte{0xFF} && b[1] == std::byte{0xD8} && b[2] == std::byte{0xFF};
}

bool isPng(std::span<const std::byte> b) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

/// Pixels written by a decoder: allocated without being zeroed, so pages the decoder never
/// reaches cost no memory.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  explicit PixelBuffer(size_t bytes) : data_(std::make_unique_for_overwrite<uint8_t[]>(bytes)), size_(bytes) {}
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  /// The pixels as a vector (a copy); the buffer is freed.
  std::vector<uint8_t> take() {
    std::vector<uint8_t> v(data_.get(), data_.get() + size_);
    data_.reset();
    size_ = 0;
    return v;
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

struct Decoded {
  PixelBuffer raw;              // as decoded
  std::vector<uint8_t> pixels;  // scaled and turned
  int width = 0, height = 0;
  bool opaque = true;
};

bool tooLarge(int64_t w, int64_t h, int64_t limit, std::string& error) {
  if (w <= 0 || h <= 0) {
    error = "image has no pixels";
    return true;
  }
  if (w * h > limit) {
    error = "image is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")";
    return true;
  }
  return false;
}

// Calls `f(marker, data)` for each marker segment of a JPEG before its image data, in order,
// until it returns true; stops at the first thing that is not a whole segment.
template <typename F>
void forEachJpegSegment(std::span<const std::byte> bytes, F f) {
  auto u8 = [&](size_t i) { return static_cast<unsigned>(bytes[i]); };
  size_t p = 2;
  while (p + 4 <= bytes.size()) {
    if (u8(p) != 0xFF) return;
    const unsigned marker = u8(p + 1);
    if (marker == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return;  // the image data starts
    const size_t len = (u8(p + 2) << 8) | u8(p + 3);
    if (len < 2 || p + 2 + len > bytes.size()) return;
    if (f(marker, bytes.subspan(p + 4, len - 2))) return;
    p += 2 + len;
  }
}

// CMYK JPEGs with an Adobe segment (APP14) hold their inks inverted, as the program that writes
// nearly all of them stores them; without one they hold them as they are.
bool adobeSegment(std::span<const std::byte> bytes) {
  bool adobe = false;
  forEachJpegSegment(bytes, [&](unsigned marker, std::span<const std::byte> data) {
    adobe = marker == 0xEE && data.size() >= 5 && std::memcmp(data.data(), "Adobe", 5) == 0;
    return adobe;
  });
  return adobe;
}

// Turns CMYK pixels into opaque RGBA in place, the ink of each channel darkened by the black.
void cmykToRgba(uint8_t* px, size_t pixels, bool inverted) {
  for (size_t i = 0; i < pixels; ++i, px += 4) {
    const unsigned k = inverted ? px[3] : 255u - px[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned paper = inverted ? px[c] : 255u - px[c];
      px[c] = static_cast<uint8_t>((paper * k + 127) / 255);
    }
    px[3] = 255;
  }
}

bool decodeJpeg(std::span<const std::byte> bytes, int maxSize, Decoded& out, std::string& error) {
  tjhandle tj = tjInitDecompress();
  if (!tj) {
    error = "cannot start the JPEG decoder";
    return false;
  }
  struct Closer {
    tjhandle h;
    ~Closer() { tjDestroy(h); }
  } closer{tj};
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, data, size, &w, &h, &subsamp, &colorspace) != 0) {
    error = std::string("not a readable JPEG: ") + tjGetErrorStr2(tj);
    return false;
  }
  // What the header claims is checked before anything is allocated: a small file can claim a
  // picture of 60000 x 60000 that would pass the limit of the scaled decode at 1/8.
  if (tooLarge(w, h, ImageLoader::kMaxSourcePixels, error)) return false;
  // Orientations 5..8 swap the sides, which does not change whether they fit a square.
  auto [tw, th] = fitWithin(w, h, maxSize);
  int n = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&n);
  int sw = w, sh = h;
  for (int i = 0; factors && i < n; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;
    int fw = TJSCALED(w, f), fh = TJSCALED(h, f);
    if (fw >= tw && fh >= th && static_cast<int64_t>(fw) * fh < static_cast<int64_t>(sw) * sh) {
      sw = fw;
      sh = fh;
    }
  }
  if (tooLarge(sw, sh, ImageLoader::kMaxDecodedPixels, error)) return false;
  // Not zeroed: a stream that ends early touches only the rows it decoded.
  out.raw = PixelBuffer(static_cast<size_t>(sw) * sh * 4);
  // Any warning (a truncated or damaged stream) counts as a failure: no half-grey photos. A CMYK
  // picture (print and stock photos) decodes as its inks, turned into colours here.
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  if (tjDecompress2(tj, data, size, out.raw.data(), sw, 0, sh, cmyk ? TJPF_CMYK : TJPF_RGBA, TJFLAG_STOPONWARNING) !=
      0) {
    error = std::string("cannot decode the JPEG: ") + tjGetErrorStr2(tj);
    return false;
  }
  if (cmyk) cmykToRgba(out.raw.data(), static_cast<size_t>(sw) * sh, adobeSegment(bytes));
  out.width = sw;
  out.height = sh;
  out.opaque = true;
  return true;
}

// Calls `f(type, data)` for each chunk of a PNG in order until it returns true or the chunks end
// (IEND, or a length that runs past the bytes). `bytes` starts with the PNG signature.
template <typename F>
void forEachPngChunk(std::span<const std::byte> bytes, F f) {
  auto rd32 = [&](size_t o) -> uint64_t {
    uint64_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned>(bytes[o + i]);
    return v;
  };
  // Chunks: length, type, data, CRC.
  size_t p = 8;
  while (p + 12 <= bytes.size()) {
    const uint64_t len = rd32(p);
    if (len > bytes.size() - p - 12) return;
    const auto* type = reinterpret_cast<const char*>(&bytes[p + 4]);
    if (std::memcmp(type, "IEND", 4) == 0 || f(type, bytes.subspan(p + 8, static_cast<size_t>(len)))) return;
    p += 12 + static_cast<size_t>(len);
  }
}

// Whether the PNG says how its values are encoded (gAMA, sRGB or iCCP before its image data).
bool statesColourSpace(std::span<const std::byte> bytes) {
  bool stated = false;
  forEachPngChunk(bytes, [&](const char* type, std::span<const std::byte>) {
    if (std::memcmp(type, "IDAT", 4) == 0) return true;
    stated =
        std::memcmp(type, "gAMA", 4) == 0 || std::memcmp(type, "sRGB", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0;
    return stated;
  });
  return stated;
}

// Reads a PNG into 8-bit RGBA at `out` (width x height x 4 bytes) with its values as stored: each
// 16-bit value kept to its nearest 8-bit one, nothing converted. Through libpng's full reader,
// row by row, so the picture is never held at 16 bits. On failure libpng's reason is in `message`,
// as the simplified reader leaves it.
bool readPngAsStored(std::span<const std::byte> bytes, png_uint_32 width, png_uint_32 height, uint8_t* out,
                     char (&message)[64]) {
  struct Source {
    const std::byte* data;
    size_t size, at;
  } source{bytes.data(), bytes.size(), 0};
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, message,
      [](png_structp p, png_const_charp why) {
        char* into = static_cast<char*>(png_get_error_ptr(p));
        std::snprintf(into, 64, "%s", why);
        png_longjmp(p, 1);
      },
      [](png_structp, png_const_charp) {});
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // Only plain values live from here to the end: a libpng error returns here through longjmp.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, [](png_structp p, png_bytep into, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    if (n > s->size - s->at) png_error(p, "the PNG ends early");
    std::memcpy(into, s->data + s->at, n);
    s->at += n;
  });
  png_read_info(png, info);
  png_set_scale_16(png);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height ||
      png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
    png_error(png, "unexpected layout");
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out + static_cast<size_t>(y) * width * 4, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Finishes a read begun on `bytes` into 8-bit RGBA at `out` (width x height x 4 bytes).
// libpng's simplified reader takes a 16-bit PNG that does not state its encoding to hold linear
// values and brightens it on the way to 8-bit sRGB, but such files hold sRGB values, as every
// viewer shows them: those are read with their values as stored.
bool finishPngRgba8(png_image& img, std::span<const std::byte> bytes, uint8_t* out) {
  if ((img.format & PNG_FORMAT_FLAG_LINEAR) && !statesColourSpace(bytes))
    return readPngAsStored(bytes, img.width, img.height, out, img.message);
  img.format = PNG_FORMAT_RGBA;
  return png_image_finish_read(&img, nullptr, out, 0, nullptr) != 0;
}

bool decodePng(std::span<const std::byte> bytes, Decoded& out, std::string& error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    error = std::string("not a readable PNG: ") + img.message;
    png_image_free(&img);
    return false;
  }
  // A PNG is decoded at full size: its header is held to the decoded limit.
  if (tooLarge(img.width, img.height, ImageLoader::kMaxDecodedPixels, error)) {
    png_image_free(&img);
    return false;
  }
  out.opaque = !(img.format & PNG_FORMAT_FLAG_ALPHA) && img.colormap_entries == 0;
  out.raw = PixelBuffer(static_cast<size_t>(img.width) * img.height * 4);
  if (!finishPngRgba8(img, bytes, out.raw.data())) {
    error = std::string("cannot decode the PNG: ") + img.message;
    png_image_free(&img);
    return false;
  }
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  if (!out.opaque) {
    out.opaque = true;
    for (size_t i = 3; i < out.raw.size() && out.opaque; i += 4) out.opaque = out.raw.data()[i] == 255;
  }
  png_image_free(&img);
  return true;
}

}  // namespace

void resizeRgba(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh) {
  bool opaque = true;
  for (size_t i = 3; i < static_cast<size_t>(sw) * sh * 4 && opaque; i += 4) opaque = src[i] == 255;
  if (opaque) resizeImpl<true>(src, sw, sh, dst, dw, dh);
  else resizeImpl<false>(src, sw, sh, dst, dw, dh);
}

int exifOrientation(std::span<const std::byte> tiff) {
  auto u8 = [&](size_t i) { return static_cast<unsigned>(tiff[i]); };
  if (tiff.size() < 8) return 1;
  const bool le = u8(0) == 'I' && u8(1) == 'I';
  if (!le && !(u8(0) == 'M' && u8(1) == 'M')) return 1;
  // Every read below is of bytes checked to lie inside the block.
  auto rd16 = [&](uint64_t o) -> unsigned { return le ? u8(o) | (u8(o + 1) << 8) : (u8(o) << 8) | u8(o + 1); };
  auto rd32 = [&](uint64_t o) -> uint64_t {
    return le ? rd16(o) | (uint64_t{rd16(o + 2)} << 16) : (uint64_t{rd16(o)} << 16) | rd16(o + 2);
  };
  if (rd16(2) != 42) return 1;
  const uint64_t ifd = rd32(4);
  if (ifd < 8 || ifd + 2 > tiff.size()) return 1;
  const unsigned count = rd16(ifd);
  // The whole entry table must lie inside the block, or none of it is trusted.
  if (ifd + 2 + uint64_t{count} * 12 > tiff.size()) return 1;
  for (unsigned i = 0; i < count; ++i) {
    const uint64_t e = ifd + 2 + uint64_t{i} * 12;
    if (rd16(e) != 0x0112) continue;
    // Orientation is a SHORT; some writers store a LONG. Either way one value fits the entry.
    const unsigned type = rd16(e + 2);
    const uint64_t n = rd32(e + 4);
    uint64_t v = 0;
    if (type == 3 && (n == 1 || n == 2)) v = rd16(e + 8);  // a second SHORT would sit beside it
    else if (type == 4 && n == 1) v = rd32(e + 8);
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
  }
  return 1;
}

int jpegExifOrientation(std::span<const std::byte> bytes) {
  if (!isJpeg(bytes)) return 1;
  int orientation = 1;
  forEachJpegSegment(bytes, [&](unsigned marker, std::span<const std::byte> data) {
    if (marker != 0xE1 || data.size() < 14 || std::memcmp(data.data(), "Exif\0\0", 6) != 0) return false;
    orientation = exifOrientation(data.subspan(6));
    return true;
  });
  return orientation;
}

int pngExifOrientation(std::span<const std::byte> bytes) {
  if (!isPng(bytes)) return 1;
  int orientation = 1;
  // eXIf belongs before the image data but is honoured after it.
  forEachPngChunk(bytes, [&](const char* type, std::span<const std::byte> data) {
    if (std::memcmp(type, "eXIf", 4) != 0) return false;
    // Some writers keep the JPEG segment's "Exif" prefix in front of the TIFF block.
    if (data.size() >= 6 && std::memcmp(data.data(), "Exif\0\0", 6) == 0) data = data.subspan(6);
    orientation = exifOrientation(data);
    return true;
  });
  return orientation;
}

namespace {

/// Decodes, scales and orients; false with the reason in `why`. Touches no shared state.
bool decodeScaled(std::span<const std::byte> bytes, int maxSize, Decoded& d, std::string& why) {
  bool ok = false;
  int orientation = 1;
  if (isJpeg(bytes)) {
    ok = decodeJpeg(bytes, maxSize, d, why);
    orientation = jpegExifOrientation(bytes);
  } else if (isPng(bytes)) {
    ok = decodePng(bytes, d, why);
    orientation = pngExifOrientation(bytes);
  } else {
    why = "not a PNG or JPEG image";
  }
  if (!ok) return false;
  auto [tw, th] = fitWithin(d.width, d.height, maxSize);
  if (tw != d.width || th != d.height) {
    d.pixels.resize(static_cast<size_t>(tw) * th * 4);
    if (d.opaque) resizeImpl<true>(d.raw.data(), d.width, d.height, d.pixels.data(), tw, th);
    else resizeImpl<false>(d.raw.data(), d.width, d.height, d.pixels.data(), tw, th);
    d.raw = {};
    d.width = tw;
    d.height = th;
  } else {
    d.pixels = d.raw.take();
  }
  auto [w, h] = orient(d.pixels, d.width, d.height, orientation);
  d.width = w;
  d.height = h;
  return true;
}

}  // namespace

DecodedImage ImageLoader::Decode(std::span<const std::byte> bytes, int maxSize) {
  DecodedImage out;
  Decoded d;
  if (!decodeScaled(bytes, maxSize, d, out.error)) return out;
  out.pixels = std::move(d.pixels);
  out.width = d.width;
  out.height = d.height;
  return out;
}

DecodedImage ImageLoader::Read(const std::string& path, int maxSize) {
  DecodedImage out;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    out.error = "ImageLoader: cannot open \"" + path + "\"";
    return out;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxFileBytes) {
    out.error = "ImageLoader: \"" + path + "\" is not a readable image file";
    return out;
  }
  std::vector<std::byte> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    out.error = "ImageLoader: cannot read \"" + path + "\"";
    return out;
  }
  std::string why;
  Decoded d;
  if (!decodeScaled(bytes, maxSize, d, why)) {
    out.error = "ImageLoader: \"" + path + "\": " + why;
    return out;
  }
  out.pixels = std::move(d.pixels);
  out.width = d.width;
  out.height = d.height;
  out.focus = estimateFocus(out.pixels.data(), out.width, out.height);
  auto slash = path.find_last_of('/');
  out.name = slash == std::string::npos ? path : path.substr(slash + 1);
  return out;
}

namespace {

/// A picture kept compressed: JPEG (opaque) or PNG bytes, unpacked on request or ahead of it.
class PackedImage : public PixelSource {
 public:
  PackedImage(std::vector<uint8_t> data, bool jpeg, int w, int h) : data_(std::move(data)), jpeg_(jpeg), w_(w), h_(h) {}

  std::vector<uint8_t> pixels() override {
    std::shared_future<std::vector<uint8_t>> pending;
    {
      std::lock_guard lock(mutex_);
      pending = std::move(pending_);
      pending_ = {};
    }
    return pending.valid() ? pending.get() : unpack();
  }

  void prefetch() override {
    std::lock_guard lock(mutex_);
    if (pending_.valid()) return;
    try {
      pending_ = std::async(std::launch::async, [this] { return unpack(); }).share();
    } catch (const std::system_error&) {
      // No thread to be had: pixels() unpacks in place.
    }
  }

  bool ready() override {
    std::lock_guard lock(mutex_);
    return pending_.valid() && pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  size_t bytes() const override { return data_.capacity(); }

 private:
  std::vector<uint8_t> unpack() const {
    std::vector<uint8_t> px(static_cast<size_t>(w_) * h_ * 4);
    if (jpeg_) {
      tjhandle tj = tjInitDecompress();
      if (!tj) return {};
      const int r =
          tjDecompress2(tj, data_.data(), static_cast<unsigned long>(data_.size()), px.data(), w_, 0, h_, TJPF_RGBA, 0);
      tjDestroy(tj);
      if (r != 0) return {};
      return px;
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data_.data(), data_.size())) return {};
    const bool ok = static_cast<int>(img.width) == w_ && static_cast<int>(img.height) == h_ &&
                    finishPngRgba8(img, std::as_bytes(std::span(data_)), px.data());
    png_image_free(&img);
    if (!ok) return {};
    return px;
  }

  const std::vector<uint8_t> data_;
  const bool jpeg_;
  const int w_, h_;
  std::mutex mutex_;
  // Last: destroyed first, which waits for an unpack still running on this object.
  std::shared_future<std::vector<uint8_t>> pending_;
};

}  // namespace

bool ImageLoader::Pack(DecodedImage& image) {
  if (!image.ok() || image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4)
    return false;
  bool opaque = true;
  for (size_t i = 3; i < image.pixels.size() && opaque; i += 4) opaque = image.pixels[i] == 255;
  std::vector<uint8_t> data;
  if (opaque) {
    tjhandle tj = tjInitCompress();
    if (!tj) return false;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int r = tjCompress2(tj, image.pixels.data(), image.width, 0, image.height, TJPF_RGBA, &out, &size, TJSAMP_444,
                              kPackQuality, TJFLAG_ACCURATEDCT);
    if (r == 0) data.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    if (r != 0) return false;
  } else {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(image.width);
    img.height = static_cast<png_uint_32>(image.height);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) return false;
    data.resize(size);
    if (!png_image_write_to_memory(&img, data.data(), &size, 0, image.pixels.data(), 0, nullptr)) return false;
    data.resize(size);
  }
  data.shrink_to_fit();
  image.packed = std::make_shared<PackedImage>(std::move(data), opaque, image.width, image.height);
  image.pixels.clear();
  image.pixels.shrink_to_fit();
  return true;
}

}  // namespace vantrel
