// The image loader: size cap with the aspect kept, EXIF orientation, PNG alpha, and files that
// are not images.
#include <gtest/gtest.h>

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/assets/image_texture.h"
#include "engine/core/log.h"
#include "engine/image/image_loader.h"

namespace vantrel::test {
namespace {

using Pixels = std::vector<uint8_t>;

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

/// Inserts an EXIF segment with `orientation` right after the JPEG's start marker.
std::vector<std::byte> withOrientation(std::vector<std::byte> jpeg, int orientation, bool bigEndian) {
  std::vector<uint8_t> tiff = bigEndian ? std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8}
                                        : std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](unsigned v) {
    if (bigEndian) tiff.insert(tiff.end(), {uint8_t(v >> 8), uint8_t(v)});
    else tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  put16(1);                              // one entry
  put16(0x0112);                         // orientation
  put16(3);                              // SHORT
  put16(1), put16(0);                    // count 1 (32 bits)
  put16(static_cast<unsigned>(orientation)), put16(0);
  tiff.insert(tiff.end(), {0, 0, 0, 0});  // no next IFD
  std::vector<uint8_t> seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  const size_t len = seg.size() - 2;
  seg[2] = static_cast<uint8_t>(len >> 8);
  seg[3] = static_cast<uint8_t>(len);
  jpeg.insert(jpeg.begin() + 2, reinterpret_cast<std::byte*>(seg.data()),
              reinterpret_cast<std::byte*>(seg.data()) + seg.size());
  return jpeg;
}

std::string writeFile(const std::string& name, const std::vector<std::byte>& bytes) {
  std::string dir = std::string(VANTREL_BINARY_DIR) + "/test-tmp/media";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

/// White w x h with a red block in the top-left corner.
Pixels markedImage(int w, int h) {
  Pixels px(static_cast<size_t>(w) * h * 4, 255);
  for (int y = 0; y < h / 4; ++y)
    for (int x = 0; x < w / 4; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[1] = p[2] = 0;
    }
  return px;
}

bool redAt(const Texture& t, int x, int y) {
  Color c = t.GetPixel(x, y);
  return c.r > 0.8f && c.g < 0.3f && c.b < 0.3f;
}

TEST(ImageLoader, LargeJpegReachesTheCapKeepingTheAspect) {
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
  const Case cases[] = {
      {1, 80, 40, 2, 2}, {3, 80, 40, 77, 37}, {6, 40, 80, 37, 2}, {8, 40, 80, 2, 77},
  };
  const auto plain = encodeJpeg(markedImage(80, 40), 80, 40, 95);
  for (bool bigEndian : {false, true})
    for (const auto& c : cases) {
      const auto jpeg = withOrientation(plain, c.orientation, bigEndian);
      EXPECT_EQ(jpegExifOrientation(jpeg), c.orientation);
      auto t = ImageTexture::Decode(jpeg, 1080);
      ASSERT_TRUE(t.get()) << c.orientation;
      EXPECT_EQ(t->width, c.width) << c.orientation;
      EXPECT_EQ(t->height, c.height) << c.orientation;
      EXPECT_TRUE(redAt(*t, c.markX, c.markY)) << "orientation " << c.orientation;
    }
}

uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

std::vector<std::byte> encodePng(const Pixels& rgba, int w, int h) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::vector<std::byte> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST(ImageLoader, PngKeepsAlphaAndScalesWithoutDarkFringes) {
  // Left half transparent black, right half opaque green.
  const int w = 200, h = 100;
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
  std::vector<std::byte> pngCut(png.begin(), png.begin() + png.size() - 20);
  // A PNG header claiming 100000 x 100000: refused from the header, before any pixel.
  auto huge = png;
  const uint8_t dims[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
  std::memcpy(&huge[16], dims, 8);
  const uint32_t crc = crc32(reinterpret_cast<const uint8_t*>(&huge[12]), 17);  // "IHDR" and its data
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::byte>(crc >> (24 - 8 * i));

  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
  };
  const Case cases[] = {{"truncated.jpg", truncated}, {"text.jpg", text}, {"cut.png", pngCut}, {"huge.png", huge},
                        {"empty.png", {}}};
  for (const auto& c : cases) {
    auto path = writeFile(c.name, c.bytes);
    EXPECT_FALSE(ImageTexture::Load(path, 1080).get()) << c.name;
    EXPECT_TRUE(log.contains("ImageLoader: \"" + path + "\"")) << c.name;
  }
  EXPECT_TRUE(log.contains("huge.png\": image is too large (100000 x 100000)"));
  EXPECT_FALSE(ImageTexture::Load(std::string(VANTREL_BINARY_DIR) + "/no-such-image.jpg", 1080).get());
  EXPECT_TRUE(log.contains("ImageLoader: cannot open"));
}

}  // namespace
}  // namespace vantrel::test
