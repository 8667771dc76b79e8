// Image geometry without a graphics device: which part of the unit square a filled image shows,
// and where a picture that keeps its aspect sits in its rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/ui/image_geometry.h"

namespace vantrel::test {
namespace {

struct Shape {
  std::vector<Vector2> pts;
  std::vector<uint32_t> idx;
};

Shape fill(FillMethod m, int origin, bool clockwise, float amount) {
  Shape s;
  fillShape(m, origin, clockwise, amount, s.pts, s.idx);
  return s;
}

float triangleArea(Vector2 a, Vector2 b, Vector2 c) {
  return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
}

float area(const Shape& s) {
  float sum = 0;
  for (size_t i = 0; i + 2 < s.idx.size(); i += 3)
    sum += triangleArea(s.pts[s.idx[i]], s.pts[s.idx[i + 1]], s.pts[s.idx[i + 2]]);
  return sum;
}

bool covers(const Shape& s, Vector2 p) {
  for (size_t i = 0; i + 2 < s.idx.size(); i += 3) {
    Vector2 a = s.pts[s.idx[i]], b = s.pts[s.idx[i + 1]], c = s.pts[s.idx[i + 2]];
    float whole = triangleArea(a, b, c);
    if (whole > 0 && std::fabs(triangleArea(p, b, c) + triangleArea(a, p, c) + triangleArea(a, b, p) - whole) < 1e-5f)
      return true;
  }
  return false;
}

}  // namespace

TEST(ImageGeometry, StraightFillsAreTheRectangleFromTheirOrigin) {
  struct Case {
    FillMethod method;
    int origin;
    float amount;
    std::vector<Vector2> corners;  // bottom-left, bottom-right, top-right, top-left
  } cases[] = {
      {FillMethod::Horizontal, 0, 0.25f, {{0, 0}, {0.25f, 0}, {0.25f, 1}, {0, 1}}},
      {FillMethod::Horizontal, 1, 0.25f, {{0.75f, 0}, {1, 0}, {1, 1}, {0.75f, 1}}},
      {FillMethod::Vertical, 0, 0.5f, {{0, 0}, {1, 0}, {1, 0.5f}, {0, 0.5f}}},
      {FillMethod::Vertical, 1, 0.5f, {{0, 0.5f}, {1, 0.5f}, {1, 1}, {0, 1}}},
      {FillMethod::Horizontal, 0, 1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << static_cast<int>(c.method) << " origin " << c.origin << " amount "
                                    << c.amount);
    Shape s = fill(c.method, c.origin, true, c.amount);
    ASSERT_EQ(s.pts.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(s.pts[i].x, c.corners[i].x);
      EXPECT_FLOAT_EQ(s.pts[i].y, c.corners[i].y);
    }
    EXPECT_EQ(s.idx, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_NEAR(area(s), c.amount, 1e-5f);
  }
}

TEST(ImageGeometry, RadialFillsSweepFromTheirOriginInTheirDirection) {
  struct Case {
    FillMethod method;
    int origin;
    bool clockwise;
    float amount;
    float area;
    Vector2 inside, outside;
  } cases[] = {
      // Round the centre, from the bottom: clockwise reaches the left first.
      {FillMethod::Radial360, 0, true, 0.25f, 0.25f, {0.25f, 0.25f}, {0.75f, 0.25f}},
      {FillMethod::Radial360, 0, false, 0.25f, 0.25f, {0.75f, 0.25f}, {0.25f, 0.25f}},
      // From the top, half a turn clockwise is the right half.
      {FillMethod::Radial360, 2, true, 0.5f, 0.5f, {0.75f, 0.5f}, {0.25f, 0.5f}},
      {FillMethod::Radial360, 0, true, 1, 1, {0.9f, 0.9f}, {2, 2}},
      // Round the bottom-left corner: clockwise starts up the left edge.
      {FillMethod::Radial90, 0, true, 0.5f, 0.5f, {0.25f, 0.75f}, {0.75f, 0.25f}},
      {FillMethod::Radial90, 0, false, 0.5f, 0.5f, {0.75f, 0.25f}, {0.25f, 0.75f}},
      // Origins wrap: 5 is the top-left corner, whose clockwise sweep starts along the top.
      {FillMethod::Radial90, 5, true, 0.5f, 0.5f, {0.75f, 0.75f}, {0.25f, 0.25f}},
      {FillMethod::Radial90, -1, true, 1, 1, {0.5f, 0.5f}, {-1, 0.5f}},
      // Round the bottom edge's middle: clockwise starts from the left.
      {FillMethod::Radial180, 0, true, 0.5f, 0.5f, {0.25f, 0.5f}, {0.75f, 0.5f}},
      {FillMethod::Radial180, 0, false, 0.5f, 0.5f, {0.75f, 0.5f}, {0.25f, 0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << static_cast<int>(c.method) << " origin " << c.origin
                                    << (c.clockwise ? " clockwise" : " counter-clockwise") << " amount " << c.amount);
    Shape s = fill(c.method, c.origin, c.clockwise, c.amount);
    ASSERT_GE(s.pts.size(), 3u);
    ASSERT_EQ(s.idx.size(), 3 * (s.pts.size() - 2));  // a fan round the first point
    for (Vector2 p : s.pts) {
      EXPECT_GE(p.x, 0);
      EXPECT_LE(p.x, 1);
      EXPECT_GE(p.y, 0);
      EXPECT_LE(p.y, 1);
    }
    EXPECT_NEAR(area(s), c.area, 1e-4f);
    EXPECT_TRUE(covers(s, c.inside));
    EXPECT_FALSE(covers(s, c.outside));
  }
}

TEST(ImageGeometry, NoAmountShowsNothingAndReplacesOldLists) {
  for (FillMethod m : {FillMethod::Horizontal, FillMethod::Vertical, FillMethod::Radial90, FillMethod::Radial180,
                       FillMethod::Radial360})
    for (float amount : {0.0f, -0.5f}) {
      std::vector<Vector2> pts = {{1, 2}};
      std::vector<uint32_t> idx = {7};
      fillShape(m, 0, true, amount, pts, idx);
      EXPECT_TRUE(pts.empty());
      EXPECT_TRUE(idx.empty());
    }
}

TEST(ImageGeometry, ImageOverloadReadsTheImagesFillSettings) {
  Image img;
  img.fillMethod = FillMethod::Vertical;
  img.fillOrigin = 1;
  img.setFillAmount(0.5f);
  std::vector<Vector2> pts;
  std::vector<uint32_t> idx;
  fillShape(img, pts, idx);
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_FLOAT_EQ(pts[0].y, 0.5f);
  EXPECT_FLOAT_EQ(pts[2].y, 1);
}

TEST(ImageGeometry, PreservedAspectFitsInsideAndSharesTheRestByPivot) {
  struct Case {
    Rect r;
    Vector2 picture, pivot;
    Rect want;
  } cases[] = {
      // A square picture in a wide rectangle: full height, the spare width shared by the pivot.
      {{0, 0, 200, 100}, {100, 100}, {0.5f, 0.5f}, {50, 0, 100, 100}},
      {{0, 0, 200, 100}, {100, 100}, {0, 0}, {0, 0, 100, 100}},
      {{0, 0, 200, 100}, {100, 100}, {1, 1}, {100, 0, 100, 100}},
      // A wide picture in a tall rectangle: full width, the spare height shared.
      {{0, 0, 100, 200}, {200, 100}, {0.5f, 0.5f}, {0, 75, 100, 50}},
      {{10, 20, 100, 200}, {200, 100}, {0, 1}, {10, 170, 100, 50}},
      // The same aspect fills the rectangle.
      {{10, 20, 300, 150}, {600, 300}, {0.5f, 0.5f}, {10, 20, 300, 150}},
      // No height in the picture or the rectangle: left as it is.
      {{0, 0, 100, 50}, {100, 0}, {0.5f, 0.5f}, {0, 0, 100, 50}},
      {{0, 0, 100, 0}, {100, 100}, {0.5f, 0.5f}, {0, 0, 100, 0}},
  };
  for (const auto& c : cases) {
    Rect got = preserveAspectRect(c.r, c.picture, c.pivot);
    SCOPED_TRACE(testing::Message() << "picture " << c.picture.x << "x" << c.picture.y << " in " << c.r.width << "x"
                                    << c.r.height);
    EXPECT_FLOAT_EQ(got.x, c.want.x);
    EXPECT_FLOAT_EQ(got.y, c.want.y);
    EXPECT_FLOAT_EQ(got.width, c.want.width);
    EXPECT_FLOAT_EQ(got.height, c.want.height);
  }
}

}  // namespace vantrel::test
