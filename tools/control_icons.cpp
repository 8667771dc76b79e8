// Draws the preview scene's control icons: `control_icons DIR` writes DIR/icons/NAME.png for every
// control of MainMenuScene. Each icon is vector art computed here (distance fields of circles,
// boxes, strokes and polygons, antialiased by coverage), white on a dark translucent disc or pill,
// so the scene carries no artwork from elsewhere and a build always makes the same files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/png_io.h"

namespace {

struct P {
  float x, y;
};

// Signed distances in icon units (the icon's shorter side is 1), negative inside.
using Shape = std::function<float(P)>;

float length(P p) { return std::hypot(p.x, p.y); }

Shape circle(P c, float r) {
  return [=](P p) { return length({p.x - c.x, p.y - c.y}) - r; };
}

Shape ring(P c, float r, float width) {
  return [=](P p) { return std::fabs(length({p.x - c.x, p.y - c.y}) - r) - width / 2; };
}

// A box of half sizes (hx, hy) with corners rounded by r.
Shape box(P c, float hx, float hy, float r = 0) {
  return [=](P p) {
    const float qx = std::fabs(p.x - c.x) - hx + r, qy = std::fabs(p.y - c.y) - hy + r;
    return length({std::max(qx, 0.0f), std::max(qy, 0.0f)}) + std::min(std::max(qx, qy), 0.0f) - r;
  };
}

Shape boxOutline(P c, float hx, float hy, float r, float width) {
  Shape b = box(c, hx, hy, r);
  return [=](P p) { return std::fabs(b(p)) - width / 2; };
}

// A stroke from a to b, `width` wide with round ends.
Shape stroke(P a, P b, float width) {
  return [=](P p) {
    const P pa{p.x - a.x, p.y - a.y}, ba{b.x - a.x, b.y - a.y};
    const float h = std::clamp((pa.x * ba.x + pa.y * ba.y) / (ba.x * ba.x + ba.y * ba.y), 0.0f, 1.0f);
    return length({pa.x - ba.x * h, pa.y - ba.y * h}) - width / 2;
  };
}

// A convex polygon, corners in either winding order.
Shape polygon(std::vector<P> v) {
  float area = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const P a = v[i], b = v[(i + 1) % v.size()];
    area += a.x * b.y - b.x * a.y;
  }
  if (area < 0) std::reverse(v.begin(), v.end());
  return [v](P p) {
    float inside = -1e9f, outside = 1e9f;
    bool in = true;
    for (size_t i = 0; i < v.size(); ++i) {
      const P a = v[i], b = v[(i + 1) % v.size()];
      const P e{b.x - a.x, b.y - a.y};
      const float len = length(e);
      // Positive on the outer side of the edge.
      const float side = ((p.x - a.x) * e.y - (p.y - a.y) * e.x) / len;
      inside = std::max(inside, side);
      if (side > 0) in = false;
      outside = std::min(outside, stroke(a, b, 0)(p));
    }
    return in ? inside : outside;
  };
}

// Part of a ring: the angles (radians, 0 at the right, growing clockwise on screen) from a0 to a1.
Shape arc(P c, float r, float width, float a0, float a1) {
  const P e0{c.x + r * std::cos(a0), c.y + r * std::sin(a0)}, e1{c.x + r * std::cos(a1), c.y + r * std::sin(a1)};
  return [=](P p) {
    float a = std::atan2(p.y - c.y, p.x - c.x);
    while (a < a0) a += 2 * static_cast<float>(M_PI);
    if (a <= a1) return std::fabs(length({p.x - c.x, p.y - c.y}) - r) - width / 2;
    return std::min(length({p.x - e0.x, p.y - e0.y}), length({p.x - e1.x, p.y - e1.y})) - width / 2;
  };
}

Shape unite(std::vector<Shape> parts) {
  return [parts](P p) {
    float d = 1e9f;
    for (const Shape& s : parts) d = std::min(d, s(p));
    return d;
  };
}

Shape moved(Shape s, P by, float scale = 1) {
  return [=](P p) { return s({(p.x - by.x) / scale, (p.y - by.y) / scale}) * scale; };
}

struct Rgba {
  float r, g, b, a;
};

struct Layer {
  Shape shape;
  Rgba colour;
};

// Writes the layers, painted in order, into a w x h picture; shapes are in units of the shorter
// side, with (0, 0) at the top left.
bool paint(const std::filesystem::path& file, int w, int h, const std::vector<Layer>& layers) {
  const float unit = static_cast<float>(std::min(w, h));
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const P p{(x + 0.5f) / unit, (y + 0.5f) / unit};
      Rgba out{0, 0, 0, 0};  // premultiplied while painting
      for (const Layer& l : layers) {
        const float cover = std::clamp(0.5f - l.shape(p) * unit, 0.0f, 1.0f) * l.colour.a;
        out = {l.colour.r * cover + out.r * (1 - cover), l.colour.g * cover + out.g * (1 - cover),
               l.colour.b * cover + out.b * (1 - cover), cover + out.a * (1 - cover)};
      }
      uint8_t* q = &px[(static_cast<size_t>(y) * w + x) * 4];
      const float v[4] = {out.a > 0 ? out.r / out.a : 0, out.a > 0 ? out.g / out.a : 0, out.a > 0 ? out.b / out.a : 0,
                          out.a};
      for (int i = 0; i < 4; ++i) q[i] = static_cast<uint8_t>(std::lround(std::clamp(v[i], 0.0f, 1.0f) * 255));
    }
  std::string error;
  if (!vantrel::writePng(file.string(), w, h, px, true, &error)) {
    std::fprintf(stderr, "control_icons: %s: %s\n", file.string().c_str(), error.c_str());
    return false;
  }
  return true;
}

const Rgba kDisc{0.07f, 0.07f, 0.09f, 0.78f};
const Rgba kRim{1, 1, 1, 0.35f};
const Rgba kInk{1, 1, 1, 1};
const Rgba kAccent{1, 0.35f, 0.5f, 1};
const Rgba kRecord{0.9f, 0.16f, 0.2f, 1};

constexpr float kPi = static_cast<float>(M_PI);

// A round icon: the glyph drawn in a unit square, on a disc. `labelled` icons keep the lower
// part of their square free for the control's label and draw a smaller disc above it.
// An `opaque` disc hides what lies under the icon (the mute control's two icons lie one on the
// other).
bool roundIcon(const std::filesystem::path& file, int size, bool labelled, const std::vector<Layer>& glyph,
               bool opaque = false) {
  const float scale = labelled ? 0.68f : 0.92f;
  const P at{(1 - scale) / 2, labelled ? 0.02f : (1 - scale) / 2};
  const Rgba disc{kDisc.r, kDisc.g, kDisc.b, opaque ? 1 : kDisc.a};
  std::vector<Layer> layers = {{moved(circle({0.5f, 0.5f}, 0.48f), at, scale), disc},
                               {moved(ring({0.5f, 0.5f}, 0.47f, 0.025f), at, scale), kRim}};
  for (const Layer& l : glyph) layers.push_back({moved(l.shape, at, scale), l.colour});
  return paint(file, size, size, layers);
}

// A pill for the wide controls (the label is the control's own text).
bool pill(const std::filesystem::path& file, int w, int h, Rgba fill, bool recordDot) {
  const float aspect = static_cast<float>(w) / h;
  std::vector<Layer> layers = {{box({aspect / 2, 0.5f}, aspect / 2 - 0.02f, 0.46f, 0.46f), fill},
                               {boxOutline({aspect / 2, 0.5f}, aspect / 2 - 0.03f, 0.45f, 0.45f, 0.03f), kRim}};
  if (recordDot) layers.push_back({circle({0.42f, 0.5f}, 0.17f), kRecord});
  return paint(file, w, h, layers);
}

Shape speaker() {
  return unite({box({0.33f, 0.5f}, 0.07f, 0.09f, 0.015f), polygon({{0.3f, 0.5f}, {0.52f, 0.3f}, {0.52f, 0.7f}})});
}

Shape note(P at, float s) {
  return moved(unite({circle({0.42f, 0.66f}, 0.09f), stroke({0.5f, 0.66f}, {0.5f, 0.28f}, 0.05f),
                      stroke({0.5f, 0.29f}, {0.66f, 0.38f}, 0.06f)}),
               at, s);
}

bool drawAll(const std::filesystem::path& dir) {
  const float w = 0.06f;  // stroke width of the glyphs
  bool ok = true;
  auto icon = [&](const char* name, int size, bool labelled, std::vector<Layer> glyph, bool opaque = false) {
    ok = roundIcon(dir / (std::string(name) + ".png"), size, labelled, glyph, opaque) && ok;
  };
  // Unlabelled controls.
  icon("play", 140, false, {{polygon({{0.41f, 0.3f}, {0.41f, 0.7f}, {0.73f, 0.5f}}), kInk}});
  icon("pause", 140, false,
       {{box({0.41f, 0.5f}, 0.055f, 0.19f, 0.02f), kAccent}, {box({0.59f, 0.5f}, 0.055f, 0.19f, 0.02f), kAccent}});
  icon("replay", 200, false,
       {{arc({0.5f, 0.5f}, 0.25f, w, -0.45f * kPi, 1.25f * kPi), kInk},
        {polygon({{0.36f, 0.15f}, {0.54f, 0.25f}, {0.36f, 0.37f}}), kInk},
        {polygon({{0.44f, 0.41f}, {0.44f, 0.59f}, {0.6f, 0.5f}}), kInk}});
  icon("back", 110, false,
       {{stroke({0.33f, 0.5f}, {0.68f, 0.5f}, w), kInk},
        {stroke({0.33f, 0.5f}, {0.5f, 0.33f}, w), kInk},
        {stroke({0.33f, 0.5f}, {0.5f, 0.67f}, w), kInk}});
  icon("sound-on", 100, false,
       {{speaker(), kInk},
        {arc({0.5f, 0.5f}, 0.12f, 0.045f, -0.3f * kPi, 0.3f * kPi), kInk},
        {arc({0.5f, 0.5f}, 0.22f, 0.045f, -0.3f * kPi, 0.3f * kPi), kInk}},
       true);
  icon("sound-off", 100, false,
       {{speaker(), kInk},
        {stroke({0.6f, 0.4f}, {0.76f, 0.6f}, 0.05f), kAccent},
        {stroke({0.6f, 0.6f}, {0.76f, 0.4f}, 0.05f), kAccent}},
       true);
  // Side controls, with a label below the disc.
  icon("photos", 140, true,
       {{boxOutline({0.5f, 0.5f}, 0.24f, 0.19f, 0.04f, w), kInk},
        {polygon({{0.3f, 0.64f}, {0.45f, 0.44f}, {0.58f, 0.64f}}), kInk},
        {polygon({{0.5f, 0.64f}, {0.6f, 0.52f}, {0.7f, 0.64f}}), kInk},
        {circle({0.62f, 0.4f}, 0.05f), kInk}});
  icon("arrange", 140, true,
       {{box({0.38f, 0.38f}, 0.1f, 0.1f, 0.025f), kInk},
        {box({0.62f, 0.38f}, 0.1f, 0.1f, 0.025f), kInk},
        {box({0.38f, 0.62f}, 0.1f, 0.1f, 0.025f), kInk},
        {box({0.62f, 0.62f}, 0.1f, 0.1f, 0.025f), kAccent}});
  icon("song", 140, true, {{note({0, 0}, 1), kInk}});
  icon("text", 140, true,
       {{box({0.5f, 0.32f}, 0.2f, 0.04f, 0.01f), kInk}, {box({0.5f, 0.53f}, 0.045f, 0.21f, 0.01f), kInk}});
  icon("reset-song", 140, true,
       {{arc({0.5f, 0.5f}, 0.27f, 0.05f, -0.2f * kPi, 1.4f * kPi), kInk},
        {polygon({{0.66f, 0.18f}, {0.76f, 0.36f}, {0.56f, 0.36f}}), kInk},
        {note({0.15f, 0.13f}, 0.7f), kInk}});
  // A four-pointed star, as two crossed diamonds (polygon() takes convex outlines only).
  icon("theme", 140, true,
       {{unite({polygon({{0.5f, 0.2f}, {0.58f, 0.5f}, {0.5f, 0.8f}, {0.42f, 0.5f}}),
                polygon({{0.2f, 0.5f}, {0.5f, 0.42f}, {0.8f, 0.5f}, {0.5f, 0.58f}})}),
         kInk},
        {circle({0.72f, 0.28f}, 0.045f), kAccent}});
  icon("particles", 140, true,
       {{circle({0.36f, 0.36f}, 0.07f), kInk},
        {circle({0.62f, 0.32f}, 0.05f), kInk},
        {circle({0.66f, 0.58f}, 0.08f), kAccent},
        {circle({0.4f, 0.64f}, 0.05f), kInk},
        {circle({0.52f, 0.47f}, 0.035f), kInk},
        {circle({0.28f, 0.52f}, 0.03f), kInk}});
  icon("transitions", 140, true,
       {{box({0.42f, 0.44f}, 0.15f, 0.15f, 0.03f), Rgba{1, 1, 1, 0.45f}},
        {boxOutline({0.58f, 0.56f}, 0.15f, 0.15f, 0.03f, w), kInk}});
  icon("motion", 140, true,
       {{circle({0.6f, 0.5f}, 0.14f), kInk},
        {stroke({0.24f, 0.38f}, {0.38f, 0.38f}, 0.05f), kInk},
        {stroke({0.2f, 0.5f}, {0.38f, 0.5f}, 0.05f), kInk},
        {stroke({0.24f, 0.62f}, {0.38f, 0.62f}, 0.05f), kInk}});
  icon("duration", 140, true,
       {{ring({0.5f, 0.5f}, 0.25f, w), kInk},
        {stroke({0.5f, 0.5f}, {0.5f, 0.33f}, 0.05f), kInk},
        {stroke({0.5f, 0.5f}, {0.63f, 0.56f}, 0.05f), kAccent}});
  icon("overlay", 140, true,
       {{polygon({{0.5f, 0.44f}, {0.76f, 0.58f}, {0.5f, 0.72f}, {0.24f, 0.58f}}), Rgba{1, 1, 1, 0.5f}},
        {polygon({{0.5f, 0.26f}, {0.76f, 0.4f}, {0.5f, 0.54f}, {0.24f, 0.4f}}), kInk}});
  icon("frame", 140, true,
       {{boxOutline({0.5f, 0.5f}, 0.22f, 0.25f, 0.02f, 0.08f), kInk},
        {boxOutline({0.5f, 0.5f}, 0.13f, 0.16f, 0.0f, 0.02f), kInk}});
  // Wide controls: the text is the control's label.
  ok = pill(dir / "pill.png", 300, 110, kDisc, false) && ok;
  ok = pill(dir / "pill-small.png", 200, 60, kDisc, false) && ok;
  ok = pill(dir / "pill-record.png", 300, 110, kDisc, true) && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: control_icons DIR (writes DIR/icons/*.png)\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "icons";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "control_icons: %s: %s\n", dir.string().c_str(), ec.message().c_str());
    return 1;
  }
  return drawAll(dir) ? 0 : 1;
}
