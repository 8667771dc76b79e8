// The preview as the user sees it: its controls carry icons and labels, pausing shows, the texts
// of the preview and of the recording screen are readable, and the window keeps the phone's shape
// when resized, maps a click onto the control under it and shows its key help on `?`. Measured on
// screenshots: of the screen headless and under the scripted host, and of the X display under
// xvfb-run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>

#include "cli_runner.h"
#include "engine/core/registry.h"
#include "engine/render/png_io.h"
#include "script_runner.h"

namespace vantrel::test {
namespace {

using namespace cli;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

Picture load(const std::string& file) {
  Picture p;
  std::string error;
  EXPECT_TRUE(readPng(file, &p.width, &p.height, &p.rgba, &error)) << error;
  return p;
}

// A box of pixels, from the top left.
struct Box {
  int x0, y0, x1, y1;
};

// The box on the 720 x 1280 screen of a rectangle of the 1080 x 1920 control canvas (centre and
// size in canvas units, y up).
Box canvasBox(double cx, double cy, double sw, double sh) {
  const double s = 720.0 / 1080.0;
  return {
      static_cast<int>(std::lround((540 + cx - sw / 2) * s)), static_cast<int>(std::lround((960 - cy - sh / 2) * s)),
      static_cast<int>(std::lround((540 + cx + sw / 2) * s)), static_cast<int>(std::lround((960 - cy + sh / 2) * s))};
}

// WCAG relative luminance of an sRGB pixel.
double luminance(const uint8_t* p) {
  auto lin = [](uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(p[0]) + 0.7152 * lin(p[1]) + 0.0722 * lin(p[2]);
}

double contrastRatio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The contrast of a text in a box to its background: the background is the box's median
// luminance (letters cover less than half of a text's box), the letters the luminance farthest
// from it that at least 1% of the pixels reach.
double textContrast(const Picture& p, Box b) {
  std::vector<double> l;
  for (int y = std::max(b.y0, 0); y < std::min(b.y1, p.height); ++y)
    for (int x = std::max(b.x0, 0); x < std::min(b.x1, p.width); ++x) l.push_back(luminance(p.at(x, y)));
  if (l.empty()) return 0;
  std::sort(l.begin(), l.end());
  const double background = l[l.size() / 2];
  const size_t k = std::max<size_t>(1, l.size() / 100);
  const double dark = l[k - 1], light = l[l.size() - k];
  return std::max(contrastRatio(background, dark), contrastRatio(background, light));
}

// Shares of a box's pixels that are light (luma above 160) and dark (below 60).
struct Ink {
  double light = 0, dark = 0;
};

Ink ink(const Picture& p, Box b) {
  long light = 0, dark = 0, n = 0;
  for (int y = b.y0; y < b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x, ++n) {
      const uint8_t* q = p.at(x, y);
      const double luma = 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2];
      light += luma > 160;
      dark += luma < 60;
    }
  return {n ? static_cast<double>(light) / n : 0, n ? static_cast<double>(dark) / n : 0};
}

// Mean absolute difference of two pictures over a box, per channel value.
double difference(const Picture& a, const Picture& b, Box box) {
  double sum = 0;
  long n = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x)
      for (int c = 0; c < 3; ++c, ++n) sum += std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
  return n ? sum / n : 0;
}

// The preview scene's controls as the scene places them: every active control on the control
// canvas, with its centre and size in canvas units.
struct Control {
  std::string name;
  double x, y, w, h;
};

std::vector<Control> sceneControls() {
  std::ifstream in(VANTREL_SOURCE_DIR "/module/scenes/MainMenuScene.tmpl.json");
  const Json scene = Json::parse(in);
  std::vector<Control> out;
  for (const Json& root : scene["roots"]) {
    if (root["name"] != "ControlCanvas") continue;
    for (const Json& o : root["children"]) {
      if (o.value("active", true) == false) continue;
      bool control = false;
      for (const Json& c : o.value("components", Json::array()))
        control |= c["type"] == "Button" || c["type"] == "Toggle";
      if (!control) continue;
      const Json& rt = o["rectTransform"];
      const Json pos = rt.value("anchoredPosition", Json::array({0, 0}));
      out.push_back({o["name"], pos[0], pos[1], rt["sizeDelta"][0], rt["sizeDelta"][1]});
    }
  }
  return out;
}

const std::string& projectPhotos() {
  static const std::string p =
      quote(writeJpeg("window/a.jpg", 1200, 900)) + " " + quote(writeJpeg("window/b.jpg", 600, 900));
  return p;
}

std::string previewArgs(bool quiet = true) {
  return "preview --theme " + quote(kSamples + "beat-pulse.pkg") + " --template BeatPulse --photos " + projectPhotos() +
         " --quality 360 -y" + (quiet ? " --quiet" : "");
}

// The sample theme BeatPulse under the scripted host; the controls a theme may hide (the
// preview controller's own references to them) are left out where it hides them.
TEST(PreviewWindow, EveryControlShowsAnIconOrLabelOfItsOwn) {
  const std::string shot = outFile("controls.png");
  const std::string a = writeJpeg("window/ctl-a.jpg", 640, 480), b = writeJpeg("window/ctl-b.jpg", 480, 640);
  const ScriptRun run =
      runScriptText("frames 2\nsend ThemeLoader themeSize 1\nsend ThemeLoader ChangeImages " + a + "?" + b +
                    "\n"
                    "send ThemeLoader DownloadAssetBundle BeatPulse?" +
                    kSamples + "beat-pulse.pkg?" + kSamples +
                    "beat-pulse.m4a?\n"
                    "until-call CloseDailog 5\nframes 30\nscreenshot " +
                    shot +
                    "\n"
                    "print PreviewController.instance.resetSoundButton.activeInHierarchy\n"
                    "print PreviewController.instance.Motionpanelonoffbtn.activeInHierarchy\n"
                    "print PreviewController.instance.Videodurationpanelonbtn.activeInHierarchy\n");
  ASSERT_EQ(run.code, 0) << run.dump();
  const std::map<std::string, std::string> hideable = {
      {"ResetSoundButton", "PreviewController.instance.resetSoundButton.activeInHierarchy"},
      {"MotionPanelButton", "PreviewController.instance.Motionpanelonoffbtn.activeInHierarchy"},
      {"DurationPanelButton", "PreviewController.instance.Videodurationpanelonbtn.activeInHierarchy"}};
  const Picture p = load(shot);
  ASSERT_EQ(p.width, 720);
  std::vector<Control> controls;
  for (const Control& c : sceneControls())
    if (auto h = hideable.find(c.name); h == hideable.end() || run.value(h->second) == "true") controls.push_back(c);
  ASSERT_GE(controls.size(), 10u) << "the scene's controls are found";
  std::vector<Box> boxes;
  for (const Control& c : controls) {
    const Box b = canvasBox(c.x, c.y, c.w, c.h);
    boxes.push_back(b);
    // A flat rectangle has one colour; an icon has light strokes on a darker ground.
    const Ink i = ink(p, b);
    EXPECT_GT(i.light, 0.01) << c.name << ": light icon or label pixels";
    EXPECT_GT(i.dark, 0.10) << c.name << ": a dark ground around them";
  }
  // And no two controls of one size look the same.
  for (size_t a = 0; a < controls.size(); ++a)
    for (size_t b = a + 1; b < controls.size(); ++b) {
      if (controls[a].w != controls[b].w || controls[a].h != controls[b].h) continue;
      const Box ba = boxes[a], bb = boxes[b];
      double sum = 0;
      long n = 0;
      for (int y = 0; y < std::min(ba.y1 - ba.y0, bb.y1 - bb.y0); ++y)
        for (int x = 0; x < std::min(ba.x1 - ba.x0, bb.x1 - bb.x0); ++x, ++n)
          sum += std::abs(int(p.at(ba.x0 + x, ba.y0 + y)[1]) - int(p.at(bb.x0 + x, bb.y0 + y)[1]));
      EXPECT_GT(sum / std::max(n, 1L), 4.0) << controls[a].name << " and " << controls[b].name << " differ";
    }
}

// The preview without a theme under the scripted host: what changes is the controls' look only.
// Pausing changes the play/pause icon and shows a label; muting shows the muted speaker.
TEST(PreviewWindow, PausingAndMutingShowOnTheControls) {
  const std::string playing = outFile("playing.png"), paused = outFile("paused.png"), resumed = outFile("resumed.png"),
                    muted = outFile("muted.png"), unmuted = outFile("unmuted.png");
  const ScriptRun run = runScriptText("frames 5\nscreenshot " + playing +
                                      "\nsend PreviewController PlaypauseTheme\nframes 2\nexpect Time.timeScale 0\n"
                                      "screenshot " +
                                      paused +
                                      "\nsend PreviewController PlaypauseTheme\nframes 2\nexpect Time.timeScale 1\n"
                                      "screenshot " +
                                      resumed + "\ntoggle mute\nframes 2\nscreenshot " + muted +
                                      "\ntoggle mute\nframes 2\nscreenshot " + unmuted + "\n");
  ASSERT_EQ(run.code, 0) << run.dump();
  const Picture a = load(playing), b = load(paused), c = load(resumed), m = load(muted), u = load(unmuted);
  const Box button = canvasBox(0, -820, 140, 140), label = canvasBox(0, 540, 300, 110),
            mute = canvasBox(-250, -820, 140, 140);
  EXPECT_GT(difference(a, b, button), 10.0) << "the play/pause icon changes on pause";
  EXPECT_LT(difference(a, c, button), 1.0) << "and back on resume";
  EXPECT_GT(difference(a, b, label), 10.0) << "a label shows while paused";
  EXPECT_LT(difference(a, c, label), 1.0) << "and goes on resume";
  EXPECT_GE(textContrast(b, label), 4.5) << "the label reads against its ground";
  EXPECT_GT(difference(c, m, mute), 2.0) << "the mute control changes when muted";
  EXPECT_LT(difference(c, u, mute), 1.0) << "and back when the sound is on again";
}

// The preview's seek-bar times and the recording screen's percentage and message: light on dark.
TEST(PreviewWindow, PreviewAndRecordingTextsAreReadable) {
  const std::string preview = outFile("texts-preview.png"), recording = outFile("texts-recording.png");
  const std::string a = writeJpeg("window/rec-a.jpg", 640, 480), b = writeJpeg("window/rec-b.jpg", 480, 640);
  const std::string song = writeSong("window/song.wav", 8.0);
  app::ScriptOptions options;
  options.dataDir = (scratch() / "window-recording").string();
  const ScriptRun run = runScriptText(
      "answer SaveVideo PreviewController SaveVideo 360\n"
      "answer SaveVideo PreviewTexture CheckWatermarkStatus 0\n"
      "frames 2\n"
      "send ThemeLoader themeSize 1\n"
      "send ThemeLoader ChangeImages " +
          a + "?" + b +
          "\n"
          "send SlideManager ChangeDuration 1\n"
          "send ThemeLoader DownloadAssetBundle SlideshowTheme?" +
          kTestPackages + "slideshow-theme.pkg?" + song +
          "?\n"
          "until-call CloseDailog 5\nframes 70\nscreenshot " +
          preview +
          "\n"
          "click PreviewController CreateVideo\nframes 40\nexpect Scene.active \"CardSlideScene\"\n"
          "screenshot " +
          recording + "\n",
      options);
  ASSERT_EQ(run.code, 0) << run.dump();
  const Picture p = load(preview), r = load(recording);
  // The recording screen is laid out on a 720 x 1280 canvas, from its bottom: the percentage
  // 300 x 60 centred 200 units up, the message 680 x 50 centred 140 up, both above the
  // watermark's label that the output draws at the bottom right.
  ASSERT_EQ(r.width * 16, r.height * 9);
  const double u = r.width / 720.0;
  auto fromBottom = [&](double cx, double cy, double w, double h) {
    return Box{static_cast<int>((360 + cx - w / 2) * u), static_cast<int>(r.height - (cy + h / 2) * u),
               static_cast<int>((360 + cx + w / 2) * u), static_cast<int>(r.height - (cy - h / 2) * u)};
  };
  struct Case {
    const char* what;
    const Picture& picture;
    Box box;
  };
  const Case cases[] = {
      {"the elapsed time", p, canvasBox(-300, -700, 120, 40)},
      {"the total time", p, canvasBox(300, -700, 120, 40)},
      {"the recording percentage", r, fromBottom(0, 200, 300, 60)},
      {"the recording message", r, fromBottom(0, 140, 680, 50)},
  };
  for (const Case& c : cases) EXPECT_GE(textContrast(c.picture, c.box), 4.5) << c.what;
}

// The window under xvfb: resized to another shape it shows the screen whole in the phone's
// proportions; a click on the play/pause control there pauses; `?` brings up the key help.
TEST(PreviewWindow, ResizedWindowKeepsItsShapeTakesClicksAndShowsKeyHelp) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  const fs::path dir = scratch() / "window-resize";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string shot = outFile("window-help.png");
  const fs::path wrapper = dir / "drive.sh";
  // The window is made 700 x 400; the play/pause control (canvas 0, -820 of 1080 x 1920) is then
  // at x 237 + 225 / 2, y 400 * (960 + 820) / 1920 in the window.
  // The program's key list on standard error says its frames have begun (before, the window
  // shows nothing new); it is passed on at the end.
  std::ofstream(wrapper) << "#!/bin/sh\nd=" << dir.string() << "\n\"$@\" 2>$d/err &\npid=$!\n"
                         << "w=$(xdotool search --sync --name 'vantrel preview' | head -1)\n"
                            "for i in $(seq 1 600); do grep -q '^keys:' $d/err && break; sleep 0.1; done\n"
                            // Until the window has been mapped, the program's own size can still win: resized
                            // again until the new size holds.
                            "for i in $(seq 1 30); do xdotool windowsize $w 700 400; sleep 1\n"
                            "  xdotool getwindowgeometry $w | grep -q 'Geometry: 700x400' && break; done\n"
                            "xdotool getwindowgeometry $w > $d/geometry\n"
                            "ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 800x800 -i $DISPLAY "
                            "-frames:v 1 $d/resized.png\n"
                            "xdotool mousemove --window $w 349 371 click 1; sleep 1\n"
                            "ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 800x800 -i $DISPLAY "
                            "-frames:v 1 $d/clicked.png\n"
                            "xdotool windowfocus --sync $w; xdotool key question; sleep 1; xdotool key q\n"
                            "wait $pid\ncode=$?\ncat $d/err >&2\nexit $code\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  const Result r =
      vantrel(previewArgs(false) + " --window --screenshot " + quote(shot),
              "SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 800x800x24' " + quote(wrapper.string()) + " ");
  ASSERT_EQ(r.code, 0) << r.err;

  std::smatch m;
  const std::string geometry = slurp(dir / "geometry");
  ASSERT_TRUE(std::regex_search(geometry, m, std::regex(R"(Position: (\d+),(\d+)[\s\S]*Geometry: (\d+)x(\d+))")))
      << geometry;
  const int wx = std::stoi(m[1]), wy = std::stoi(m[2]), ww = std::stoi(m[3]), wh = std::stoi(m[4]);
  ASSERT_EQ(ww, 700);
  ASSERT_EQ(wh, 400);
  // The picture's known shape: the preview's dark grey backdrop spans the screen's whole width
  // and 66% of its height, centred.
  const Picture resized = load((dir / "resized.png").string());
  auto backdrop = [&](int x, int y) {
    const uint8_t* q = resized.at(wx + x, wy + y);
    return std::abs(q[0] - 20) <= 5 && std::abs(q[1] - 20) <= 5 && std::abs(q[2] - 26) <= 5;
  };
  int x0 = ww, y0 = wh, x1 = -1, y1 = -1;
  for (int x = 0; x < ww; ++x)
    if (backdrop(x, wh / 2)) x0 = std::min(x0, x), x1 = std::max(x1, x);
  ASSERT_GT(x1, x0) << "the window shows the preview's backdrop";
  // Its height along its left edge, where no control lies over it.
  for (int y = 0; y < wh; ++y)
    if (backdrop(x0 + 1, y)) y0 = std::min(y0, y), y1 = std::max(y1, y);
  ASSERT_GT(x1, x0) << "the window shows the preview's backdrop";
  const double pw = x1 - x0 + 1, ph = (y1 - y0 + 1) / 0.66;
  EXPECT_NEAR(pw / ph, 720.0 / 1280.0, 0.02) << pw << " x " << ph;
  EXPECT_NEAR(pw, wh * 720.0 / 1280.0, 3) << "the picture fills the window's height";
  EXPECT_NEAR(x0, ww - 1 - x1, 3) << "with equal bars on both sides";

  // The click paused the preview: the control shows the play icon.
  const Picture clicked = load((dir / "clicked.png").string());
  const Box button{wx + 237 + 112 - 20, wy + 371 - 20, wx + 237 + 112 + 20, wy + 371 + 20};
  EXPECT_GT(difference(resized, clicked, button), 3.0) << "the click reached the play/pause control";

  // The key help covers the screen with its list.
  const Picture help = load(shot);
  EXPECT_GE(textContrast(help, canvasBox(0, 760, 600, 110)), 4.5) << "its title";
  EXPECT_GE(textContrast(help, canvasBox(-250, 60, 420, 900)), 4.5) << "its keys";
  EXPECT_GE(textContrast(help, canvasBox(240, 60, 520, 900)), 4.5) << "what they do";
  const Ink side = ink(help, canvasBox(448.2, 400, 140, 140));
  EXPECT_LT(side.light, 0.01) << "the controls under it are dimmed";
}

}  // namespace
}  // namespace vantrel::test
