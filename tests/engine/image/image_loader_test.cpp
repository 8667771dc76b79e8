// The image loader: size cap with the aspect kept, EXIF orientation, PNG alpha, and files that
// are not images.
#include <gtest/gtest.h>

#include <png.h>
#include <turbojpeg.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/assets/image_texture.h"
#include "engine/core/log.h"
#include "engine/image/image_loader.h"

namespace vantrel::test {
namespace {

using Pixels = std::vector<uint8_t>;

// Encodes packed RGBA rows in memory. The result is copied into a vector so that TurboJPEG's own
// buffer can be freed here. Chroma is subsampled 4:2:0, so colours near an edge smear and callers
// compare them loosely.
std::vector<std::byte> encodeJpeg(const Pixels& rgba, int w, int h, int quality = 90) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, rgba.data(), w, 0, h, TJPF_RGBA, &out, &size, TJSAMP_420, quality, 0), 0);
  std::vector<std::byte> bytes(reinterpret_cast<std::byte*>(out), reinterpret_cast<std::byte*>(out) + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

/// A TIFF block whose first IFD holds the orientation tag with `type` (3 SHORT, 4 LONG) and
/// `value`, after a dummy entry, in either byte order.
std::vector<uint8_t> exifBlock(unsigned value, bool bigEndian, unsigned type = 3) {
  // The eight-byte header is the byte-order mark, the number 42 and the offset of the first IFD,
  // which is 8: directly after the header. The finished block is 38 bytes: 8 of header, 2 of entry
  // count, two entries of 12, and 4 for the next offset.
  std::vector<uint8_t> tiff =
      bigEndian ? std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8} : std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](unsigned v) {
    if (bigEndian) tiff.insert(tiff.end(), {uint8_t(v >> 8), uint8_t(v)});
    else tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  // The halves are swapped as well as the bytes in them: 0x00010006 becomes 00 01 00 06 in
  // big-endian order and 06 00 01 00 in little-endian.
  auto put32 = [&](uint32_t v) {
    if (bigEndian) put16(v >> 16), put16(v & 0xFFFF);
    else put16(v & 0xFFFF), put16(v >> 16);
  };
  put16(2);                                              // two entries
  // Four bytes of text fit in the entry's value field, so no offset is needed. With this entry
  // first, a reader has to step over 12 bytes to reach the orientation.
  put16(0x010F), put16(2), put32(4), put32(0x00414141);  // Make: "AAA"
  put16(0x0112), put16(type), put32(1);
  // The value field is four bytes wide whatever the type. A SHORT takes the first two and the rest
  // is padding, so any type but 4 keeps only the low 16 bits of the value.
  if (type == 4) put32(value);
  else put16(value), put16(0);
  put32(0);  // no next IFD
  return tiff;
}

std::vector<std::byte> bytesOf(const std::vector<uint8_t>& v) {
  return {reinterpret_cast<const std::byte*>(v.data()), reinterpret_cast<const std::byte*>(v.data()) + v.size()};
}

/// Inserts an APP1 "Exif" segment holding `tiff` right after the JPEG's start marker.
std::vector<std::byte> withExif(std::vector<std::byte> jpeg, const std::vector<uint8_t>& tiff) {
  // The marker, two length bytes filled in below, and the six-byte Exif identifier that precedes
  // the TIFF data.
  std::vector<uint8_t> seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  // A JPEG segment's length counts its own two bytes but not the marker. For a 38-byte block the
  // segment is 48 bytes and the length 46.
  const size_t len = seg.size() - 2;
  seg[2] = static_cast<uint8_t>(len >> 8);
  seg[3] = static_cast<uint8_t>(len);
  const auto b = bytesOf(seg);
  // The start marker takes two bytes, so the new segment becomes the first one after it.
  jpeg.insert(jpeg.begin() + 2, b.begin(), b.end());
  return jpeg;
}

// Shorthand for the usual case, with the orientation stored as a SHORT.
std::vector<std::byte> withOrientation(std::vector<std::byte> jpeg, int orientation, bool bigEndian) {
  return withExif(std::move(jpeg), exifBlock(static_cast<unsigned>(orientation), bigEndian));
}

// Writes under the build directory, replacing a file left by an earlier run. The temporary stream
// closes at the end of its statement, so the bytes are on disk before the path is returned.
std::string writeFile(const std::string& name, const std::vector<std::byte>& bytes) {
  std::string dir = std::string(VANTREL_BINARY_DIR) + "/test-tmp/media";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

/// White w x h with a red block in the top-left corner.
Pixels markedImage(int w, int h) {
  // Everything starts as opaque white, so clearing green and blue is enough to make the block red.
  // The block is a quarter of each side: 20 x 10 pixels in an 80 x 40 picture.
  Pixels px(static_cast<size_t>(w) * h * 4, 255);
  for (int y = 0; y < h / 4; ++y)
    for (int x = 0; x < w / 4; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[1] = p[2] = 0;
    }
  return px;
}

// The margins are wide because JPEG shifts colours a little. White has full red too, so it is the
// green and blue limits that tell it from the mark.
bool redAt(const Texture& t, int x, int y) {
  Color c = t.GetPixel(x, y);
  return c.r > 0.8f && c.g < 0.3f && c.b < 0.3f;
}

TEST(ImageLoader, LargeJpegReachesTheCapKeepingTheAspect) {
  // Scaled from 4000 to 1080 the height becomes 3000 * 1080 / 4000 = 810, and the red block ends
  // at column 270. That is why column 10 must be red below and column 300 must not.
  const auto jpeg = encodeJpeg(markedImage(4000, 3000), 4000, 3000, 80);
  auto path = writeFile("large.jpg", jpeg);
  ImageLoadOptions options;
  options.readable = false;
  options.mipmaps = true;
  auto t = ImageTexture::Load(path, 1080, options);
  ASSERT_TRUE(t.get());
  EXPECT_EQ(t->width, 1080);
  EXPECT_EQ(t->height, 810);
  EXPECT_EQ(t->pixels.size(), 1080u * 810 * 4);
  EXPECT_FALSE(t->readable);
  EXPECT_TRUE(t->mipmaps);
  EXPECT_EQ(t->name, "large.jpg");
  EXPECT_TRUE(redAt(*t, 10, 10));
  EXPECT_FALSE(redAt(*t, 300, 10));

  // The cap applies to the longer side, here the height: 600 * 1080 / 1500 = 432.
  auto portrait = ImageTexture::Decode(encodeJpeg(markedImage(600, 1500), 600, 1500), 1080);
  ASSERT_TRUE(portrait.get());
  EXPECT_EQ(portrait->width, 432);
  EXPECT_EQ(portrait->height, 1080);
  auto small = ImageTexture::Decode(encodeJpeg(markedImage(64, 48), 64, 48), 1080);
  ASSERT_TRUE(small.get());
  EXPECT_EQ(small->width, 64) << "small images are not enlarged";
}

TEST(ImageLoader, ExifOrientationShowsThePhotoUpright) {
  // Stored 80 x 40 with the mark at the stored top-left; where the mark shows after turning.
  struct Case {
    int orientation;
    int width, height;
    int markX, markY;
  };
  // The block is 20 x 10 in the stored picture. Orientation 6 turns it a quarter clockwise, so
  // stored pixel (2, 2) shows at column 39 - 2 = 37, row 2. Orientation 3 turns it half way round,
  // to (79 - 2, 39 - 2).
  const Case cases[] = {
      {1, 80, 40, 2, 2},
      {3, 80, 40, 77, 37},
      {6, 40, 80, 37, 2},
      {8, 40, 80, 2, 77},
  };
  const auto plain = encodeJpeg(markedImage(80, 40), 80, 40, 95);
  for (bool bigEndian : {false, true})
    for (const auto& c : cases) {
      // The tag is checked twice: first as the parser reads it, then through a full decode, so a
      // failure shows whether reading or turning went wrong.
      const auto jpeg = withOrientation(plain, c.orientation, bigEndian);
      EXPECT_EQ(jpegExifOrientation(jpeg), c.orientation);
      auto t = ImageTexture::Decode(jpeg, 1080);
      ASSERT_TRUE(t.get()) << c.orientation;
      EXPECT_EQ(t->width, c.width) << c.orientation;
      EXPECT_EQ(t->height, c.height) << c.orientation;
      EXPECT_TRUE(redAt(*t, c.markX, c.markY)) << "orientation " << c.orientation;
    }
}

// The CRC-32 that PNG chunks carry, computed bit by bit. The fixtures that add or alter a chunk
// need it, since a wrong checksum would make a decoder reject the chunk for that reason instead of
// the one under test.
uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is applied
    // only when the bit shifted out is set.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

std::vector<std::byte> encodePng(const Pixels& rgba, int w, int h) {
  png_image img;
  // libpng's simplified API requires the structure to be zeroed, with the version set, before its
  // first use.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer the call only reports the size needed; the second call writes. The stride of 0
  // means packed rows.
  EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::vector<std::byte> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr));
  // The second call stores the number of bytes it wrote in size, so the vector ends exactly where
  // the PNG does.
  out.resize(size);
  return out;
}

/// Inserts a chunk of `type` with `data` into a PNG: after its header chunk, or before IEND.
std::vector<std::byte> withChunk(std::vector<std::byte> png, const char* type, const std::vector<uint8_t>& data,
                                 bool atEnd = false) {
  // A chunk's length is big-endian and counts the data alone, not the type or the checksum: a
  // 38-byte block gives 0, 0, 0, 38.
  std::vector<uint8_t> chunk = {uint8_t(data.size() >> 24), uint8_t(data.size() >> 16), uint8_t(data.size() >> 8),
                                uint8_t(data.size())};
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The checksum covers the type and the data but not the length, hence the four bytes skipped.
  const uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4);
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
  // The signature is 8 bytes, so the early position is byte 33, the first place a chunk may follow
  // IHDR. It lies before the image data, where colour chunks have to be.
  const size_t at = atEnd ? png.size() - 12 : 8 + 25;  // IEND is the last 12 bytes; IHDR is 25
  const auto b = bytesOf(chunk);
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), b.begin(), b.end());
  return png;
}

TEST(ImageLoader, ExifOrientationInEveryForm) {
  const auto jpeg = encodeJpeg(markedImage(80, 40), 80, 40, 95);
  const auto png = encodePng(markedImage(80, 40), 80, 40);
  auto prefixed = [](std::vector<uint8_t> tiff) {
    tiff.insert(tiff.begin(), {'E', 'x', 'i', 'f', 0, 0});
    return tiff;
  };
  // Blocks that do not hold together: each offset points past the end of the block.
  std::vector<uint8_t> ifdPastEnd = exifBlock(6, false);
  // Byte 4 is the low byte of the little-endian IFD offset, so the offset goes from 8 to 200 in a
  // block of 38 bytes.
  ifdPastEnd[4] = 200;
  std::vector<uint8_t> entriesPastEnd = exifBlock(6, true);
  // In big-endian order the low byte of the entry count, which sits at bytes 8 and 9, is the
  // second one.
  entriesPastEnd[9] = 40;  // forty entries in a block that holds two
  std::vector<uint8_t> notTiff = exifBlock(6, false);
  notTiff[2] = 43;
  std::vector<uint8_t> cut = exifBlock(6, false);
  // The orientation entry starts at byte 22 and its value at byte 30. Cutting 38 bytes to 30
  // leaves its tag, type and count but takes the value.
  cut.resize(cut.size() - 8);  // the orientation entry lost its value

  struct Case {
    const char* name;
    std::vector<std::byte> file;
    int orientation;  // what is read
  };
  // Whatever cannot be read as 1 to 8 counts as 1, upright, and the picture must still decode. The
  // value 0x10006 guards against truncation: its low 16 bits alone would read as a valid 6.
  const Case cases[] = {
      {"JPEG, SHORT, little-endian", withExif(jpeg, exifBlock(6, false, 3)), 6},
      {"JPEG, SHORT, big-endian", withExif(jpeg, exifBlock(8, true, 3)), 8},
      {"JPEG, LONG, little-endian", withExif(jpeg, exifBlock(6, false, 4)), 6},
      {"JPEG, LONG, big-endian", withExif(jpeg, exifBlock(3, true, 4)), 3},
      {"JPEG, value out of range", withExif(jpeg, exifBlock(9, false, 4)), 1},
      {"JPEG, LONG too large for a SHORT", withExif(jpeg, exifBlock(0x10006, false, 4)), 1},
      {"JPEG, another type (RATIONAL)", withExif(jpeg, exifBlock(6, true, 5)), 1},
      {"JPEG, IFD offset past the segment", withExif(jpeg, ifdPastEnd), 1},
      {"JPEG, entries past the segment", withExif(jpeg, entriesPastEnd), 1},
      {"JPEG, not a TIFF block", withExif(jpeg, notTiff), 1},
      {"JPEG, entry cut short", withExif(jpeg, cut), 1},
      {"JPEG, none", jpeg, 1},
      {"PNG eXIf, SHORT, big-endian", withChunk(png, "eXIf", exifBlock(6, true, 3)), 6},
      {"PNG eXIf, LONG, little-endian", withChunk(png, "eXIf", exifBlock(8, false, 4)), 8},
      {"PNG eXIf with an Exif prefix", withChunk(png, "eXIf", prefixed(exifBlock(3, false, 3))), 3},
      {"PNG eXIf after the image data", withChunk(png, "eXIf", exifBlock(6, false, 4), true), 6},
      {"PNG eXIf, IFD offset past the chunk", withChunk(png, "eXIf", ifdPastEnd), 1},
      {"PNG, none", png, 1},
  };
  // Where the top-left mark of the stored 80 x 40 picture shows once turned.
  auto expectUpright = [](const Texture& t, int orientation, const std::string& name) {
    // Orientations 5 to 8 include a quarter turn, which exchanges width and height.
    const bool swap = orientation >= 5;
    EXPECT_EQ(t.width, swap ? 40 : 80) << name;
    EXPECT_EQ(t.height, swap ? 80 : 40) << name;
    const int x = orientation == 3 ? 77 : orientation == 6 ? 37 : 2;
    // Orientation 8 puts the mark at the bottom of an 80-row picture, row 77. Orientation 3 leaves
    // 40 rows, so the same distance from the bottom is 77 - 40 = 37. The formulas cover only the
    // orientations in the table: 1, 3, 6 and 8.
    const int y = orientation == 3 || orientation == 8 ? 77 - (swap ? 0 : 40) : 2;
    EXPECT_TRUE(redAt(t, x, y)) << name << ": the mark is at " << x << ", " << y;
  };
  for (const Case& c : cases) {
    // A PNG's second byte is the P of its signature, where a JPEG has the second half of its start
    // marker.
    const bool isPng = c.file[1] == std::byte{'P'};
    EXPECT_EQ(isPng ? pngExifOrientation(c.file) : jpegExifOrientation(c.file), c.orientation) << c.name;
    auto t = ImageTexture::Decode(c.file, 1080);
    ASSERT_TRUE(t.get()) << c.name;
    expectUpright(*t, c.orientation, c.name);
  }
}

/// A 16-bit PNG as photo editors write one, through libpng's own writer, with no chunk that states
/// its encoding: RGB, or RGBA when `alpha`; `values` holds 3 or 4 channels a pixel.
std::vector<std::byte> encodePng16(const std::vector<uint16_t>& values, int w, int h, bool alpha) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::byte> out;
  // libpng reports an error in the calls below by jumping back to this point, so the jump target
  // must be set before them. The caller then gets an empty vector and a recorded failure.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng could not write the test PNG";
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // The vector's address is handed to libpng as its I/O pointer, and the callback appends each
  // piece to it. The vector must therefore outlive the write structure.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<std::byte>*>(png_get_io_ptr(p));
        o->insert(o->end(), reinterpret_cast<std::byte*>(data), reinterpret_cast<std::byte*>(data) + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 16,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t channels = alpha ? 4 : 3;
  // One row holds two bytes for each channel of each pixel; the buffer is reused for every row.
  std::vector<uint8_t> row(static_cast<size_t>(w) * channels * 2);
  for (int y = 0; y < h; ++y) {
    for (size_t i = 0; i < row.size() / 2; ++i) {
      const uint16_t v = values[static_cast<size_t>(y) * w * channels + i];
      row[2 * i] = static_cast<uint8_t>(v >> 8), row[2 * i + 1] = static_cast<uint8_t>(v);  // big-endian
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A 16-bit PNG shows the colours it holds, as 8-bit ones do: libpng's simplified reader would take
// one that does not state its encoding for linear light and show it washed out. An encoding the
// file states is still honoured.
TEST(ImageLoader, SixteenBitPngsShowTheColoursTheyHold) {
  const int w = 64, h = 4;
  std::vector<uint16_t> rgb, rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Multiplying by 257 widens an 8-bit level to 16 bits by repeating its byte. At x = 10 the
      // level 40 becomes 10280, or 0x2828, and half of that is 0x1414, level 20, which is the x *
      // 2 expected of green.
      const uint16_t v = static_cast<uint16_t>(x * 4 * 257), b = static_cast<uint16_t>((255 - x * 4) * 257);
      rgb.insert(rgb.end(), {v, uint16_t(v / 2), b});
      rgba.insert(rgba.end(), {v, uint16_t(v / 2), b, uint16_t(128 * 257)});
    }
  auto expectPixels = [&](const std::vector<std::byte>& file, int tolerance, const char* what) {
    SCOPED_TRACE(what);
    // A maximum size of 0 means no cap, so columns can be compared one to one with the values
    // written.
    auto t = ImageTexture::Decode(file, 0);
    ASSERT_TRUE(t.get());
    ASSERT_EQ(t->width, w);
    for (int x = 0; x < w; x += 7) {
      const Color c = t->GetPixel(x, 1);
      EXPECT_NEAR(c.r * 255, x * 4, tolerance) << "x " << x;
      EXPECT_NEAR(c.g * 255, x * 2, tolerance) << "x " << x;
      EXPECT_NEAR(c.b * 255, 255 - x * 4, tolerance) << "x " << x;
    }
  };
  const std::vector<std::byte> plain = encodePng16(rgb, w, h, false);
  expectPixels(plain, 1, "RGB, no encoding stated");
  expectPixels(withChunk(plain, "sRGB", {0}), 1, "RGB, sRGB stated");
  {
    SCOPED_TRACE("RGBA, half transparent");
    // Colour must come back unmultiplied by alpha: at x = 63 red is expected near 252, not near
    // the 126 that half transparency would leave.
    auto t = ImageTexture::Decode(encodePng16(rgba, w, h, true), 0);
    ASSERT_TRUE(t.get());
    for (int x = 0; x < w; x += 7) {
      const Color c = t->GetPixel(x, 1);
      EXPECT_NEAR(c.a * 255, 128, 1);
      EXPECT_NEAR(c.r * 255, x * 4, 2) << "x " << x;
      EXPECT_NEAR(c.b * 255, 255 - x * 4, 2) << "x " << x;
    }
  }
  // Stated as linear light (gAMA 1.0): drawn brighter in sRGB, as it says.
  auto linear = ImageTexture::Decode(withChunk(plain, "gAMA", {0, 1, 0x86, 0xA0}), 0);
  ASSERT_TRUE(linear.get());
  // Column 32 stores level 128. Read as linear light, about 0.5, it becomes roughly 188 in sRGB,
  // well above the bound of 168; if the chunk were ignored it would stay at 128.
  EXPECT_GT(linear->GetPixel(32, 1).r * 255, 128 + 40);
}

// A CMYK JPEG, as print and stock photos come, shows its colours. Its Adobe segment (which
// libjpeg-turbo writes too) says the inks are stored inverted: a channel holds the paper left, so
// with no black a pixel's C, M and Y hold its R, G and B.
TEST(ImageLoader, CmykJpegsShowTheirColours) {
  const int w = 96, h = 64;
  Pixels inks(static_cast<size_t>(w) * h * 4);
  // Red rises from 0 to 255 across the columns, green does so down the rows, and blue runs against
  // red, so swapped or inverted channels show up as large differences.
  auto colour = [](int x, int y) { return std::array<int, 3>{x * 255 / 95, y * 255 / 63, 255 - x * 255 / 95}; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &inks[(static_cast<size_t>(y) * w + x) * 4];
      const auto c = colour(x, y);
      p[0] = static_cast<uint8_t>(c[0]), p[1] = static_cast<uint8_t>(c[1]), p[2] = static_cast<uint8_t>(c[2]);
      p[3] = x < w / 2 ? 255 : 128;  // no black on the left, half black on the right
    }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Chroma is kept at full resolution. The black step at column 48 also falls on an 8-pixel block
  // boundary, so neither smears across it and column 48 itself can be sampled.
  ASSERT_EQ(tjCompress2(tj, inks.data(), w, 0, h, TJPF_CMYK, &out, &size, TJSAMP_444, 95, 0), 0);
  const std::vector<std::byte> file(reinterpret_cast<std::byte*>(out), reinterpret_cast<std::byte*>(out) + size);
  tjFree(out);
  tjDestroy(tj);
  auto t = ImageTexture::Decode(file, 0);
  ASSERT_TRUE(t.get());
  ASSERT_EQ(t->width, w);
  for (int y = 8; y < h; y += 16)
    for (int x = 4; x < w; x += 11) {
      const Color c = t->GetPixel(x, y);
      const auto want = colour(x, y);
      // The black channel also holds the paper left, so it scales the other three. At x = 59 red
      // is 158 before black and about 79 after it.
      const float k = x < w / 2 ? 1.0f : 128 / 255.0f;
      EXPECT_NEAR(c.r * 255, want[0] * k, 8) << x << ", " << y;
      EXPECT_NEAR(c.g * 255, want[1] * k, 8) << x << ", " << y;
      EXPECT_NEAR(c.b * 255, want[2] * k, 8) << x << ", " << y;
      EXPECT_EQ(c.a, 1.0f);
    }
}

TEST(ImageLoader, PngKeepsAlphaAndScalesWithoutDarkFringes) {
  // Left half transparent black, right half opaque green.
  const int w = 200, h = 100;
  // Zero in every channel is transparent black. Its colour must not leak into the green half when
  // the picture is scaled down.
  Pixels px(static_cast<size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[1] = 255;
      p[3] = 255;
    }
  auto t = ImageTexture::Decode(encodePng(px, w, h), 0);
  ASSERT_TRUE(t.get());
  EXPECT_EQ(t->width, w);
  EXPECT_EQ(t->GetPixel(10, 10).a, 0);
  EXPECT_EQ(t->GetPixel(150, 10), (Color{0, 1, 0, 1}));

  auto scaled = ImageTexture::Decode(encodePng(px, w, h), 30);  // 30 x 15: a column straddles the edge
  ASSERT_TRUE(scaled.get());
  EXPECT_EQ(scaled->width, 30);
  EXPECT_EQ(scaled->height, 15);
  for (int x = 0; x < 30; ++x) {
    Color c = scaled->GetPixel(x, 7);
    // Almost clear pixels are passed over, because their colour hardly shows. For the rest, a
    // plain average of green and transparent black would give a green of 0.5, while weighting by
    // alpha keeps it at 1 and lowers only the alpha.
    if (c.a > 0.05f) {
      EXPECT_GT(c.g, 0.95f) << "colour is averaged by alpha, x " << x;
    }
  }
}

TEST(ImageLoader, WhatIsNotAWholeImageGivesNothing) {
  LogCapture log;
  auto jpeg = encodeJpeg(markedImage(400, 300), 400, 300);
  std::vector<std::byte> truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  const std::string textContent = "just some text, not an image\n";
  std::vector<std::byte> text(reinterpret_cast<const std::byte*>(textContent.data()),
                              reinterpret_cast<const std::byte*>(textContent.data()) + textContent.size());
  auto png = encodePng(Pixels(16 * 16 * 4, 255), 16, 16);
  // This removes the 12 bytes of IEND and the 8 before them, so the image data itself is damaged
  // and not just its end marker.
  std::vector<std::byte> pngCut(png.begin(), png.begin() + png.size() - 20);
  // A PNG header claiming 100000 x 100000: refused from the header, before any pixel.
  auto huge = png;
  const uint8_t dims[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
  // Width and height start at byte 16, after the signature, the chunk length and the chunk type.
  // Each is 0x000186A0, which is 100000.
  std::memcpy(&huge[16], dims, 8);
  // The checksum has to match the altered header, or the file would be refused as damaged before
  // its size mattered. It covers 4 bytes of type and 13 of data, and is stored at byte 29.
  const uint32_t crc = crc32(reinterpret_cast<const uint8_t*>(&huge[12]), 17);  // "IHDR" and its data
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::byte>(crc >> (24 - 8 * i));

  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
  };
  const Case cases[] = {
      {"truncated.jpg", truncated}, {"text.jpg", text}, {"cut.png", pngCut}, {"huge.png", huge}, {"empty.png", {}}};
  for (const auto& c : cases) {
    auto path = writeFile(c.name, c.bytes);
    // Each failure gives a null texture and a log line naming the file, so a bad photo can be
    // found from the log.
    EXPECT_FALSE(ImageTexture::Load(path, 1080).get()) << c.name;
    EXPECT_TRUE(log.contains("ImageLoader: \"" + path + "\"")) << c.name;
  }
  EXPECT_TRUE(log.contains("huge.png\": image is too large (100000 x 100000)"));
  EXPECT_FALSE(ImageTexture::Load(std::string(VANTREL_BINARY_DIR) + "/no-such-image.jpg", 1080).get());
  EXPECT_TRUE(log.contains("ImageLoader: cannot open"));
}

TEST(ImageLoader, PackedPhotosKeepLittleAndUnpackTheSameEveryTime) {
  // A photo-like picture: gradients and a hard-edged mark; and one with transparency.
  const int w = 640, h = 480;
  // The loop below starts at column w / 4, so the left quarter keeps the red mark and the white
  // under it. The mark's edge is the hard case for lossy packing.
  Pixels photo = markedImage(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = w / 4; x < w; ++x) {
      uint8_t* p = &photo[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / w), p[1] = static_cast<uint8_t>(y * 255 / h), p[2] = 90;
    }
  Pixels clear = photo;
  // Index 3 is the first pixel's alpha and 16 bytes are four pixels, so every fourth pixel becomes
  // mostly transparent.
  for (size_t i = 3; i < clear.size(); i += 16) clear[i] = 40;
  for (const Pixels* px : {&photo, &clear}) {
    const bool opaque = px == &photo;
    DecodedImage image;
    image.pixels = *px;
    image.width = w;
    image.height = h;
    image.name = "p.jpg";
    // Packing replaces the pixels with a compressed form in the same image, which is why the pixel
    // vector must be empty afterwards.
    ASSERT_TRUE(ImageLoader::Pack(image));
    ASSERT_TRUE(image.packed);
    EXPECT_TRUE(image.pixels.empty());
    // The raw picture is 640 * 480 * 4 = 1228800 bytes, so the packed one must stay under 153600.
    // Only the opaque picture has this bound.
    if (opaque) EXPECT_LT(image.packed->bytes(), px->size() / 8) << "kept compressed";
    ImageLoadOptions options;
    options.readable = false;
    // The image is moved from here, so everything checked on it has to be checked above.
    auto t = ImageTexture::MakeTexture(std::move(image), options);
    ASSERT_TRUE(t.get());
    EXPECT_EQ(t->width, w);
    EXPECT_TRUE(t->pixels.empty()) << "no pixels until drawn";
    // Pixels are unpacked on request: once without a prefetch and once after one. Both paths must
    // give identical bytes, or a picture could change between two draws.
    const auto first = t->source->pixels();
    t->source->prefetch();
    const auto second = t->source->pixels();
    EXPECT_EQ(first, second) << "the same pixels, prefetched or not";
    ASSERT_EQ(first.size(), px->size());
    if (!opaque) {
      EXPECT_EQ(first, *px) << "transparency is kept losslessly";
      continue;
    }
    int worst = 0;
    // The largest difference over all bytes, alpha included. An average would hide a few bad
    // pixels around the mark.
    for (size_t i = 0; i < first.size(); ++i) worst = std::max(worst, std::abs(int(first[i]) - int((*px)[i])));
    EXPECT_LE(worst, 40) << "near the original even at the mark's hard edge";
    // redAt samples a Texture, so the unpacked bytes are put in one.
    Texture back(w, h);
    back.pixels = first;
    EXPECT_TRUE(redAt(back, 10, 10));
  }
}

/// A small JPEG whose frame header claims w x h: a decompression bomb.
std::vector<std::byte> claimingJpeg(int w, int h) {
  auto jpeg = encodeJpeg(markedImage(64, 64), 64, 64);
  // The search starts after the two-byte start marker, and its bound keeps the last byte patched,
  // i + 8, inside the file.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == std::byte{0xFF} && jpeg[i + 1] == std::byte{0xC0}) {
      // After the FF C0 marker come two bytes of length and one of precision, then the height and
      // only then the width, both big-endian. 60000 is 0xEA60, stored as EA 60; a side cannot
      // exceed 65535.
      jpeg[i + 5] = static_cast<std::byte>(h >> 8);
      jpeg[i + 6] = static_cast<std::byte>(h);
      jpeg[i + 7] = static_cast<std::byte>(w >> 8);
      jpeg[i + 8] = static_cast<std::byte>(w);
      return jpeg;
    }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

TEST(ImageLoader, HeadersClaimingTooManyPixelsAreRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    std::vector<std::byte> file;
    int maxSize;
    std::string error;  // the start of the reason
  };
  // The same 12000 x 12000 header appears twice to separate the two limits. At full size it is
  // refused for its size; capped at 1080 it gets past both checks and fails only in the decode.
  const Case cases[] = {
      // Would pass the decoded limit at 1/8 (7500 x 7500) but not the header's.
      {"60000 x 60000 JPEG scaled to 1080", claimingJpeg(60000, 60000), 1080, "image is too large (60000 x 60000)"},
      {"just past the header limit", claimingJpeg(16384, 16385), 1080, "image is too large (16384 x 16385)"},
      {"within the header limit, over the decoded one at full size", claimingJpeg(12000, 12000), 0,
       "image is too large (12000 x 12000)"},
      // Within both limits: the decode itself finds the data missing, with nothing decoded.
      {"within both limits, scaled", claimingJpeg(12000, 12000), 1080, "cannot decode the JPEG"},
  };
  for (const Case& c : cases) {
    // Decoding without making a texture gives access to the error text, which tells a refusal for
    // size from a failed decode.
    const DecodedImage image = ImageLoader::Decode(c.file, c.maxSize);
    EXPECT_FALSE(image.ok()) << c.name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that ignores whatever detail follows the reason.
    EXPECT_EQ(image.error.rfind(c.error, 0), 0u) << c.name << ": " << image.error;
    EXPECT_LT(c.file.size(), 4096u) << "the fixture is small";
  }
}

}  // namespace
}  // namespace vantrel::test
