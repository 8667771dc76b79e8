// [Render][Window] where the screen sits in a window of other proportions, and where a tap on
// the window falls on the screen.
#include <gtest/gtest.h>

#include "engine/core/math.h"
#include "engine/render/gl_device.h"

namespace vantrel::test {
namespace {

TEST(ScreenFit, AScreenOfOtherProportionsThanItsWindowMapsTapsThroughItsFit) {
  struct Case {
    const char* what;
    int windowW, windowH;
    float x, y;  // window pixels from the top left
    bool on;
    Vector2 screen;  // screen pixels from the bottom left
  };
  // A screen of 360 x 640.
  const Case cases[] = {
      {"same size, the top left", 360, 640, 0, 0, true, {0, 640}},
      {"same size, the middle", 360, 640, 180, 320, true, {180, 320}},
      {"twice the size", 720, 1280, 360, 640, true, {180, 320}},
      {"a wide window, inside", 720, 640, 180 + 30, 40, true, {30, 600}},
      {"a wide window, on the left bar", 720, 640, 50, 320, false, {}},
      {"a wide window, on the right bar", 720, 640, 600, 320, false, {}},
      {"a tall window, on the top bar", 360, 1280, 180, 100, false, {}},
      {"a tall window, inside", 360, 1280, 180, 640, true, {180, 320}},
      {"a window of no size", 0, 0, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    float sx = -1, sy = -1;
    const bool on = gpu::windowToScreen(c.x, c.y, 360, 640, c.windowW, c.windowH, &sx, &sy);
    EXPECT_EQ(on, c.on) << c.what;
    if (!on || !c.on) continue;
    EXPECT_NEAR(sx, c.screen.x, 1e-3) << c.what;
    EXPECT_NEAR(sy, c.screen.y, 1e-3) << c.what;
  }
}

TEST(ScreenFit, TheScreenIsCentredAndKeepsItsProportions) {
  const gpu::ScreenFit wide = gpu::fitScreen(360, 640, 720, 640);
  EXPECT_EQ(wide.x, 180);
  EXPECT_EQ(wide.y, 0);
  EXPECT_EQ(wide.width, 360);
  EXPECT_EQ(wide.height, 640);
  const gpu::ScreenFit tall = gpu::fitScreen(360, 640, 360, 1280);
  EXPECT_EQ(tall.x, 0);
  EXPECT_EQ(tall.y, 320);
  EXPECT_EQ(tall.height, 640);
}

}  // namespace
}  // namespace vantrel::test
