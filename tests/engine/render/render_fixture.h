// Shared by the rendering tests: skipping without a GL device, golden images, small scenes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/player.h"
#include "engine/core/template.h"
#include "engine/render/gl_device.h"
#include "engine/render/gpu_resources.h"
#include "engine/render/png_io.h"
#include "engine/ui/rect_transform.h"

namespace vantrel::test {

/// Skips the test when no OpenGL ES 3 context can be made here.
#define VANTREL_REQUIRE_GPU()                                                                        \
  do {                                                                                               \
    if (!::vantrel::gpu::Device::get())                                                             \
      GTEST_SKIP() << "no OpenGL ES 3 context (EGL surfaceless / Mesa llvmpipe): "                  \
                   << ::vantrel::gpu::Device::failure();                                            \
  } while (0)

/// Compares `rt` with tests/data/golden/NAME.png: a pixel is off when a channel differs by more
/// than `tolerance`; at most `maxOff` of the pixels may be off. With VANTREL_UPDATE_GOLDEN=1 the
/// golden file is written instead. On a mismatch the picture is left in the build directory.
inline void expectGolden(RenderTexture& rt, const std::string& name, int tolerance = 12, double maxOff = 0.01) {
  std::vector<uint8_t> got;
  std::string error;
  ASSERT_TRUE(gpu::readPixels(rt, got, &error)) << error;
  for (size_t i = 3; i < got.size(); i += 4) got[i] = 255;  // compare what is seen
  const std::string golden = std::string(VANTREL_TEST_DATA) + "/golden/" + name + ".png";
  const char* update = std::getenv("VANTREL_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(writePng(golden, rt.width, rt.height, got, false, &error)) << error;
    return;
  }
  int w = 0, h = 0;
  std::vector<uint8_t> want;
  ASSERT_TRUE(readPng(golden, &w, &h, &want, &error))
      << error << " (make it with VANTREL_UPDATE_GOLDEN=1)";
  ASSERT_EQ(w, rt.width) << name;
  ASSERT_EQ(h, rt.height) << name;
  size_t off = 0;
  for (size_t i = 0; i < got.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(got[i + c]) - int(want[i + c])) > tolerance) {
        ++off;
        break;
      }
  double fraction = double(off) / (double(w) * h);
  if (fraction > maxOff) {
    std::string out = std::string(VANTREL_BINARY_DIR) + "/golden-actual-" + name + ".png";
    writePng(out, rt.width, rt.height, got, false, nullptr);
    ADD_FAILURE() << name << ": " << fraction * 100 << "% of the pixels differ from the golden image; got " << out;
  }
}

/// The colour of pixel (x, y) of `rt`, y counted from the top.
inline Color pixelAt(RenderTexture& rt, int x, int y) {
  std::vector<uint8_t> px;
  if (!gpu::readPixels(rt, px, nullptr)) return Color::clear();
  const uint8_t* p = &px[(static_cast<size_t>(y) * rt.width + x) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

inline void expectColor(Color got, Color want, float tol, const std::string& what) {
  EXPECT_NEAR(got.r, want.r, tol) << what;
  EXPECT_NEAR(got.g, want.g, tol) << what;
  EXPECT_NEAR(got.b, want.b, tol) << what;
}

/// A solid texture, or a 2 x 2 checker of two colours when `b` is given.
inline Ref<Texture> solidTexture(int w, int h, Color a, const Color* b = nullptr) {
  auto t = makeObject<Texture>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t->SetPixel(x, y, b && ((x * 2 / w) ^ (y * 2 / h)) ? *b : a);
  return t;
}

}  // namespace vantrel::test
