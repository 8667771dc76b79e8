// The saliency crop: on photos made with a bright subject off centre, over plain, graded and
// textured backgrounds, a cover crop around the estimated focus keeps the whole subject in the
// slot far more often than the centre crop does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/image/saliency.h"
#include "engine/ui/image_fit.h"

namespace vantrel::test {
namespace {

enum class Ground { Plain, Graded, Noise, Stripes, Patches };
const char* nameOf(Ground g) {
  switch (g) {
    case Ground::Plain: return "plain";
    case Ground::Graded: return "graded";
    case Ground::Noise: return "noise";
    case Ground::Stripes: return "stripes";
    case Ground::Patches: return "patches";
  }
  return "?";
}

// A w x h photo of `ground` with a bright disc of radius `radius` pixels centred at (cx, cy)
// (pixels, rows from the top).
std::vector<uint8_t> photo(int w, int h, Ground ground, double cx, double cy, double radius, unsigned seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-45, 45);
  // Patches: a 6 x 4 quilt of muted colours, the way a room or a street fills a photo.
  std::vector<int> quilt(24 * 3);
  for (int& q : quilt) q = 60 + noise(rng) + 45;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      int r = 90, g = 110, b = 100;
      if (ground == Ground::Graded) r = 40 + 120 * x / w, g = 70 + 60 * y / h, b = 140 - 80 * x / w;
      if (ground == Ground::Noise) {
        const int n = noise(rng);
        r += n, g += n, b += noise(rng) / 2;
      }
      if (ground == Ground::Patches) {
        const int* q = &quilt[static_cast<size_t>((y * 4 / h) * 6 + x * 6 / w) * 3];
        r = q[0], g = q[1], b = q[2];
      }
      if (ground == Ground::Stripes) {
        const int s = static_cast<int>(30 * std::sin((x + 0.6 * y) * 0.35));
        r += s, g += s, b += s;
      }
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy <= radius * radius) r = 250, g = 240, b = 215;
      p[0] = static_cast<uint8_t>(std::clamp(r, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
      p[3] = 255;
    }
  return px;
}

TEST(Saliency, FlatOrEvenlyTexturedPhotosKeepTheCentre) {
  for (Ground g : {Ground::Plain, Ground::Noise, Ground::Stripes}) {
    const auto px = photo(320, 180, g, -100, -100, 0, 3);
    const Vector2 f = estimateFocus(px.data(), 320, 180);
    EXPECT_NEAR(f.x, 0.5f, 0.08f) << nameOf(g);
    EXPECT_NEAR(f.y, 0.5f, 0.08f) << nameOf(g);
  }
  EXPECT_EQ(estimateFocus(nullptr, 0, 0), (Vector2{0.5f, 0.5f}));
}

TEST(Saliency, KeepsAnOffCentreSubjectInTheSlotAtLeastNineTimesInTen) {
  struct Shape {
    int w, h;
    std::vector<double> slotAspects;  // width over height of the slots it is cropped into
  };
  const Shape shapes[] = {
      {960, 540, {0.75, 0.5625, 1.0}}, {540, 960, {1.3333, 1.7778, 1.0}}, {800, 600, {0.75, 0.5625}}};
  int cases = 0, keptBySaliency = 0, keptByCentre = 0;
  unsigned seed = 1;
  for (const Shape& s : shapes)
    for (Ground g : {Ground::Plain, Ground::Graded, Ground::Noise, Ground::Stripes, Ground::Patches}) {
      int groundCases = 0, groundKept = 0;
      const double radius = 0.08 * std::min(s.w, s.h);
      const bool wide = s.w > s.h;
      // Along the axis the crop cuts, from near one edge to near the other; across it, three places.
      for (double along : {0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8, 0.9})
        for (double across : {0.3, 0.5, 0.7}) {
          const double cx = (wide ? along : across) * s.w, cy = (wide ? across : along) * s.h;
          const auto px = photo(s.w, s.h, g, cx, cy, radius, seed++);
          const Vector2 focus = estimateFocus(px.data(), s.w, s.h);
          // The subject's box over the picture, from its bottom left.
          const Rect subject{static_cast<float>((cx - radius) / s.w), static_cast<float>(1 - (cy + radius) / s.h),
                             static_cast<float>(2 * radius / s.w), static_cast<float>(2 * radius / s.h)};
          for (double aspect : s.slotAspects) {
            const Rect slot{0, 0, static_cast<float>(100 * aspect), 100};
            auto inside = [&](Vector2 f) {
              const Rect win = fitPicture(ImageFit::Cover, slot, {0.5f, 0.5f}, {0, 0, 1, 1},
                                          {static_cast<float>(s.w), static_cast<float>(s.h)}, f)
                                   .uv;
              const float e = 1e-4f;
              return subject.x >= win.x - e && subject.y >= win.y - e &&
                     subject.x + subject.width <= win.x + win.width + e &&
                     subject.y + subject.height <= win.y + win.height + e;
            };
            ++cases;
            ++groundCases;
            keptBySaliency += inside(focus);
            groundKept += inside(focus);
            keptByCentre += inside({0.5f, 0.5f});
          }
        }
      std::printf("%dx%d on %s: subject kept in %d of %d crops\n", s.w, s.h, nameOf(g), groundKept, groundCases);
    }
  const double rate = double(keptBySaliency) / cases, centreRate = double(keptByCentre) / cases;
  std::printf("saliency crop keeps the subject in %.1f%% of %d crops, the centre crop in %.1f%%\n", 100 * rate, cases,
              100 * centreRate);
  EXPECT_GE(rate, 0.9);
  EXPECT_GT(rate, centreRate);
}

}  // namespace
}  // namespace vantrel::test
