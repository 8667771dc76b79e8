// Draws the sample themes' images: `theme_art THEME DIR` writes THEME's PNG files into DIR/img.
// Every picture is computed here (gradients, soft dots, frames), so the themes carry no artwork
// from elsewhere and a build always makes the same files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/png_io.h"

namespace {

struct Rgba {
  float r, g, b, a;
};

using Shader = std::function<Rgba(float x, float y)>;  // x, y from 0 to 1, top left first

bool draw(const std::filesystem::path& file, int w, int h, const Shader& shade) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba c = shade((x + 0.5f) / w, (y + 0.5f) / h);
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      const float v[4] = {c.r, c.g, c.b, c.a};
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(std::lround(std::clamp(v[i], 0.0f, 1.0f) * 255));
    }
  std::string error;
  if (!vantrel::writePng(file.string(), w, h, px, true, &error)) {
    std::fprintf(stderr, "theme_art: %s: %s\n", file.string().c_str(), error.c_str());
    return false;
  }
  return true;
}

float smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

Rgba mix(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

/// A round soft dot, white, for glows and particles.
Rgba softDot(float x, float y) {
  const float d = std::hypot(x - 0.5f, y - 0.5f) * 2;
  const float a = std::pow(std::max(0.0f, 1 - d), 2.0f);
  return {1, 1, 1, a};
}

/// A four-pointed star with a soft core.
Rgba star(float x, float y) {
  const float dx = std::fabs(x - 0.5f) * 2, dy = std::fabs(y - 0.5f) * 2;
  const float d = std::hypot(dx, dy);
  const float rays = std::max(std::max(0.0f, 1 - dx * 8) * (1 - dy), std::max(0.0f, 1 - dy * 8) * (1 - dx));
  const float core = std::pow(std::max(0.0f, 1 - d * 2.5f), 1.5f);
  return {1, 1, 1, std::min(1.0f, rays * 0.9f + core)};
}

/// A frame border: opaque band around a transparent window, with a thin inner line.
Shader frame(Rgba band, Rgba line, float border) {
  return [=](float x, float y) -> Rgba {
    const float edge = std::min(std::min(x, 1 - x), std::min(y, 1 - y));
    if (edge > border) return {0, 0, 0, 0};
    if (edge > border * 0.8f) return line;
    return band;
  };
}

bool photoClassic(const std::filesystem::path& img) {
  const Rgba top{0.98f, 0.93f, 0.86f, 1}, bottom{0.86f, 0.72f, 0.64f, 1};
  return draw(img / "paper.png", 90, 160,
              [&](float x, float y) {
                // A warm vertical gradient with faint diagonal stripes.
                const float stripe = 0.03f * std::sin((x + y * 0.56f) * 60);
                Rgba c = mix(top, bottom, y);
                c.r += stripe, c.g += stripe, c.b += stripe;
                return c;
              }) &&
         draw(img / "frame.png", 128, 128, frame({1, 1, 1, 1}, {0.78f, 0.62f, 0.42f, 1}, 0.08f)) &&
         draw(img / "ribbon.png", 256, 64,
              [](float x, float y) -> Rgba {
                // A banner with notched ends.
                const float notch = 0.12f * (1 - std::fabs(y - 0.5f) * 2);
                const float a = (x > notch && x < 1 - notch) ? 1.0f : 0.0f;
                return mix({0.62f, 0.16f, 0.22f, a}, {0.45f, 0.08f, 0.14f, a}, y);
              }) &&
         draw(img / "glow.png", 64, 64, softDot) &&
         draw(img / "star.png", 64, 64, star);
}

bool sparkles(const std::filesystem::path& img) {
  return draw(img / "spark.png", 64, 64, star) && draw(img / "dot.png", 32, 32, softDot);
}

bool slideshowGlide(const std::filesystem::path& img) {
  return draw(img / "backdrop.png", 72, 128,
              [](float x, float y) {
                const float glow = smooth(0.9f, 0.0f, std::hypot(x - 0.5f, y - 0.35f));
                return mix({0.05f, 0.07f, 0.16f, 1}, {0.28f, 0.22f, 0.46f, 1}, glow);
              }) &&
         draw(img / "dot.png", 32, 32, softDot);
}

/// Sun rays: soft wedges round the centre, fading out towards the rim, white so the template
/// tints them.
Rgba rays(float x, float y) {
  const float dx = x - 0.5f, dy = y - 0.5f, r = std::hypot(dx, dy) * 2;
  const float wedge = std::pow(0.5f + 0.5f * std::cos(std::atan2(dy, dx) * 12), 6.0f);
  const float a = wedge * smooth(0.08f, 0.3f, r) * smooth(1.0f, 0.45f, r);
  return {1, 1, 1, a};
}

/// A neon ring with a brighter dash every thirtieth of a turn, so its spin shows.
Rgba neonRing(float x, float y) {
  const float dx = x - 0.5f, dy = y - 0.5f, r = std::hypot(dx, dy) * 2;
  const float band = std::exp(-std::pow((r - 0.9f) / 0.025f, 2.0f));
  const float halo = 0.35f * std::exp(-std::pow((r - 0.9f) / 0.08f, 2.0f));
  const float dash = 0.5f + 0.5f * std::cos(std::atan2(dy, dx) * 30);
  const float a = std::min(1.0f, band * (0.45f + 0.55f * dash) + halo);
  return {1, 1, 1, a};
}

/// A rounded bar for the level meter's segments.
Rgba meterSegment(float x, float y) {
  const float r = 0.3f;
  const float dx = std::max(0.0f, std::fabs(x - 0.5f) - (0.5f - r)) / r;
  const float dy = std::max(0.0f, std::fabs(y - 0.5f) - (0.5f - r)) / r;
  const float a = smooth(1.0f, 0.8f, std::hypot(dx, dy));
  return {1, 1, 1, a * (0.8f + 0.2f * (1 - y))};
}

bool beatPulse(const std::filesystem::path& img) {
  return draw(img / "backdrop.png", 72, 128,
              [](float x, float y) {
                // Night violet at the top to deep blue at the bottom, lighter behind the photo.
                const float glow = smooth(0.8f, 0.0f, std::hypot((x - 0.5f) * 0.8f, y - 0.45f));
                const Rgba c = mix({0.16f, 0.04f, 0.22f, 1}, {0.03f, 0.05f, 0.18f, 1}, y);
                return mix(c, {0.42f, 0.2f, 0.55f, 1}, glow * 0.6f);
              }) &&
         draw(img / "rays.png", 256, 256, rays) && draw(img / "ring.png", 256, 256, neonRing) &&
         draw(img / "segment.png", 32, 32, meterSegment) && draw(img / "spark.png", 64, 64, star) &&
         draw(img / "dot.png", 32, 32, softDot);
}


// The canvas of each orientation, in canvas units: what the preview camera sees.
struct Orientation {
  const char* suffix;
  int w, h;
};
const Orientation kOrientations[] = {{"portrait", 720, 1280}, {"insta", 1024, 1280}, {"square", 1280, 1280}};

/// Warm light leaking in from the edges: an orange glow from one corner, a red streak across the
/// other and a pale flare, transparent in the middle. `aspect` is width over height, so the
/// glows stay round in each orientation.
Shader lightLeak(float aspect) {
  return [=](float x, float y) -> Rgba {
    const float ax = x * aspect, corner = std::hypot(ax, y);
    const float glow = std::pow(smooth(0.95f, 0.0f, corner), 1.6f);
    const float streak = smooth(0.22f, 0.0f, std::fabs((aspect - ax) + (1 - y) * 0.7f - 0.45f)) *
                         smooth(0.0f, 0.5f, y);
    const float flare = std::pow(smooth(0.35f, 0.0f, std::hypot(ax - aspect * 0.82f, y - 0.18f)), 2.0f);
    Rgba c = mix({1.0f, 0.55f, 0.18f, glow * 0.85f}, {0.95f, 0.2f, 0.25f, streak * 0.6f}, streak / (glow + streak + 1e-4f));
    c.a = std::min(1.0f, glow * 0.85f + streak * 0.6f + flare * 0.7f);
    const float f = flare / (glow + streak + flare + 1e-4f);
    c = {c.r + (1 - c.r) * f, c.g + (0.95f - c.g) * f, c.b + (0.8f - c.b) * f, c.a};
    return c;
  };
}

/// An instant-print border: cream card with an even margin and a deep bottom band, a soft shadow
/// into the window and faint grain. `aspect` is width over height of the whole picture.
Shader polaroid(float aspect) {
  return [=](float x, float y) -> Rgba {
    const float side = 0.055f, top = side * aspect, bottom = top * 2.6f;
    const float inX = std::min(x - side, 1 - side - x), inY = std::min(y - top, 1 - bottom - y);
    const float grain = 0.015f * std::sin(x * 913 + y * 377) * std::sin(x * 211 - y * 733);
    const Rgba card{0.97f + grain, 0.95f + grain, 0.9f + grain, 1};
    if (inX < 0 || inY < 0) return card;
    // Inside the window: a thin shadow along its edges, then clear.
    const float edge = std::min(inX, inY / aspect);
    const float shadow = smooth(0.012f, 0.0f, edge) * 0.55f;
    return {0.1f, 0.08f, 0.06f, shadow};
  };
}

bool lightleakArt(const std::filesystem::path& img) {
  for (const Orientation& o : kOrientations)
    if (!draw(img / (std::string("leak-") + o.suffix + ".png"), o.w / 4, o.h / 4, lightLeak(float(o.w) / o.h)))
      return false;
  return true;
}

bool polaroidArt(const std::filesystem::path& img) {
  for (const Orientation& o : kOrientations)
    if (!draw(img / (std::string("border-") + o.suffix + ".png"), o.w / 2, o.h / 2, polaroid(float(o.w) / o.h)))
      return false;
  return true;
}

/// A rounded white card with a soft grey rim, for the mosaic's tiles.
Rgba tile(float x, float y) {
  const float r = 0.06f;
  const float dx = std::max(0.0f, std::fabs(x - 0.5f) - (0.5f - r)), dy = std::max(0.0f, std::fabs(y - 0.5f) - (0.5f - r));
  const float d = std::hypot(dx, dy);
  const float a = smooth(r, r - 0.01f, d);
  const float rim = smooth(0.5f - 0.02f, 0.5f, std::max(std::fabs(x - 0.5f), std::fabs(y - 0.5f)));
  return mix({1, 1, 1, a}, {0.82f, 0.84f, 0.88f, a}, rim);
}

bool photoMosaic(const std::filesystem::path& img) {
  return draw(img / "backdrop.png", 128, 128,
              [](float x, float y) {
                // Deep teal to night blue with a faint lattice of diamonds.
                const float lattice = std::fabs(std::sin((x + y) * 28)) * std::fabs(std::sin((x - y) * 28));
                Rgba c = mix({0.05f, 0.24f, 0.3f, 1}, {0.08f, 0.07f, 0.2f, 1}, y);
                const float l = 0.05f * smooth(0.85f, 1.0f, lattice);
                return Rgba{c.r + l, c.g + l, c.b + l, 1};
              }) &&
         draw(img / "tile.png", 128, 128, tile) &&
         draw(img / "band.png", 256, 64,
              [](float x, float y) -> Rgba {
                // A pill-shaped band, white so that the colour changes tint it.
                const float rx = std::max(0.0f, std::fabs(x - 0.5f) * 4 - 1.5f), ry = std::fabs(y - 0.5f) * 2;
                const float a = smooth(1.0f, 0.94f, std::hypot(rx * 2, ry));
                return {1, 1, 1, a * (0.85f + 0.15f * (1 - y))};
              }) &&
         draw(img / "dot.png", 64, 64, softDot);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: theme_art THEME DIR\n");
    return 2;
  }
  const std::string theme = argv[1];
  const std::filesystem::path img = std::filesystem::path(argv[2]) / "img";
  std::error_code ec;
  std::filesystem::create_directories(img, ec);
  if (ec) {
    std::fprintf(stderr, "theme_art: %s: %s\n", img.string().c_str(), ec.message().c_str());
    return 1;
  }
  bool ok = false;
  if (theme == "photo-classic") ok = photoClassic(img);
  else if (theme == "sparkles") ok = sparkles(img);
  else if (theme == "slideshow-glide") ok = slideshowGlide(img);
  else if (theme == "photo-mosaic") ok = photoMosaic(img);
  else if (theme == "lightleak") ok = lightleakArt(img);
  else if (theme == "polaroid") ok = polaroidArt(img);
  else if (theme == "beat-pulse") ok = beatPulse(img);
  else {
    std::fprintf(stderr, "theme_art: no images for theme %s\n", theme.c_str());
    return 2;
  }
  return ok ? 0 : 1;
}
