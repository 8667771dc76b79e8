/*
 * Computes the triangles of a partly filled image and the largest rectangle inside another that
 * keeps a picture's aspect. A linear fill is a single rectangle. A radial fill turns method,
 * origin and direction into a centre, a start angle and a sweep, then casts rays from the centre
 * to the unit square's outline and fans triangles between the points they reach.
 */
#include "engine/ui/image_geometry.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// A point on the unit square where a ray from `c` at `deg` degrees leaves it.
Vector2 squareExit(Vector2 c, float deg) {
  float dx = std::cos(deg * kDeg2Rad), dy = std::sin(deg * kDeg2Rad);
  float t = 1e9f;
  // Each axis gives the distance to the side the ray heads for, and the nearest wins; near-zero
  // components are skipped so nothing divides by them. From (0.5, 0.5) at 45 degrees both give
  // about 0.707, so the exit is (1, 1).
  if (dx > 1e-6f) t = std::min(t, (1 - c.x) / dx);
  if (dx < -1e-6f) t = std::min(t, -c.x / dx);
  if (dy > 1e-6f) t = std::min(t, (1 - c.y) / dy);
  if (dy < -1e-6f) t = std::min(t, -c.y / dy);
  if (t > 1e8f) t = 0;
  return {Mathf::Clamp01(c.x + dx * t), Mathf::Clamp01(c.y + dy * t)};
}

}  // namespace

void fillShape(FillMethod method, int origin, bool clockwise, float amount, std::vector<Vector2>& pts,
               std::vector<uint32_t>& idx) {
  pts.clear();
  idx.clear();
  if (amount <= 0) return;
  auto rect = [&](float u0, float v0, float u1, float v1) {
    pts = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    idx = {0, 1, 2, 0, 2, 3};
  };
  switch (method) {
    case FillMethod::Horizontal: origin == 1 ? rect(1 - amount, 0, 1, 1) : rect(0, 0, amount, 1); return;
    case FillMethod::Vertical: origin == 1 ? rect(0, 1 - amount, 1, 1) : rect(0, 0, 1, amount); return;
    default: break;
  }
  Vector2 centre;
  float start, sweep;
  if (method == FillMethod::Radial90) {
    static const Vector2 corners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    static const float cw[4] = {90, 0, -90, 180};
    origin = ((origin % 4) + 4) % 4;
    centre = corners[origin];
    start = clockwise ? cw[origin] : cw[origin] - 90;
    sweep = 90;
  } else if (method == FillMethod::Radial180) {
    static const Vector2 edges[4] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
    static const float cw[4] = {180, 90, 0, -90};
    origin = ((origin % 4) + 4) % 4;
    centre = edges[origin];
    start = clockwise ? cw[origin] : cw[origin] - 180;
    sweep = 180;
  } else {
    static const float cw[4] = {-90, 180, 90, 0};
    origin = ((origin % 4) + 4) % 4;
    centre = {0.5f, 0.5f};
    start = cw[origin];
    sweep = 360;
  }
  float dir = clockwise ? -1.0f : 1.0f;
  if (method != FillMethod::Radial360 && !clockwise) {
    // Counter-clockwise sweeps run from the other end of the same arc.
    dir = 1.0f;
  }
  float extent = sweep * amount;
  // Angles along the sweep where the outline turns: its ends and the square's corners.
  std::vector<float> stops = {0.0f};
  for (Vector2 k : {Vector2{0, 0}, Vector2{1, 0}, Vector2{1, 1}, Vector2{0, 1}}) {
    Vector2 d = k - centre;
    // In a quarter fill one corner is the centre itself and has no direction.
    if (d.sqrMagnitude() < 1e-8f) continue;
    float a = std::atan2(d.y, d.x) * kRad2Deg;
    // Degrees from the start, measured along the sweep; adding 720 keeps fmod's operand positive.
    // For a clockwise Radial360 from origin 0 (start -90), corner (0, 0) lies at -135 and gives
    // 45.
    float s = std::fmod((a - start) * dir + 720.0f, 360.0f);
    if (s > 1e-4f && s < extent - 1e-4f) stops.push_back(s);
  }
  stops.push_back(extent);
  std::sort(stops.begin(), stops.end());
  pts.push_back(centre);
  for (float s : stops) pts.push_back(squareExit(centre, start + dir * s));
  for (uint32_t i = 1; i + 1 < pts.size(); ++i) idx.insert(idx.end(), {0, i, i + 1});
}

Rect preserveAspectRect(Rect r, Vector2 pictureSize, Vector2 pivot) {
  if (!(pictureSize.y > 0) || !(r.height > 0)) return r;
  float want = pictureSize.x / pictureSize.y, have = r.width / r.height;
  if (have > want) {
    float w = r.height * want;
    r.x += (r.width - w) * pivot.x;
    r.width = w;
  } else if (want > 0) {
    // A 200 by 100 picture in a 100 by 100 rectangle has aspect 2 against 1, so the height becomes
    // 50 and `pivot.y` shares out the other 50.
    float h = r.width / want;
    r.y += (r.height - h) * pivot.y;
    r.height = h;
  }
  return r;
}

}  // namespace vantrel
