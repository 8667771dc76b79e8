// Every sample theme is laid out for the frame it records: exported at 360 in the portrait,
// insta (4:5) and square shapes, its picture reaches the frame's left and right edges (they are
// neither a flat colour nor a backdrop that stays the same beside a narrow column while the photos
// change) and no white border of a neighbouring card or slide shows at those edges. A photo theme
// also changes pictures without a cut and does not end on a still backdrop. The photos are the demo's drawn
// photographs, whose dimmed copies are never near white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "module/content/content_fixture.h"

namespace vantrel::test {
namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return "cannot run " + cmd;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  return pclose(p) == 0 ? std::string() : out.empty() ? "failed: " + cmd : out;
}

struct Frame {
  std::vector<unsigned char> rgb;
};

// Frames of `file` (w x h) sampled `perSecond` times a second, scaled to outW x outH when given.
std::vector<Frame> decodeFrames(const std::string& file, int w, int h, int perSecond, int outW = 0, int outH = 0) {
  if (outW > 0) {
    w = outW;
    h = outH;
  }
  const std::string scale = outW > 0 ? ",scale=" + std::to_string(outW) + ":" + std::to_string(outH) : "";
  const std::string cmd = "ffmpeg -v error -i " + shellQuoted(file) + " -vf fps=" + std::to_string(perSecond) + scale +
                          " -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  std::vector<Frame> frames;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return frames;
  for (;;) {
    Frame f{std::vector<unsigned char>(static_cast<size_t>(w) * h * 3)};
    if (fread(f.rgb.data(), 1, f.rgb.size(), p) != f.rgb.size()) break;
    frames.push_back(std::move(f));
  }
  pclose(p);
  return frames;
}

// One strip of `width` columns at the left or right edge, `inset` columns in: how much its luma varies down the
// frame (standard deviation, 0 to 255) and the longest run of rows whose strip is near white.
struct Edge {
  double spread = 0;
  int whiteRun = 0;
};

Edge edgeOf(const Frame& f, int w, int h, bool right, int inset, int width) {
  double sum = 0, sum2 = 0;
  int run = 0;
  Edge e;
  for (int y = 0; y < h; ++y) {
    double row = 0;
    bool white = true;
    for (int k = 0; k < width; ++k) {
      const int x = right ? w - 1 - inset - k : inset + k;
      const unsigned char* p = &f.rgb[(static_cast<size_t>(y) * w + x) * 3];
      row += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      white = white && p[0] > 225 && p[1] > 225 && p[2] > 225;
    }
    row /= width;
    sum += row;
    sum2 += row * row;
    run = white ? run + 1 : 0;
    e.whiteRun = std::max(e.whiteRun, run);
  }
  const double mean = sum / h;
  e.spread = std::sqrt(std::max(0.0, sum2 / h - mean * mean));
  return e;
}

// The luma of that strip, every other row, to compare frames.
std::vector<double> stripOf(const Frame& f, int w, int h, bool right, int inset, int width) {
  std::vector<double> v;
  for (int y = 0; y < h; y += 2)
    for (int k = 0; k < width; ++k) {
      const int x = right ? w - 1 - inset - k : inset + k;
      const unsigned char* p = &f.rgb[(static_cast<size_t>(y) * w + x) * 3];
      v.push_back(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
    }
  return v;
}

struct Case {
  const char* label;
  const char* package;
  const char* tmpl;
  const char* more;  // what is laid over the theme
  bool slideshow;
  int inset;  // columns a frame's own border takes at each edge (at 360)
};
struct Shape {
  const char* orientation;
  int height;  // of the 360 wide video
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }
void PrintTo(const Shape& s, std::ostream* os) { *os << s.orientation; }

const std::string kPackages = VANTREL_BINARY_DIR "/packages/";

class FrameFill : public ::testing::TestWithParam<std::tuple<Case, Shape>> {};

TEST_P(FrameFill, ThePictureReachesTheEdgesAndNoNeighbourShows) {
  const auto& [c, shape] = GetParam();
  const std::string photos = (scratch() / "fill-photos").string();
  ASSERT_EQ(run(shellQuoted(VANTREL_BINARY_DIR "/bin/demo_photos") + " " + shellQuoted(photos)), "");
  // A photo theme gets six photos, so that its pile (three) and its mosaic (five) start over.
  std::string photoList;
  for (int k : c.slideshow ? std::vector<int>{1, 2, 3} : std::vector<int>{1, 2, 3, 4, 5, 1})
    photoList += shellQuoted(photos + "/photo" + std::to_string(k) + ".png") + " ";
  const std::string file = (scratch() / "fill" / (std::string(c.label) + "-" + shape.orientation + ".mp4")).string();
  std::filesystem::create_directories(scratch() / "fill");
  std::remove(file.c_str());
  std::string more = c.more;
  if (!more.empty())
    more = " " + more.substr(0, more.find(' ')) + " " + shellQuoted(kPackages + more.substr(more.find(' ') + 1));
  ASSERT_EQ(run(shellQuoted(VANTREL_BINARY_DIR "/bin/vantrel") + " export --theme " + shellQuoted(kPackages + c.package) +
                " --template " + c.tmpl + " --photos " + photoList +
                " --name Ava --name Leo --quality 360 --quiet --orientation " + shape.orientation +
                (c.slideshow ? " --slide-seconds 2" : "") + more + " -o " + shellQuoted(file)),
            "");

  const std::vector<Frame> frames = decodeFrames(file, 360, shape.height, 4);
  ASSERT_GT(frames.size(), 12u);
  // A photo theme's first second (the intro's curtain) and last one and a half (the closing
  // curtain) may be plain on purpose.
  const size_t from = c.slideshow ? 1 : 4, to = frames.size() - (c.slideshow ? 1 : 6);
  int flat = 0, measured = 0;
  for (size_t i = from; i < to; ++i)
    for (bool right : {false, true}) {
      const Edge e = edgeOf(frames[i], 360, shape.height, right, c.inset, 6);
      ++measured;
      if (e.spread < 6) ++flat;
      // A frame's border is its own, and it may be white.
      if (c.inset == 0) {
        EXPECT_LT(e.whiteRun, shape.height / 8)
            << "a white border runs " << e.whiteRun << " rows down the " << (right ? "right" : "left") << " edge at "
            << i / 4.0 << " s: a neighbouring card shows";
      }
    }
  // A backdrop beside a narrow column never changes; a picture laid out to the edges changes
  // with the photos: the largest mean difference of a strip between two frames.
  for (bool right : {false, true}) {
    std::vector<std::vector<double>> strips;
    for (size_t i = from; i < to; ++i) strips.push_back(stripOf(frames[i], 360, shape.height, right, c.inset, 6));
    double change = 0;
    for (size_t i = 0; i < strips.size(); ++i)
      for (size_t j = i + 1; j < strips.size(); ++j) {
        double d = 0;
        for (size_t k = 0; k < strips[i].size(); ++k) d += std::abs(strips[i][k] - strips[j][k]);
        change = std::max(change, d / static_cast<double>(strips[i].size()));
      }
    std::printf("%s %s: %d of %d edge strips flat, the %s edge changes by up to %.1f\n", c.label, shape.orientation,
                flat, measured, right ? "right" : "left", change);
    EXPECT_GT(change, 3) << "the " << (right ? "right" : "left") << " edge stays the same backdrop whatever the photo";
  }
  // A photo's own plain sky or shadow may make an edge plain for a while; a flat backdrop is
  // plain all the time.
  EXPECT_LE(flat * 2, measured) << "the edges are a flat colour in " << flat << " of " << measured << " strips";

  if (c.slideshow) return;
  // A photo theme moves from one picture to the next without a cut (all cards of a pile or a
  // mosaic leaving in one frame made the mean luma jump by 46) and does not end on a still
  // backdrop (the curtain used to hold for half a second): every frame, small, at the video's
  // own rate.
  const int sw = 72, sh = shape.height / 5;
  const std::vector<Frame> all = decodeFrames(file, sw, sh, 30, sw, sh);
  ASSERT_GT(all.size(), 30u);
  std::vector<double> luma;
  for (const Frame& f : all) {
    double sum = 0;
    for (size_t k = 0; k < f.rgb.size(); k += 3) sum += 0.299 * f.rgb[k] + 0.587 * f.rgb[k + 1] + 0.114 * f.rgb[k + 2];
    luma.push_back(sum / (f.rgb.size() / 3));
  }
  // From the third frame: an overlay or a frame shows its variant from the second recorded frame
  // on (its start comes after the recording's first frame).
  for (size_t i = 2; i < luma.size(); ++i)
    EXPECT_LT(std::abs(luma[i] - luma[i - 1]), 20)
        << "a cut at " << i / 30.0 << " s: mean luma " << luma[i - 1] << " to " << luma[i];
  const Frame& end = all.back();
  const Frame& before = all[all.size() - 11];
  double change = 0;
  for (size_t k = 0; k < end.rgb.size(); ++k) change += std::abs(int(end.rgb[k]) - int(before.rgb[k]));
  change /= static_cast<double>(end.rgb.size());
  EXPECT_GT(change, 2) << "the last third of a second is a still picture (mean change " << change << ")";
}

INSTANTIATE_TEST_SUITE_P(
    SampleThemes, FrameFill,
    ::testing::Combine(::testing::Values(Case{"PhotoClassic", "photo-classic.pkg", "PhotoClassic", "", false, 0},
                                         Case{"PhotoMosaic", "photo-mosaic.pkg", "PhotoMosaic", "", false, 0},
                                         Case{"SlideshowGlide", "slideshow-glide.pkg", "SlideshowGlide",
                                              "--particle sparkles.pkg:Sparkles", true, 0},
                                         Case{"BeatPulse", "beat-pulse.pkg", "BeatPulse", "", true, 0},
                                         Case{"LightLeak", "photo-classic.pkg", "PhotoClassic",
                                              "--overlay lightleak.pkg:LightLeak", false, 0},
                                         Case{"Polaroid", "photo-classic.pkg", "PhotoClassic",
                                              "--frame polaroid.pkg:Polaroid", false, 30}),
                       ::testing::Values(Shape{"portrait", 640}, Shape{"insta", 450}, Shape{"square", 360})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).orientation;
    });

}  // namespace
}  // namespace vantrel::test
