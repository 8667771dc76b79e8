// Photos keep their shape in every sample theme: a round disc photographed in a wide and in a tall
// photo comes out round in the exported video, in each orientation. The frames are decoded with
// the ffmpeg program, the discs found by their colour and measured by their second moments,
// which do not care how a card is turned.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <sys/wait.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "module/content/content_fixture.h"

namespace vantrel::test {
namespace {

enum Hue { kGreen = 0, kMagenta = 1 };

// A grey photo of w x h with a disc of `hue` at its centre, 0.3 of the short side across.
std::string discPhoto(const std::string& name, int w, int h, Hue hue) {
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  const double r = std::min(w, h) * 0.15, cx = w / 2.0, cy = h / 2.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const bool in = dx * dx + dy * dy <= r * r;
      p[0] = in ? (hue == kGreen ? 0 : 255) : 110;
      p[1] = in ? (hue == kGreen ? 255 : 0) : 110;
      p[2] = in ? (hue == kGreen ? 0 : 255) : 110;
    }
  return writeJpegPixels(name, rgb, w, h, TJPF_RGB, TJSAMP_444, 95);
}

struct Frame {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
};

// Frames of `file` sampled `perSecond` times a second, decoded by ffmpeg to RGB.
std::vector<Frame> decodeFrames(const std::string& file, int w, int h, int perSecond) {
  const std::string cmd = "ffmpeg -v error -i " + shellQuoted(file) + " -vf fps=" + std::to_string(perSecond) +
                          " -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  std::vector<Frame> frames;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return frames;
  for (;;) {
    Frame f{w, h, std::vector<unsigned char>(static_cast<size_t>(w) * h * 3)};
    if (fread(f.rgb.data(), 1, f.rgb.size(), p) != f.rgb.size()) break;
    frames.push_back(std::move(f));
  }
  pclose(p);
  return frames;
}

struct Blob {
  double area = 0, aspect = 0, ellipseFit = 0;
  bool touchesEdge = false;
};

// Connected areas of the frame in `hue`, with the aspect of the ellipse of their second moments
// (short axis over long axis) and how well that ellipse's area matches theirs (1: an ellipse).
std::vector<Blob> blobs(const Frame& f, Hue hue) {
  const int w = f.w, h = f.h;
  std::vector<char> mask(static_cast<size_t>(w) * h);
  for (int i = 0; i < w * h; ++i) {
    const int r = f.rgb[i * 3], g = f.rgb[i * 3 + 1], b = f.rgb[i * 3 + 2];
    mask[i] = hue == kGreen ? g - std::max(r, b) > 90 : std::min(r, b) - g > 90;
  }
  std::vector<Blob> out;
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (!mask[start]) continue;
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    bool edge = false;
    stack.assign(1, start);
    mask[start] = 0;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const int x = i % w, y = i / w;
      n += 1;
      sx += x;
      sy += y;
      sxx += double(x) * x;
      syy += double(y) * y;
      sxy += double(x) * y;
      edge = edge || x == 0 || y == 0 || x == w - 1 || y == h - 1;
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& q : next)
        if (q[0] >= 0 && q[1] >= 0 && q[0] < w && q[1] < h && mask[q[1] * w + q[0]]) {
          mask[q[1] * w + q[0]] = 0;
          stack.push_back(q[1] * w + q[0]);
        }
    }
    const double mx = sx / n, my = sy / n;
    const double cxx = sxx / n - mx * mx + 1.0 / 12, cyy = syy / n - my * my + 1.0 / 12, cxy = sxy / n - mx * my;
    const double tr = cxx + cyy, det = cxx * cyy - cxy * cxy;
    const double d = std::sqrt(std::max(0.0, tr * tr / 4 - det));
    const double l1 = tr / 2 + d, l2 = std::max(0.0, tr / 2 - d);
    out.push_back({n, std::sqrt(l2 / l1), n / (4 * M_PI * std::sqrt(std::max(det, 1e-9))), edge});
  }
  return out;
}

struct Theme {
  const char* package;
  const char* tmpl;
  bool slideshow;
};
struct Shape {
  const char* orientation;
  int height;  // of the 360 wide video
};
void PrintTo(const Theme& t, std::ostream* os) { *os << t.tmpl; }
void PrintTo(const Shape& s, std::ostream* os) { *os << s.orientation; }

class PhotoShape : public ::testing::TestWithParam<std::tuple<Theme, Shape>> {};

TEST_P(PhotoShape, DiscsStayRoundInTheExport) {
  const auto& [theme, shape] = GetParam();
  const std::string wide = discPhoto("fit/wide.jpg", 1280, 720, kGreen);
  const std::string tall = discPhoto("fit/tall.jpg", 720, 1280, kMagenta);
  const std::string file = (scratch() / "fit" / (std::string(theme.tmpl) + "-" + shape.orientation + ".mp4")).string();
  std::remove(file.c_str());
  const std::string cmd = shellQuoted(VANTREL_BINARY_DIR "/bin/vantrel") + " export --theme " +
                          shellQuoted(std::string(VANTREL_BINARY_DIR "/packages/") + theme.package) + " --template " +
                          theme.tmpl + " --photos " + shellQuoted(wide) + " " + shellQuoted(tall) +
                          " --name Ava --name Leo --quality 360 --quiet --orientation " + shape.orientation +
                          (theme.slideshow ? " --slide-seconds 1" : "") + " -o " + shellQuoted(file) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string log;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) log += buf;
  ASSERT_EQ(pclose(p), 0) << log;

  const std::vector<Frame> frames = decodeFrames(file, 360, shape.height, 4);
  ASSERT_GT(frames.size(), 4u);
  for (Hue hue : {kGreen, kMagenta}) {
    const char* which = hue == kGreen ? "the 16:9 photo's disc" : "the 9:16 photo's disc";
    // A disc whose card hides part of it or the frame cuts is no ellipse: only whole ones count.
    std::vector<double> aspects;
    for (const Frame& f : frames)
      for (const Blob& b : blobs(f, hue))
        if (b.area >= 200 && !b.touchesEdge && std::abs(b.ellipseFit - 1) < 0.03) aspects.push_back(b.aspect);
    ASSERT_FALSE(aspects.empty()) << which << " never shows whole";
    std::sort(aspects.begin(), aspects.end());
    const double median = aspects[aspects.size() / 2];
    std::printf("%s in %s %s: median aspect %.3f of %zu measured\n", which, theme.tmpl, shape.orientation, median,
                aspects.size());
    EXPECT_GT(median, 0.97) << which << ": " << aspects.size() << " measured, from " << aspects.front() << " to "
                            << aspects.back();
  }
}

INSTANTIATE_TEST_SUITE_P(SampleThemes, PhotoShape,
                         ::testing::Combine(::testing::Values(Theme{"photo-classic.pkg", "PhotoClassic", false},
                                                              Theme{"photo-mosaic.pkg", "PhotoMosaic", false},
                                                              Theme{"slideshow-glide.pkg", "SlideshowGlide", true},
                                                              Theme{"beat-pulse.pkg", "BeatPulse", true}),
                                            ::testing::Values(Shape{"portrait", 640}, Shape{"insta", 450},
                                                              Shape{"square", 360})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).tmpl) + "_" + std::get<1>(info.param).orientation;
                         });

}  // namespace
}  // namespace vantrel::test
