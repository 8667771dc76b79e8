// The user's texts and the module's log as `vantrel export` and `vantrel preview` show them: the
// names reach the video on every sample theme, a name without a place is warned about, the log
// level chooses the lines, and the preview window plays on after it made a video.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cli_runner.h"
#include "engine/render/png_io.h"

namespace vantrel::test {
namespace {

using namespace cli;

// Real JPEG photos; the sample themes bring their own songs.
const std::string& photos() {
  static const std::string p =
      quote(writeJpeg("texts/a.jpg", 1200, 900)) + " " + quote(writeJpeg("texts/b.jpg", 600, 900));
  return p;
}

// Where a theme shows its names, as fractions of the frame (left, top, right, bottom).
struct Box {
  double x0, y0, x1, y1;
};

struct NamedSample {
  const char* package;
  const char* tmpl;
  bool slideshow;  // one second per slide keeps the video short
  bool hasTexts;
  Box names;
};

void PrintTo(const NamedSample& s, std::ostream* os) { *os << s.tmpl; }

class NamesInExport : public ::testing::TestWithParam<NamedSample> {};

// The sample exported at 360 with the given --name options into `file`.
Result exportNamed(const NamedSample& s, const std::string& names, const std::string& file) {
  const Result r =
      vantrel("export --theme " + quote(kSamples + s.package) + " --template " + s.tmpl + " --photos " + photos() +
              (s.slideshow ? " --slide-seconds 1" : "") + " " + names + " --quality 360 --quiet -o " + quote(file));
  EXPECT_EQ(r.code, 0) << r.err;
  return r;
}

// Two exports that differ only in their names differ only where the theme shows the names, and
// there clearly; a theme without editable texts gives the same frames and warns.
TEST_P(NamesInExport, TheFramesDifferWhereTheNamesAreAndOnlyThere) {
  const NamedSample& s = GetParam();
  auto run = [&](const std::string& names, const std::string& file) {
    const Result r = exportNamed(s, names, file);
    const std::string warning =
        std::string("vantrel: warning: the theme ") + s.tmpl + " has no editable texts; --name ";
    EXPECT_EQ(r.err.find(warning) != std::string::npos, !s.hasTexts) << r.err;
    return decodeLuma(file);
  };
  const Frames a = run("--name Ava --name Leo", outFile(std::string(s.tmpl) + "-names-a.mp4"));
  const Frames b = run("--name Xyzw --name Qrst", outFile(std::string(s.tmpl) + "-names-b.mp4"));
  ASSERT_EQ(a.width, 360);
  ASSERT_EQ(a.height, 640);
  ASSERT_EQ(b.width, a.width);
  ASSERT_GT(a.luma.size(), 20u);
  ASSERT_EQ(a.luma.size(), b.luma.size());
  if (!s.hasTexts) {
    for (size_t i = 0; i < a.luma.size(); ++i) ASSERT_EQ(a.luma[i], b.luma[i]) << "frame " << i;
    return;
  }
  // Mean difference of 16 x 16 blocks: the encoder spreads a little of any change over the
  // frame, the changed names differ by far more.
  constexpr int kBlock = 16;
  const int bx0 = static_cast<int>(s.names.x0 * a.width), by0 = static_cast<int>(s.names.y0 * a.height);
  const int bx1 = static_cast<int>(std::ceil(s.names.x1 * a.width)),
            by1 = static_cast<int>(std::ceil(s.names.y1 * a.height));
  double inside = 0, outside = 0;
  int outsideX = -1, outsideY = -1;
  for (size_t f = 0; f < a.luma.size(); ++f)
    for (int y = 0; y + kBlock <= a.height; y += kBlock)
      for (int x = 0; x + kBlock <= a.width; x += kBlock) {
        double sum = 0;
        for (int yy = y; yy < y + kBlock; ++yy)
          for (int xx = x; xx < x + kBlock; ++xx) {
            const size_t i = static_cast<size_t>(yy) * a.width + xx;
            sum += std::abs(int(a.luma[f][i]) - int(b.luma[f][i]));
          }
        const double mean = sum / (kBlock * kBlock);
        const bool inBox = x < bx1 && x + kBlock > bx0 && y < by1 && y + kBlock > by0;
        if (inBox) inside = std::max(inside, mean);
        else if (mean > outside) outside = mean, outsideX = x, outsideY = y;
      }
  EXPECT_GT(inside, 20.0) << "the names differ where the theme shows them";
  EXPECT_LT(outside, 6.0) << "and only there; the largest difference is at " << outsideX << ", " << outsideY;
}

// Long names as people have them are drawn smaller to fit the theme's boxes: none reaches the
// frame's edges, not even when the beat scales the names up.
TEST_P(NamesInExport, LongNamesStayInsideTheFrame) {
  const NamedSample& s = GetParam();
  if (!s.hasTexts) GTEST_SKIP() << s.tmpl << " shows no names";
  auto run = [&](const std::string& names, const std::string& file) {
    exportNamed(s, names, file);
    return decodeLuma(file);
  };
  const Frames a = run("--name Ava --name Leo", outFile(std::string(s.tmpl) + "-short-names.mp4"));
  const Frames b = run("--name Maximilian --name \u0410\u043b\u0435\u043a\u0441\u0430\u043d\u0434\u0440\u0430",
                       outFile(std::string(s.tmpl) + "-long-names.mp4"));
  ASSERT_EQ(a.luma.size(), b.luma.size());
  ASSERT_GT(a.luma.size(), 20u);
  // Strips 8 pixels wide at the left and right edges, 16 high, over the rows of the names.
  constexpr int kStrip = 8, kRows = 16;
  const int by0 = static_cast<int>(s.names.y0 * a.height), by1 = static_cast<int>(std::ceil(s.names.y1 * a.height));
  double edge = 0;
  size_t at = 0;
  for (size_t f = 0; f < a.luma.size(); ++f)
    for (int y = by0; y + kRows <= by1; y += kRows / 2)
      for (int x0 : {0, a.width - kStrip}) {
        double sum = 0;
        for (int yy = y; yy < y + kRows; ++yy)
          for (int xx = x0; xx < x0 + kStrip; ++xx) {
            const size_t i = static_cast<size_t>(yy) * a.width + xx;
            sum += std::abs(int(a.luma[f][i]) - int(b.luma[f][i]));
          }
        if (sum / (kStrip * kRows) > edge) edge = sum / (kStrip * kRows), at = f;
      }
  EXPECT_LT(edge, 6.0) << "a long name reaches the frame's edge in frame " << at;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, NamesInExport,
    ::testing::Values(NamedSample{"photo-classic.pkg", "PhotoClassic", false, true, {0.25, 0.74, 0.75, 0.95}},
                      NamedSample{"photo-mosaic.pkg", "PhotoMosaic", false, true, {0.2, 0.0, 0.85, 0.13}},
                      NamedSample{"slideshow-glide.pkg", "SlideshowGlide", true, false, {}},
                      NamedSample{"beat-pulse.pkg", "BeatPulse", true, true, {0.0, 0.0, 1.0, 0.14}}),
    [](const auto& info) { return std::string(info.param.tmpl); });

// The level option chooses which of the module's lines the preview prints, and the warning for a
// name without a place is one line that the quiet levels leave out.
TEST(ModuleLogOnTheCommandLine, TheLevelChoosesTheLines) {
  const std::string warning =
      "vantrel: warning: the theme PhotoClassic has places for 2 texts; --name \"Kai\" is not shown";
  struct Row {
    const char* options;
    std::vector<std::string> shown, hidden;  // lines, or line beginnings
  } rows[] = {
      {"", {warning}, {"ShowWaitingDailog Call", "Final time = "}},
      {"--log-level warning", {warning}, {"ShowWaitingDailog Call", "Final time = "}},
      {"--log-level info", {warning, "Final time = "}, {"ShowWaitingDailog Call", "setTexture call"}},
      {"--log-level debug", {warning, "Final time = ", "ShowWaitingDailog Call", "setTexture call"}, {}},
      {"--log-level error", {}, {warning, "Final time = ", "ShowWaitingDailog Call"}},
      {"--log-level quiet", {}, {warning, "Final time = ", "ShowWaitingDailog Call"}},
      {"--quiet", {}, {warning, "Final time = ", "ShowWaitingDailog Call"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    const Result r =
        vantrel("preview --theme " + quote(kSamples + "photo-classic.pkg") + " --template PhotoClassic --photos " +
                photos() + " --name Ava --name Leo --name Kai --frames 10 " + row.options);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> printed = lines(r.err);
    auto has = [&](const std::string& start) {
      return std::any_of(printed.begin(), printed.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    for (const std::string& l : row.shown) EXPECT_TRUE(has(l)) << l << "\n" << r.err;
    for (const std::string& l : row.hidden) EXPECT_FALSE(has(l)) << l << "\n" << r.err;
    if (row.shown.empty()) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(std::count(printed.begin(), printed.end(), warning), row.shown.empty() ? 0 : 1);
  }
  const Result bad = vantrel("preview --theme x.pkg --template X --photos a.jpg --log-level loud");
  EXPECT_NE(bad.code, 0);
  EXPECT_NE(bad.err.find("--log-level"), std::string::npos) << bad.err;
}

// Creating a video in the preview window: the host hands the file over, the module returns to the
// preview and asks for the project (LoadVideo), and the preview plays the theme again instead of
// staying black.
TEST(PreviewWindow, PlaysOnAfterItMadeAVideo) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  const std::string shot = outFile("window-after-video.png");
  const std::string data = (scratch() / "window-data").string();
  fs::remove_all(data);
  const fs::path wrapper = scratch() / "press-c.sh";
  // The program runs in the background; once its window is there it gets the focus and a 'c'.
  std::ofstream(wrapper) << "#!/bin/sh\n\"$@\" &\npid=$!\n"
                            "xdotool search --sync --name 'vantrel preview' windowfocus --sync >/dev/null 2>&1\n"
                            "xdotool key c\nwait $pid\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  const Result r =
      vantrel("preview --theme " + quote(kSamples + "beat-pulse.pkg") + " --template BeatPulse --photos " + photos() +
                  " --slide-seconds 1 --quality 360 --window --frames 600 --surface --quiet" + " --data-dir " +
                  quote(data) + " --screenshot " + quote(shot),
              "SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 800x800x24' " + quote(wrapper.string()) + " ");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("video: " + data + "/Vantrel-"), std::string::npos) << "a video was made\n" << r.err;
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  std::string error;
  ASSERT_TRUE(readPng(shot, &w, &h, &rgba, &error)) << error;
  ASSERT_GT(w * h, 0);
  double light = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) light += rgba[i] + rgba[i + 1] + rgba[i + 2];
  EXPECT_GT(light / (3.0 * w * h), 20.0) << "the preview shows the theme again after the export";
}

}  // namespace
}  // namespace vantrel::test
