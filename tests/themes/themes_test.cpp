// The sample theme library: every package built from themes/ loads through the host's messages
// and plays to its end in each orientation, in fixed-step frames, with its own song and without a
// failure in the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/script_runner.h"
#include "module/content/content_fixture.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vantrel::test {
namespace {

const std::string kPackages = VANTREL_BINARY_DIR "/packages/";

// One run: a theme, optionally with a particle effect over it, and the song of the sample.
struct Sample {
  const char* label;
  const char* theme;          // template and package of the theme
  const char* themePackage;
  const char* particle;       // template and package of the particle effect, or ""
  const char* particlePackage;
  const char* songOf;         // the sample whose song plays
  bool slideshow;
  bool record;                // the theme itself carries a ParticleData record
};

// Each sample package takes part in at least one run; a particle effect plays over a theme.
const Sample kSamples[] = {
    {"PhotoClassic", "PhotoClassic", "photo-classic", "", "", "photo-classic", false, false},
    {"PhotoMosaic", "PhotoMosaic", "photo-mosaic", "", "", "photo-mosaic", false, false},
    {"Sparkles over PhotoClassic", "PhotoClassic", "photo-classic", "Sparkles", "sparkles", "sparkles", false, false},
    {"SlideshowGlide with Sparkles", "SlideshowGlide", "slideshow-glide", "Sparkles", "sparkles", "slideshow-glide", true, false},
    {"BeatPulse", "BeatPulse", "beat-pulse", "", "", "beat-pulse", true, true},
};
const char* const kPackageNames[] = {"photo-classic", "photo-mosaic", "sparkles", "slideshow-glide",
                                     "lightleak",     "polaroid",     "beat-pulse"};

// An overlay or a frame laid over PhotoClassic through the host's message.
struct Decoration {
  const char* name;     // template and package
  const char* package;
  const char* load;     // the LoadOverlayFrame message
  const char* instance; // LoadOverlayFrame field holding the instance
  const char* variants; // the variant list on the template's root
};
const Decoration kDecorations[] = {
    {"LightLeak", "lightleak", "LoadOverlay", "OverlayBundleObject", "OverlayData.instance.OverlayObject"},
    {"Polaroid", "polaroid", "LoadFrame", "FrameBundleObject", "FrameData.instance.FrameObject"},
};

const char* const kOrientations[] = {"", "portrait 720x1280", "720x900", "square 720x720"};
const char* const kParticleRoots[] = {"", "_720X1280", "_720X900", "_720X720"};

std::string pkg(const char* package) { return kPackages + package + ".pkg"; }
std::string song(const char* package) { return kPackages + package + ".m4a"; }

// The log lines of a run that report a failure: a step that threw (its handler logs a prefix such
// as "... Ex : " or "ex" and the exception's text), a missing object, an animation event without
// a receiver, a load that failed.
bool isFailure(const std::string& line) {
  // The handlers' prefixes: "Ex", "ex", "EX" as a word or glued to the message that follows
  // ("load Exobject ..."), but not "Exit" or "export".
  static const std::regex prefix(R"((^|[ ,(])(Ex|ex|EX)(?!it |port))");
  static const std::regex failure(
      R"((exception|error|fail|missing|\bnull|no receiver|not set|no such|cannot|could not|)"
      R"(out of range|unknown|invalid|expected|without a|\bno [a-z]|\bhas no\b|\bholds [0-9]+))",
      std::regex::icase);
  if (line.rfind("log ", 0) != 0) return false;
  const std::string text = line.substr(4);
  return std::regex_search(text, prefix) || std::regex_search(text, failure);
}

std::string photoList() {
  // Photos of three shapes, so the slots see portrait, landscape and square pictures.
  return writeJpeg("samples/wide.jpg", 1200, 800) + "?" + writeJpeg("samples/tall.jpg", 800, 1200) + "?" +
         writeJpeg("samples/square.jpg", 900, 900) + "?" + writeJpeg("samples/wide2.jpg", 1000, 700);
}

ScriptRun playToTheEnd(const Sample& s, int orientation) {
  const bool particle = *s.particle != 0;
  const std::string bundle = std::string(s.theme) + "?" + pkg(s.themePackage) + "?" + song(s.songOf) + "?" +
                             (particle ? std::string(s.particle) + "?" + pkg(s.particlePackage) : std::string());
  std::string prints;
  if (particle || s.record)
    for (int o = 1; o <= 3; ++o) prints += std::string("print ParticleData.instance.") + kParticleRoots[o] + ".activeSelf\n";
  // A photo theme tells the host when it is over; a slideshow stops at its length (eight
  // seconds here: four photos of two seconds).
  const std::string toTheEnd = s.slideshow ? "run 10\n" : "until-call themeplaypause 90\n";
  return runScriptText("answer CheckVersion PreviewTexture checkAndroidVersion 33\n"
                       "frames 2\n"
                       "send ThemeLoader themeSize " + std::to_string(orientation) + "\n"
                       "send ThemeLoader ChangeImages " + photoList() + "\n"
                       "send SlideManager ChangeDuration 2\n"
                       "send ThemeLoader DownloadAssetBundle " + bundle + "\n"
                       "until-call CloseDailog 5\n"
                       "frames 3\n"
                       "print PreviewController.instance.ThemeLoadObj.name\n"
                       "print ThemeMusicHandle.instance.audioSourceMp3.isPlaying\n"
                       "print dontDestroyScript.totalThemeTime\n" + prints + toTheEnd +
                       "frames 2\n"
                       "print Time.timeScale\n"
                       "print PreviewController.instance.ReplayButton.activeSelf\n");
}

TEST(SampleThemes, EveryPackageIsBuiltWithItsSong) {
  for (const char* name : kPackageNames) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::is_regular_file(pkg(name)));
    // The song is AAC in an M4A file and lasts its twelve bars and the ring-out.
    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, song(name).c_str(), nullptr, nullptr), 0) << song(name);
    EXPECT_GE(avformat_find_stream_info(in, nullptr), 0);
    ASSERT_EQ(in->nb_streams, 1u);
    EXPECT_EQ(in->streams[0]->codecpar->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(in->streams[0]->codecpar->ch_layout.nb_channels, 2);
    const double seconds = static_cast<double>(in->duration) / AV_TIME_BASE;
    EXPECT_GT(seconds, 20.0);
    EXPECT_LT(seconds, 40.0);
    avformat_close_input(&in);
  }
}

TEST(SampleThemes, SparklesFollowTheBeatOfTheSong) {
  // The sampler's value rises above the synchronizers' threshold once on each kick and falls
  // below it between kicks, so the particles change with the beat: over three seconds of the
  // 120 BPM song, one rise per kick (a burst of crossings on every kick was the fault of a
  // spectrum too short to hold the bass's energy).
  std::string samples;
  for (int i = 0; i < 180; ++i) samples += "frames 1\nprint Spectrolizer.spectrumValue\n";
  const std::string bundle = "PhotoClassic?" + pkg("photo-classic") + "?" + song("sparkles") + "?Sparkles?" + pkg("sparkles");
  ScriptRun r = runScriptText("frames 2\n"
                              "send ThemeLoader themeSize 1\n"
                              "send ThemeLoader ChangeImages " + photoList() + "\n"
                              "send ThemeLoader DownloadAssetBundle " + bundle + "\n"
                              "until-call CloseDailog 5\n"
                              "run 1\n" + samples +
                              "print ParticleData.instance.AllUsedSynchronizablePlugins._SynchronizeParticle[0].Beats\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  const double threshold = std::stod(r.value("ParticleData.instance.AllUsedSynchronizablePlugins._SynchronizeParticle[0].Beats"));
  int above = 0, below = 0, rises = 0;
  bool wasAbove = true;  // a rise counts only after the value was seen below
  for (const std::string& line : r.lines) {
    const std::string prefix = "value Spectrolizer.spectrumValue ";
    if (line.rfind(prefix, 0) != 0) continue;
    const bool isAbove = std::stod(line.substr(prefix.size())) > threshold;
    (isAbove ? above : below)++;
    rises += isAbove && !wasAbove;
    wasAbove = isAbove;
  }
  EXPECT_GT(above, 4) << r.dump();
  EXPECT_GT(below, 4) << r.dump();
  EXPECT_GE(rises, 5) << "six kicks in three seconds";
  EXPECT_LE(rises, 7) << "one rise per kick";
}

TEST(SampleThemes, BeatPulseMovesOnTheBeatsOfItsSong) {
  // Frame by frame: the sampled song crosses the synchronizers' threshold on its kicks, and the
  // photos' scale and the pulse line's points jump towards their beat values right after a
  // crossing and relax towards their rest values in between.
  const std::string plugins = "ParticleData.instance.AllUsedSynchronizablePlugins.";
  struct Moved {
    std::string value, beat, rest;  // paths: the synchronized number, its beat and rest values
  };
  const Moved moved[] = {
      {plugins + "_SynchronizeScale[0].transform.localScale", plugins + "_SynchronizeScale[0].beatScale",
       plugins + "_SynchronizeScale[0].restScale"},
      {plugins + "_SynchronizePosition[0].transform.localPosition", plugins + "_SynchronizePosition[0].beatPos",
       plugins + "_SynchronizePosition[0].restPos"},
  };
  std::string frames;
  const int kFrames = 120;
  for (int i = 0; i < kFrames; ++i) {
    frames += "frames 1\nprint Spectrolizer.spectrumValue\n";
    for (const Moved& m : moved) frames += "print " + m.value + "\n";
  }
  std::string settings = "print " + plugins + "_SynchronizeScale[0].Beats\n";
  for (const Moved& m : moved) settings += "print " + m.beat + "\nprint " + m.rest + "\n";
  ScriptRun r = runScriptText("frames 2\n"
                              "send ThemeLoader themeSize 1\n"
                              "send ThemeLoader ChangeImages " + photoList() + "\n"
                              "send SlideManager ChangeDuration 2\n"
                              "send ThemeLoader DownloadAssetBundle BeatPulse?" + pkg("beat-pulse") + "?" +
                              song("beat-pulse") + "?\n"
                              "until-call CloseDailog 5\n"
                              "run 1\n" + settings + frames);
  ASSERT_EQ(r.code, 0) << r.dump();
  // The first number of a printed value: a number, or the first of a vector (the scale's x) or,
  // with `second`, its second (the position's y).
  auto number = [](const std::string& json, bool second) {
    std::string s = json;
    if (!s.empty() && s[0] == '[') {
      s = s.substr(1);
      if (second) s = s.substr(s.find(',') + 1);
    }
    return std::stod(s);
  };
  auto series = [&](const std::string& path, bool second) {
    std::vector<double> out;
    const std::string prefix = "value " + path + " ";
    for (const std::string& line : r.lines)
      if (line.rfind(prefix, 0) == 0) out.push_back(number(line.substr(prefix.size()), second));
    return out;
  };
  const double threshold = std::stod(r.value(plugins + "_SynchronizeScale[0].Beats"));
  const std::vector<double> spectrum = series("Spectrolizer.spectrumValue", false);
  ASSERT_EQ(spectrum.size(), size_t(kFrames));
  std::vector<bool> crossed(kFrames, false);
  int crossings = 0;
  for (int i = 1; i < kFrames; ++i)
    if ((spectrum[i - 1] > threshold) != (spectrum[i] > threshold)) crossed[i] = true, ++crossings;
  EXPECT_GE(crossings, 4) << "two seconds of a song at 128 beats a minute";
  for (size_t k = 0; k < std::size(moved); ++k) {
    const Moved& m = moved[k];
    SCOPED_TRACE(m.value);
    const bool second = k == 1;
    const double beat = number(r.value(m.beat), second), rest = number(r.value(m.rest), second);
    ASSERT_NE(beat, rest);
    const std::vector<double> v = series(m.value, second);
    ASSERT_EQ(v.size(), size_t(kFrames));
    // Where the value is along the way from rest (0) to beat (1).
    auto along = [&](int i) { return (v[i] - rest) / (beat - rest); };
    int nearBeat = 0, nearRest = 0;
    for (int i = 1; i < kFrames; ++i) {
      nearBeat += along(i) > 0.9;
      nearRest += along(i) < 0.5;
      // A move towards the beat value follows a crossing of this frame or the two before it (the
      // synchronizer may read the value the sampler published in the frame before).
      if (along(i) > along(i - 1) + 0.01) {
        bool afterCrossing = false;
        for (int j = std::max(1, i - 2); j <= i; ++j) afterCrossing = afterCrossing || crossed[j];
        EXPECT_TRUE(afterCrossing) << "frame " << i << " moved without a beat";
      }
    }
    EXPECT_GT(nearBeat, 3) << "it reaches its beat value";
    EXPECT_GT(nearRest, 3) << "and relaxes between beats";
  }
}

TEST(SampleThemes, BeatPulseHandsItsNamesToTheTextEditorInEachOrientation) {
  // The editable texts of the orientation go to the host's text editor, and the edited record
  // comes back into the texts that show.
  for (int orientation = 1; orientation <= 3; ++orientation) {
    SCOPED_TRACE(kOrientations[orientation]);
    const std::string texts = "ParticleData.instance.EditableText[" + std::to_string(orientation - 1) + "]._Text";
    ScriptRun r = runScriptText("frames 2\n"
                                "send ThemeLoader themeSize " + std::to_string(orientation) + "\n"
                                "send ThemeLoader ChangeImages " + photoList() + "\n"
                                "send SlideManager ChangeDuration 2\n"
                                "send ThemeLoader DownloadAssetBundle BeatPulse?" + pkg("beat-pulse") + "?" +
                                song("beat-pulse") + "?\n"
                                "until-call CloseDailog 5\n"
                                "frames 3\n"
                                "click PreviewController OpenTextEditor\n"
                                "frames 2\n"
                                "send getTextData EditText {\"data\":[\"Mia\",\"Max\"],\"Bdate\":\"0\",\"Bmonth\":\"0\"}\n"
                                "run 0.5\n"
                                "print " + texts + "[0].text\n"
                                "print " + texts + "[1].text\n"
                                "print " + texts + "[0].gameObject.activeInHierarchy\n");
    ASSERT_EQ(r.code, 0) << r.dump();
    for (const std::string& line : r.lines) EXPECT_FALSE(isFailure(line)) << line;
    EXPECT_TRUE(r.has(R"(call EditInput ["{\"Bdate\":\"0\",\"Bmonth\":\"0\",\"data\":[\"Ava\",\"Leo\"]}"])")) << r.dump();
    EXPECT_EQ(r.value(texts + "[0].text"), "\"Mia\"");
    EXPECT_EQ(r.value(texts + "[1].text"), "\"Max\"");
    EXPECT_EQ(r.value(texts + "[0].gameObject.activeInHierarchy"), "true");
  }
}

TEST(SampleThemes, EachPlaysToItsEndInEachOrientationWithoutAFailure) {
  for (const Sample& s : kSamples) {
    for (int orientation = 1; orientation <= 3; ++orientation) {
      SCOPED_TRACE(std::string(s.label) + " in " + kOrientations[orientation]);
      ScriptRun r = playToTheEnd(s, orientation);
      ASSERT_EQ(r.code, 0) << r.dump();
      for (const std::string& line : r.lines) EXPECT_FALSE(isFailure(line)) << line;
      EXPECT_EQ(r.value("PreviewController.instance.ThemeLoadObj.name"), "\"" + std::string(s.theme) + "\"");
      EXPECT_EQ(r.value("ThemeMusicHandle.instance.audioSourceMp3.isPlaying"), "true") << "its song plays";
      EXPECT_NE(r.value("dontDestroyScript.totalThemeTime"), "0");
      if (*s.particle || s.record) {
        for (int o = 1; o <= 3; ++o)
          EXPECT_EQ(r.value(std::string("ParticleData.instance.") + kParticleRoots[o] + ".activeSelf"),
                    o == orientation ? "true" : "false")
              << "only the record's root of the orientation shows";
      }
      if (!s.slideshow) {
        EXPECT_EQ(r.count("call themeplaypause [false]"), 1) << "it ends once";
      }
      EXPECT_EQ(r.value("Time.timeScale"), "0") << "frozen at its end";
      EXPECT_EQ(r.value("PreviewController.instance.ReplayButton.activeSelf"), "true");
    }
  }
}

TEST(SampleThemes, PhotoMosaicFillsItsFiveSlotsFromFewerPhotos) {
  // A special photo theme repeats the photos, from the first, until every slot has one.
  std::string prints;
  for (int k = 0; k < 5; ++k) prints += "print VideoImageLoop.instance.VideoImg[" + std::to_string(k) + "].sprite\n";
  ScriptRun r = runScriptText("frames 2\n"
                              "send ThemeLoader themeSize 1\n"
                              "send ThemeLoader ChangeImages " + writeJpeg("samples/first.jpg", 800, 600) + "?" +
                              writeJpeg("samples/second.jpg", 600, 800) + "\n"
                              "send ThemeLoader DownloadAssetBundle PhotoMosaic?" + pkg("photo-mosaic") + "?" +
                              song("photo-mosaic") + "?\n"
                              "until-call CloseDailog 5\n"
                              "frames 3\n" + prints + "until-call themeplaypause 30\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  for (const std::string& line : r.lines) EXPECT_FALSE(isFailure(line)) << line;
  const char* const expected[] = {"first.jpg", "second.jpg", "first.jpg", "second.jpg", "first.jpg"};
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(r.value("VideoImageLoop.instance.VideoImg[" + std::to_string(k) + "].sprite"),
              "\"" + std::string(expected[k]) + "\"")
        << "slot " << k;
}

TEST(SampleThemes, OverlaysAndFramesShowTheVariantOfEachOrientationOverATheme) {
  for (const Decoration& d : kDecorations) {
    for (int orientation = 1; orientation <= 3; ++orientation) {
      SCOPED_TRACE(std::string(d.name) + " in " + kOrientations[orientation]);
      std::string prints;
      for (int v = 0; v < 3; ++v) prints += std::string("print ") + d.variants + "[" + std::to_string(v) + "].activeSelf\n";
      ScriptRun r = runScriptText("answer CheckVersion PreviewTexture checkAndroidVersion 33\n"
                                  "frames 2\n"
                                  "send ThemeLoader themeSize " + std::to_string(orientation) + "\n"
                                  "send ThemeLoader ChangeImages " + photoList() + "\n"
                                  "send ThemeLoader DownloadAssetBundle PhotoClassic?" + pkg("photo-classic") + "?" +
                                  song("photo-classic") + "?\n"
                                  "until-call CloseDailog 5\n"
                                  "send LoadOverlayFrame " + d.load + " " + d.name + "?" + pkg(d.package) + "\n"
                                  "frames 30\n"
                                  "print LoadOverlayFrame.instance." + d.instance + ".name\n" + prints +
                                  "run 3\n");
      ASSERT_EQ(r.code, 0) << r.dump();
      for (const std::string& line : r.lines) EXPECT_FALSE(isFailure(line)) << line;
      EXPECT_EQ(r.value(std::string("LoadOverlayFrame.instance.") + d.instance + ".name"), "\"" + std::string(d.name) + "\"");
      for (int v = 0; v < 3; ++v)
        EXPECT_EQ(r.value(std::string(d.variants) + "[" + std::to_string(v) + "].activeSelf"),
                  v + 1 == orientation ? "true" : "false")
            << "only the variant of the orientation shows";
    }
  }
}

TEST(SampleThemes, TheAuthoringGuidesExamplePacksAndShows) {
  // The smallest complete example of docs/authoring.md, taken from the page as it is written.
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(VANTREL_BINARY_DIR) / "authoring-example";
  fs::remove_all(dir);
  std::ifstream doc(VANTREL_SOURCE_DIR "/docs/authoring.md");
  std::string line, file, body;
  bool inBlock = false;
  int files = 0;
  const std::regex named(R"(^`glow/([^`]+)`)");
  std::smatch m;
  while (std::getline(doc, line)) {
    if (inBlock && line == "```") {
      fs::create_directories((dir / file).parent_path());
      std::ofstream(dir / file) << body;
      ++files, inBlock = false, file.clear();
    } else if (inBlock) {
      body += line + "\n";
    } else if (line == "```json" && !file.empty()) {
      inBlock = true, body.clear();
    } else if (std::regex_search(line, m, named)) {
      file = m[1];
    }
  }
  ASSERT_EQ(files, 3) << "a template, a clip and a controller";
  const std::string out = (dir / "glow.pkg").string();
  ASSERT_EQ(std::system((VANTREL_BINARY_DIR "/bin/vantrel pack " + dir.string() + " -o " + out + " > /dev/null").c_str()), 0);
  ScriptRun r = runScriptText("frames 2\n"
                              "send ThemeLoader themeSize 3\n"
                              "send ThemeLoader ChangeImages " + photoList() + "\n"
                              "send ThemeLoader DownloadAssetBundle PhotoClassic?" + pkg("photo-classic") + "?" +
                              song("photo-classic") + "?\n"
                              "until-call CloseDailog 5\n"
                              "send LoadOverlayFrame LoadOverlay Glow?" + out + "\n"
                              "frames 30\n"
                              "print OverlayData.instance.OverlayObject[2].activeSelf\n"
                              "print LoadOverlayFrame.instance.OverlayBundleObject.name\n"
                              "run 1\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  for (const std::string& l : r.lines) EXPECT_FALSE(isFailure(l)) << l;
  EXPECT_EQ(r.value("OverlayData.instance.OverlayObject[2].activeSelf"), "true") << "the square variant shows";
  EXPECT_EQ(r.value("LoadOverlayFrame.instance.OverlayBundleObject.name"), "\"Glow\"");
}

TEST(SampleThemes, TheFailureFilterKnowsAFailedStep) {
  // The filter above must see the lines the module logs when a step throws.
  EXPECT_TRUE(isFailure("log load Exobject 0 'X' VideoImageLoop: field 'a': object \"b\" has no Text"));
  EXPECT_TRUE(isFailure("log videoimgphoto slot is null"));
  EXPECT_TRUE(isFailure("log Main: animation event \"ColorChange\" has no receiver"));
  EXPECT_TRUE(isFailure("log Theme load failed (the theme could not be shown); closing the waiting dialog"));
  EXPECT_TRUE(isFailure("log Destroy theme Exsomething went wrong"));
  EXPECT_TRUE(isFailure("log Call particleEnable ex: a particle camera is missing"));
  EXPECT_FALSE(isFailure("log setTexture call portrait"));
  EXPECT_FALSE(isFailure("log Final time = 00:10"));
  EXPECT_FALSE(isFailure("log Exit from preview"));
}

}  // namespace
}  // namespace vantrel::test
