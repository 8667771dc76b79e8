// Draws the demo's photos: `demo_photos DIR` writes five pictures that read as photographs
// (a beach at sunset, a mountain lake, a meadow with a tree, a portrait against evening lights,
// a snowy hillside) into DIR/photo1.png ... photo5.png, in landscape and portrait shapes. Each
// has depth (layers fading into haze), light (a sun or lamps with glow and reflections),
// subjects (people, a tree, boats) and grain, so that what a theme does with a photo shows.
// Every picture is computed here from a fixed seed: a run always makes the same files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/png_io.h"

namespace {

struct Rgb {
  float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb add(Rgb a, Rgb b, float k) { return {a.r + b.r * k, a.g + b.g * k, a.b + b.b * k}; }
Rgb scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
float smooth(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

uint32_t hash(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
float rand01(int x, int y, uint32_t seed) { return static_cast<float>(hash(x, y, seed) & 0xffffff) / 16777216.0f; }

/// Smooth value noise, 0 to 1.
float noise(float x, float y, uint32_t seed) {
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  const float fx = x - xi, fy = y - yi;
  const float u = fx * fx * (3 - 2 * fx), v = fy * fy * (3 - 2 * fy);
  const float a = rand01(xi, yi, seed), b = rand01(xi + 1, yi, seed);
  const float c = rand01(xi, yi + 1, seed), d = rand01(xi + 1, yi + 1, seed);
  return (a + (b - a) * u) + ((c + (d - c) * u) - (a + (b - a) * u)) * v;
}

/// Fractal noise of `octaves` layers, 0 to 1.
float fbm(float x, float y, uint32_t seed, int octaves = 5) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += noise(x, y, seed + static_cast<uint32_t>(i) * 17u) * amp;
    norm += amp;
    x *= 2.03f;
    y *= 2.03f;
    amp *= 0.5f;
  }
  return sum / norm;
}

/// A standing person seen from afar: head, body and legs, in picture units (y down), the feet
/// at (x0, y0), `h` tall. Returns coverage 0..1.
float person(float x, float y, float x0, float y0, float h, float px) {
  const float head = h * 0.075f;
  auto disc = [&](float cx, float cy, float r) { return clamp01((r - std::hypot(x - cx, y - cy)) / px + 0.5f); };
  auto box = [&](float cx, float cy, float hw, float hh) {
    const float dx = std::fabs(x - cx) - hw, dy = std::fabs(y - cy) - hh;
    return clamp01(-std::max(dx, dy) / px + 0.5f);
  };
  float c = disc(x0, y0 - h + head, head);
  // The body narrows to the waist, the legs apart a little.
  const float bodyTop = y0 - h + head * 2.1f, waist = y0 - h * 0.48f;
  if (y > bodyTop && y < waist) {
    const float t = (y - bodyTop) / (waist - bodyTop);
    c = std::max(c, box(x0, (bodyTop + waist) / 2, h * (0.11f - 0.03f * t), (waist - bodyTop) / 2));
  }
  c = std::max(c, box(x0 - h * 0.045f, (waist + y0) / 2, h * 0.035f, (y0 - waist) / 2));
  c = std::max(c, box(x0 + h * 0.045f, (waist + y0) / 2, h * 0.035f, (y0 - waist) / 2));
  return c;
}

using Scene = std::function<Rgb(float x, float y, float aspect, float px)>;  // x 0..aspect, y 0..1 down

bool render(const std::filesystem::path& file, int w, int h, uint32_t seed, const Scene& scene) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  const float aspect = static_cast<float>(w) / h, pixel = 1.0f / h;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const float x = (i + 0.5f) / h, y = (j + 0.5f) / h;
      Rgb c = scene(x, y, aspect, pixel);
      // A lens: a little darker towards the corners, and film grain.
      const float dx = x / aspect - 0.5f, dy = y - 0.5f;
      c = scale(c, 1.0f - 0.35f * (dx * dx + dy * dy) * 2);
      const float grain = (rand01(i, j, seed) - 0.5f) * 0.045f;
      uint8_t* p = &px[(static_cast<size_t>(j) * w + i) * 4];
      const float v[3] = {c.r + grain, c.g + grain, c.b + grain};
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(clamp01(v[k]) * 255));
      p[3] = 255;
    }
  std::string error;
  if (!vantrel::writePng(file.string(), w, h, px, false, &error)) {
    std::fprintf(stderr, "demo_photos: %s: %s\n", file.string().c_str(), error.c_str());
    return false;
  }
  return true;
}

// A beach at sunset, landscape: a low sun over the sea, its path on the water, two people
// walking on the wet sand.
Rgb beach(float x, float y, float aspect, float px) {
  const float horizon = 0.56f, sunX = aspect * 0.62f, sunY = 0.47f;
  const float sunD = std::hypot(x - sunX, y - sunY);
  Rgb c;
  if (y < horizon) {
    const float t = y / horizon;
    c = mix(mix(Rgb{0.16f, 0.18f, 0.42f}, Rgb{0.86f, 0.42f, 0.38f}, smooth(0.0f, 0.75f, t)), Rgb{1.0f, 0.72f, 0.36f},
            smooth(0.6f, 1.0f, t));
    // Long thin clouds lit from below.
    const float cloud =
        smooth(0.55f, 0.8f, fbm(x * 3, y * 18, 11)) * smooth(0.1f, 0.3f, y) * (1 - smooth(0.4f, 0.52f, y));
    c = mix(c, Rgb{1.0f, 0.6f, 0.5f}, cloud * 0.7f);
    c = add(c, Rgb{1.0f, 0.8f, 0.5f}, std::exp(-sunD * 9) * 0.8f);
    c = mix(c, Rgb{1.0f, 0.95f, 0.8f}, clamp01((0.045f - sunD) / px));
  } else if (y < 0.74f) {
    // The sea: darker towards us, the sun's path broken by waves.
    const float d = (y - horizon) / (0.74f - horizon);
    c = mix(Rgb{0.72f, 0.42f, 0.36f}, Rgb{0.12f, 0.14f, 0.26f}, smooth(0.0f, 1.0f, d));
    const float wave = fbm(x * 40, y * 200, 23, 3);
    const float path = std::exp(-std::pow((x - sunX) / (0.05f + d * 0.25f), 2.0f)) * smooth(0.45f, 0.75f, wave);
    c = add(c, Rgb{1.0f, 0.75f, 0.45f}, path * (1.2f - d));
  } else {
    // Wet sand reflecting the sky, drier further down.
    const float d = (y - 0.74f) / 0.26f;
    c = mix(Rgb{0.55f, 0.36f, 0.34f}, Rgb{0.42f, 0.30f, 0.24f}, smooth(0.0f, 1.0f, d));
    c = scale(c, 0.85f + 0.3f * fbm(x * 30, y * 60, 31, 3));
    c = add(c, Rgb{1.0f, 0.7f, 0.4f}, std::exp(-std::pow((x - sunX) / 0.08f, 2.0f)) * (1 - d) * 0.35f);
  }
  // Two people, hand in hand, and their reflections on the wet sand.
  const float who =
      std::max(person(x, y, aspect * 0.34f, 0.86f, 0.30f, px), person(x, y, aspect * 0.40f, 0.865f, 0.27f, px));
  const float hands =
      clamp01((0.006f - std::fabs(y - 0.72f)) / px) * (x > aspect * 0.35f && x < aspect * 0.39f ? 1.0f : 0.0f);
  c = mix(c, Rgb{0.08f, 0.06f, 0.08f}, std::max(who, hands));
  return c;
}

// A mountain lake, portrait: ridges fading into haze, a still lake mirroring them, pines and a
// hiker on the shore.
Rgb lake(float x, float y, float aspect, float px) {
  const float shore = 0.62f;
  auto ridge = [&](float layer, float base, float height, uint32_t s) {
    return base - height * fbm(x * (1.5f + layer), layer * 3.1f, s, 5);
  };
  Rgb sky = mix(Rgb{0.35f, 0.55f, 0.85f}, Rgb{0.85f, 0.9f, 0.95f}, smooth(0.0f, 0.55f, y));
  sky = mix(sky, Rgb{1, 1, 1}, smooth(0.6f, 0.8f, fbm(x * 4, y * 8, 5)) * (1 - smooth(0.2f, 0.45f, y)) * 0.8f);
  const Rgb haze{0.78f, 0.84f, 0.92f};
  auto land = [&](float yy) {
    Rgb c = sky;
    const float tops[3] = {ridge(0, 0.42f, 0.25f, 41), ridge(1, 0.52f, 0.2f, 43), ridge(2, 0.6f, 0.16f, 47)};
    const Rgb cols[3] = {{0.45f, 0.5f, 0.62f}, {0.28f, 0.36f, 0.42f}, {0.14f, 0.24f, 0.2f}};
    for (int k = 0; k < 3; ++k)
      if (yy > tops[k]) {
        Rgb rock = scale(cols[k], 0.85f + 0.3f * fbm(x * 20, yy * 20, 50 + static_cast<uint32_t>(k), 3));
        // Snow on the far peaks.
        if (k == 0) rock = mix(rock, Rgb{0.95f, 0.96f, 1.0f}, smooth(0.04f, 0.0f, yy - tops[k]) * 0.9f);
        c = mix(rock, haze, 0.35f - 0.15f * k);
      }
    return c;
  };
  Rgb c;
  if (y < shore) {
    c = land(y);
  } else {
    // The mirror image, darker and rippled.
    const float ripple = (fbm(x * 60, y * 240, 61, 2) - 0.5f) * 0.012f;
    c = scale(land(2 * shore - y + ripple), 0.75f);
    c = mix(c, Rgb{0.1f, 0.2f, 0.25f}, smooth(shore, 1.0f, y) * 0.6f);
  }
  // Pines on the left shore and a hiker with a red jacket.
  for (int k = 0; k < 6; ++k) {
    const float tx = 0.04f + 0.07f * k + 0.02f * rand01(k, 1, 7), th = 0.12f + 0.08f * rand01(k, 2, 7);
    const float ty = shore + 0.01f;
    if (y < ty && y > ty - th) {
      const float half = (y - (ty - th)) / th * 0.035f;
      if (std::fabs(x - tx) < half) c = Rgb{0.05f, 0.12f, 0.08f};
    }
  }
  const float hiker = person(x, y, aspect * 0.7f, shore + 0.005f, 0.09f, px);
  c = mix(c, y < shore - 0.05f ? Rgb{0.75f, 0.15f, 0.12f} : Rgb{0.12f, 0.1f, 0.1f}, hiker);
  return c;
}

// A meadow with a lone tree, landscape 16:9: warm afternoon light from the left, flowers in the
// grass, a child flying a kite.
Rgb meadow(float x, float y, float aspect, float px) {
  auto hillAt = [](float xx) { return 0.62f - 0.08f * std::sin(xx * 2.2f + 0.5f) - 0.04f * fbm(xx * 3, 0.5f, 71); };
  const float hill = hillAt(x);
  Rgb c;
  if (y < hill) {
    c = mix(Rgb{0.3f, 0.52f, 0.86f}, Rgb{0.8f, 0.88f, 0.95f}, smooth(0.0f, 0.7f, y));
    const float cloud = smooth(0.52f, 0.75f, fbm(x * 2.5f, y * 5, 73));
    c = mix(c, Rgb{1, 1, 0.97f}, cloud * (1 - smooth(0.3f, 0.55f, y)));
    c = add(c, Rgb{1.0f, 0.9f, 0.6f}, std::exp(-std::hypot(x - 0.15f, y - 0.12f) * 5) * 0.7f);
  } else {
    const float d = (y - hill) / (1 - hill);
    c = mix(Rgb{0.55f, 0.7f, 0.3f}, Rgb{0.2f, 0.42f, 0.12f}, smooth(0.0f, 1.0f, d));
    c = scale(c, 0.75f + 0.45f * fbm(x * 80, y * 30, 79, 3));
    // Flowers, denser and larger in front.
    const float cell = 60 - 40 * d;
    const int fx = static_cast<int>(x * cell), fy = static_cast<int>(y * cell);
    const float fr = rand01(fx, fy, 83);
    if (fr > 0.86f) {
      const float cx = (fx + rand01(fx, fy, 89)) / cell, cy = (fy + rand01(fx, fy, 97)) / cell;
      if (std::hypot(x - cx, y - cy) < 0.05f / cell * (1 + d))
        c = fr > 0.93f ? Rgb{0.95f, 0.85f, 0.2f} : Rgb{0.95f, 0.95f, 0.95f};
    }
  }
  // The tree: a trunk and a round crown lit from the left.
  const float tx = aspect * 0.68f, ground = hillAt(tx) + 0.01f;
  if (std::fabs(x - tx) < 0.012f + 0.01f * smooth(ground - 0.1f, ground, y) && y > ground - 0.2f && y < ground + 0.01f)
    c = Rgb{0.22f, 0.15f, 0.1f};
  const float crown = fbm(x * 9, y * 9, 101, 4);
  const float cd = std::hypot((x - tx) / 1.2f, y - (ground - 0.28f));
  if (cd < 0.16f + 0.06f * (crown - 0.5f)) {
    const float light = clamp01(0.6f - (x - tx) * 3 - (y - ground + 0.28f) * 2);
    c = mix(Rgb{0.08f, 0.22f, 0.08f}, Rgb{0.45f, 0.62f, 0.2f}, light * crown * 1.4f);
  }
  // The child, the kite and its string.
  c = mix(c, Rgb{0.2f, 0.25f, 0.55f}, person(x, y, aspect * 0.3f, 0.8f, 0.16f, px));
  const float kx = aspect * 0.45f, ky = 0.22f;
  const float kd = std::fabs(x - kx) / 0.03f + std::fabs(y - ky) / 0.045f;
  if (kd < 1) c = x < kx ? Rgb{0.9f, 0.2f, 0.2f} : Rgb{0.95f, 0.75f, 0.1f};
  const float hx = aspect * 0.3f + 0.02f, hy = 0.68f;
  const float t = clamp01((y - ky) / (hy - ky));
  const float sx = kx + (hx - kx) * t + 0.03f * std::sin(t * 3.1f);
  if (y > ky && y < hy && std::fabs(x - sx) < px * 0.8f) c = mix(c, Rgb{0.95f, 0.95f, 0.95f}, 0.8f);
  return c;
}

// A portrait against evening city lights: a woman's head and shoulders lit warm from the side,
// the street behind her out of focus in round lights.
Rgb portrait(float x, float y, float aspect, float px) {
  Rgb c = mix(Rgb{0.1f, 0.1f, 0.22f}, Rgb{0.3f, 0.18f, 0.28f}, smooth(0.0f, 1.0f, y));
  // Bokeh: soft discs of street lights.
  for (int k = 0; k < 40; ++k) {
    const float bx = rand01(k, 3, 113) * aspect, by = 0.1f + rand01(k, 4, 113) * 0.6f;
    const float r = 0.03f + 0.05f * rand01(k, 5, 113);
    const float d = std::hypot(x - bx, y - by);
    const Rgb tint = rand01(k, 6, 113) > 0.5f ? Rgb{1.0f, 0.7f, 0.35f} : Rgb{0.5f, 0.7f, 1.0f};
    c = add(c, tint, smooth(r, r * 0.8f, d) * 0.35f);
  }
  const float cx = aspect * 0.5f;
  // Shoulders and neck.
  const float shoulders = (y > 0.72f) ? clamp01((0.42f - std::fabs(x - cx) * (1.0f + (0.95f - y))) / px) : 0.0f;
  const float neck = (y > 0.55f && y < 0.8f) ? clamp01((0.055f - std::fabs(x - cx)) / px) : 0.0f;
  const float hd = std::hypot((x - cx) / 0.15f, (y - 0.43f) / 0.2f);
  const float face = clamp01((1 - hd) / (px / 0.15f));
  // Hair: a darker shape around and above the face.
  const float hair =
      clamp01((1 - std::hypot((x - cx) / 0.19f, (y - 0.4f) / 0.24f)) / (px / 0.19f)) * (y < 0.62f ? 1.0f : 0.0f);
  const float light = clamp01(0.55f + (x - cx) * 2.5f);  // warm key light from the right
  const Rgb skin = mix(Rgb{0.42f, 0.26f, 0.22f}, Rgb{0.98f, 0.76f, 0.6f}, light);
  c = mix(c, Rgb{0.18f, 0.1f, 0.08f}, hair);
  c = mix(c, scale(skin, 0.9f), neck);
  c = mix(c, mix(Rgb{0.2f, 0.12f, 0.3f}, Rgb{0.55f, 0.3f, 0.5f}, light), shoulders);
  if (face > 0) {
    Rgb f = scale(skin, 0.95f + 0.05f * fbm(x * 50, y * 50, 127, 2));
    // Eyes, brows and a smile.
    for (float ex : {cx - 0.055f, cx + 0.055f}) {
      const float ed = std::hypot((x - ex) / 0.022f, (y - 0.41f) / 0.011f);
      f = mix(f, Rgb{0.15f, 0.1f, 0.08f}, smooth(1.0f, 0.7f, ed));
      const float bd = std::fabs(y - (0.385f - 0.004f * std::cos((x - ex) * 60))) / 0.004f;
      if (std::fabs(x - ex) < 0.03f) f = mix(f, Rgb{0.2f, 0.12f, 0.1f}, smooth(1.0f, 0.5f, bd));
    }
    const float mouth = std::fabs(y - (0.51f - 12 * (x - cx) * (x - cx))) / 0.005f;
    if (std::fabs(x - cx) < 0.045f) f = mix(f, Rgb{0.6f, 0.2f, 0.22f}, smooth(1.0f, 0.4f, mouth));
    c = mix(c, f, face);
  }
  return c;
}

// A snowy hillside at dusk, portrait: a cabin with lit windows, pines, the first stars.
Rgb snow(float x, float y, float aspect, float px) {
  Rgb c = mix(Rgb{0.08f, 0.1f, 0.3f}, Rgb{0.75f, 0.5f, 0.6f}, smooth(0.05f, 0.65f, y));
  if (rand01(static_cast<int>(x * 400), static_cast<int>(y * 400), 131) > 0.997f && y < 0.35f) c = Rgb{1, 1, 1};
  c = add(c, Rgb{0.9f, 0.9f, 1.0f}, std::exp(-std::hypot(x - aspect * 0.8f, y - 0.12f) * 40) * 0.9f);
  const float hill = 0.58f + 0.1f * std::sin(x * 3 + 1) + 0.03f * fbm(x * 4, 1, 137);
  if (y > hill) {
    const float d = (y - hill) / (1 - hill);
    c = mix(Rgb{0.7f, 0.72f, 0.88f}, Rgb{0.45f, 0.5f, 0.72f}, d);
    c = scale(c, 0.92f + 0.16f * fbm(x * 20, y * 40, 139, 3));
  }
  // Pines along the ridge.
  for (int k = 0; k < 9; ++k) {
    const float tx = aspect * (0.05f + 0.11f * k + 0.04f * rand01(k, 1, 149));
    const float base = 0.58f + 0.1f * std::sin(tx * 3 + 1) + 0.01f, th = 0.1f + 0.07f * rand01(k, 2, 149);
    if (y < base && y > base - th && std::fabs(x - tx) < (y - (base - th)) / th * 0.03f) c = Rgb{0.04f, 0.08f, 0.1f};
  }
  // The cabin with a warm glow on the snow.
  const float bx = aspect * 0.42f, by = 0.72f;
  const float glow = std::exp(-std::hypot(x - bx, (y - by) * 2) * 8);
  c = add(c, Rgb{1.0f, 0.6f, 0.25f}, glow * 0.35f);
  if (std::fabs(x - bx) < 0.12f && y > by - 0.08f && y < by + 0.02f) c = Rgb{0.22f, 0.13f, 0.1f};
  if (y > by - 0.16f && y < by - 0.08f && std::fabs(x - bx) < (y - (by - 0.16f)) * 1.7f) c = Rgb{0.85f, 0.85f, 0.95f};
  for (float wx : {bx - 0.06f, bx + 0.05f})
    if (std::fabs(x - wx) < 0.022f && std::fabs(y - (by - 0.035f)) < 0.02f) c = Rgb{1.0f, 0.78f, 0.35f};
  c = mix(c, Rgb{0.1f, 0.08f, 0.12f}, person(x, y, aspect * 0.62f, 0.86f, 0.14f, px));
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    // An option is never a folder: "demo_photos --help" once made a folder of that name.
    std::fprintf(stderr, "usage: demo_photos DIR (writes photo1.png .. photo5.png into DIR)\n");
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) ? 0 : 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  struct Photo {
    const char* name;
    int w, h;
    Scene scene;
  };
  const Photo photos[] = {{"photo1.png", 1600, 1200, beach},
                          {"photo2.png", 1080, 1440, lake},
                          {"photo3.png", 1920, 1080, meadow},
                          {"photo4.png", 1080, 1350, portrait},
                          {"photo5.png", 1200, 1600, snow}};
  uint32_t seed = 1;
  for (const Photo& p : photos)
    if (!render(dir / p.name, p.w, p.h, seed++, p.scene)) return 1;
  return 0;
}
