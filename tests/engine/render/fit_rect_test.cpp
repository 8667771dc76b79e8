// Fitting the screen into a window keeping its proportions: where the picture goes, and which
// screen point a window point shows.
#include <gtest/gtest.h>

#include "engine/render/gl_device.h"

namespace vantrel::test {
namespace {

TEST(FitKeepingAspect, CentresThePictureWithBarsOnTwoSides) {
  struct Case {
    int areaW, areaH, w, h;
    gpu::FitRect want;
  };
  const Case cases[] = {
      {360, 640, 720, 1280, {0, 0, 360, 640}},     // the same proportions: no bars
      {700, 400, 720, 1280, {237, 0, 225, 400}},   // wider: bars left and right
      {450, 1000, 720, 1280, {0, 100, 450, 800}},  // taller: bars above and below
      {451, 800, 720, 1280, {0, 0, 450, 800}},     // rounded, never beyond the area
      {1, 1, 720, 1280, {0, 0, 1, 1}},
      {0, 400, 720, 1280, {0, 0, 0, 0}},  // no area
      {400, 400, 0, 1280, {0, 0, 0, 0}},  // no picture
  };
  for (const Case& c : cases) {
    const gpu::FitRect r = gpu::fitKeepingAspect(c.areaW, c.areaH, c.w, c.h);
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.areaW) + "x" +
                             std::to_string(c.areaH);
    EXPECT_EQ(r.x, c.want.x) << what;
    EXPECT_EQ(r.y, c.want.y) << what;
    EXPECT_EQ(r.width, c.want.width) << what;
    EXPECT_EQ(r.height, c.want.height) << what;
  }
}

}  // namespace
}  // namespace vantrel::test
