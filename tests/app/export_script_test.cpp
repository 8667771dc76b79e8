// The export under the scripted host, from the create-video control to the return to the
// preview: the output composition per orientation and quality, the recorded file, both song paths,
// the watermark, a pause, and an export that cannot start.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "module/content/content_fixture.h"
#include "module/export/replay_cam.h"
#include "script_runner.h"
#include "tests/engine/record/recorder_probe.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
const std::string kPackages = VANTREL_BINARY_DIR "/test-packages/";
constexpr double kFrame = 1.0 / 30.0;

// Tests fill this by position, as in {1, 360, flag}, so the order of the fields matters.
// Orientation 1 is portrait, 2 insta and 3 square. The watermark is the host's answer, where "0"
// means that it is drawn.
struct Export {
  int orientation = 1;
  int quality = 360;
  std::string watermark = "0";
  // Pasted directly in front of the next command, so text put here has to end with a newline.
  std::string beforeEnd;  // script lines run while recording
  int slideSeconds = 1;   // two photos: the slideshow lasts twice this
};

// A slideshow of two photos, one second each, exported with the host's answers; the script ends
// once the module is back in the preview and has asked for the project.
std::string slideshowExport(const Export& e) {
  const std::string a = writeJpeg("export/a.jpg", 640, 480);
  const std::string b = writeJpeg("export/b.jpg", 480, 640);
  // Eight seconds outlast the longest slideshow made here, two photos at two seconds each, so the
  // song cannot run out before the picture does.
  const std::string song = writeSong("export/song.wav", 8.0);
  // The answers come before the first frame so that they are in place when the module calls the
  // host. SaveVideo has two, one giving the quality and one the watermark flag. Both ways of
  // finishing the song are answered, which lets the same script serve a recording with sound and
  // one without.
  return "answer SaveVideo PreviewController SaveVideo " + std::to_string(e.quality) +
         "\n"
         "answer SaveVideo PreviewTexture CheckWatermarkStatus " +
         e.watermark +
         "\n"
         "answer WithAudiocreateVideo AudioLoad addAudioSuccess\n"
         "answer createVideo AudioLoad addAudioSuccess\n"
         "frames 2\n"
         "send ThemeLoader themeSize " +
         std::to_string(e.orientation) +
         "\n"
         "send ThemeLoader ChangeImages " +
         a + "?" + b +
         "\n"
         "send SlideManager ChangeDuration " +
         std::to_string(e.slideSeconds) +
         "\n"
         "send ThemeLoader DownloadAssetBundle SlideshowTheme?" +
         kPackages + "slideshow-theme.pkg?" + song +
         "?\n"
         "until-call CloseDailog 5\n"
         "frames 3\n"
         "click PreviewController CreateVideo\n"
         "frames 4\n"
         "print Scene.active\n"
         "print ReplayCam.instance.videoWidth\n"
         "print ReplayCam.instance.videoHeight\n"
         "print ReplayCam.instance.IsRecording\n"
         "print CardSpam.instance.MainCam.targetTexture.name\n"
         "print CardSpam.instance._FinalOutPutCamera.targetTexture.name\n"
         "print CardSpam.instance._720.activeSelf\n"
         "print CardSpam.instance._480.activeSelf\n"
         "print CardSpam.instance._360.activeSelf\n"
         "print CardSpam.instance._Preview_PortraitFinalOutPut.gameObject.activeSelf\n"
         "print CardSpam.instance._Preview_InstaPortraitFinalOutPut.gameObject.activeSelf\n"
         "print CardSpam.instance._Preview_SquareFinalOutPut.gameObject.activeSelf\n"
         "print WaterMark.instance._Random.activeSelf\n" +
         e.beforeEnd +
         "until-call LoadVideo 20\nframes 2\nprint Scene.active\n"
         "print PreviewTexture.instance._myRenderTexture_720X1280.width\n";
}

// file is the bare name taken from the script's output, empty when no recording was named; join it
// to dir to open it.
struct Produced {
  ScriptRun run;
  std::string dir, file;
};

Produced runExport(const std::string& script, const std::string& name) {
  Produced p;
  p.dir = (scratch() / ("export-out-" + name)).string();
  // Cleared first, so a video found in the directory belongs to this run. The name passed in keeps
  // the tests' directories apart.
  fs::remove_all(p.dir);
  app::ScriptOptions options;
  options.dataDir = p.dir;
  // The script's clock moves 1/60 s a frame, so "run 2" is 120 frames. The video has 30 frames a
  // second, one for every two steps.
  options.step = 1.0 / 60.0;
  p.run = runScriptText(script, options);
  std::smatch m;
  // Searches each output line for a quoted video name and keeps the part inside the quotes.
  // Several lines can mention it, and the last match stays.
  for (const auto& l : p.run.lines)
    if (std::regex_search(l, m, std::regex(R"(\"(Vantrel-[0-9-]+\.mp4)\")"))) p.file = m[1];
  return p;
}

// Adds the quotes but escapes nothing, so it matches the script's output only for text without
// quotes or backslashes.
std::string jsonText(const std::string& s) { return "\"" + s + "\""; }

TEST(Export, CompositionPerOrientationAndQuality) {
  struct Row {
    int orientation, quality, width, height;
    const char* target;
    const char* view;  // the one on-screen view that is active
  };
  // The height follows from the quality: 360 × 16 / 9 = 640 for portrait, 360 × 5 / 4 = 450 for
  // insta, and the width itself for square. The main camera's target depends on both settings, the
  // final camera's on the quality alone.
  const Row rows[] = {
      {1, 360, 360, 640, "card/portrait-360.rt.json", "Portrait"},
      {2, 360, 360, 450, "card/insta-360.rt.json", "InstaPortrait"},
      {3, 360, 360, 360, "card/square-360.rt.json", "Square"},
      {2, 480, 480, 600, "card/insta-480.rt.json", "InstaPortrait"},
      {2, 720, 720, 900, "card/insta-720.rt.json", "InstaPortrait"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("orientation " + std::to_string(row.orientation) + " quality " + std::to_string(row.quality));
    Produced p = runExport(slideshowExport({row.orientation, row.quality}),
                           std::to_string(row.orientation) + "-" + std::to_string(row.quality));
    const ScriptRun& r = p.run;
    ASSERT_EQ(r.code, 0) << r.dump();
    EXPECT_TRUE(r.has("value Scene.active \"CardSlideScene\"")) << r.dump();
    EXPECT_TRUE(r.has("value ReplayCam.instance.videoWidth " + std::to_string(row.width)));
    EXPECT_TRUE(r.has("value ReplayCam.instance.videoHeight " + std::to_string(row.height)));
    EXPECT_TRUE(r.has("value ReplayCam.instance.IsRecording true"));
    EXPECT_TRUE(r.has("value CardSpam.instance.MainCam.targetTexture.name " + jsonText(row.target)));
    EXPECT_TRUE(r.has("value CardSpam.instance._FinalOutPutCamera.targetTexture.name " +
                      jsonText("card/stretch-" + std::to_string(row.quality) + ".rt.json")));
    for (int q : {720, 480, 360})
      EXPECT_TRUE(r.has("value CardSpam.instance._" + std::to_string(q) + ".activeSelf " +
                        (q == row.quality ? "true" : "false")));
    for (const std::string v : {"Portrait", "InstaPortrait", "Square"})
      EXPECT_TRUE(r.has("value CardSpam.instance._Preview_" + v + "FinalOutPut.gameObject.activeSelf " +
                        (v == row.view ? "true" : "false")));
    // The script prints Scene.active twice, during the recording and after the return. The check
    // above looks for the first as a whole line; this one is about the value printed last.
    EXPECT_EQ(r.value("Scene.active"), "\"MainMenuScene\"") << "back in the preview";
    EXPECT_EQ(r.value("PreviewTexture.instance._myRenderTexture_720X1280.width"), "720")
        << "the preview draws for the screen it had, not for the video's size";

    // The hand-over: directory and file name only, then the return with the gallery refresh.
    ASSERT_FALSE(p.file.empty()) << r.dump();
    // After six digits comes a time of day: 235959 passes and 240000 does not. The optional number
    // before the extension is allowed as well.
    EXPECT_TRUE(std::regex_match(p.file, std::regex(R"(Vantrel-\d{6}-([01]\d|2[0-3])[0-5]\d[0-5]\d(-\d+)?\.mp4)"))) << p.file;
    // The line's position is kept because the order matters: the gallery refresh and the return to
    // the preview have to come after it, which the later searches check by starting from here.
    const int handed = r.find("call WithAudiocreateVideo [" + jsonText(p.dir) + "," + jsonText(p.file) + "]");
    EXPECT_GE(handed, 0) << r.dump();
    EXPECT_EQ(r.count("call prepareSongForCreateVideo"), 0);
    EXPECT_GT(r.find("call RefressGellary", handed), handed);
    EXPECT_GT(r.find("call LoadVideo []", handed), handed);

    const media::test::FileFacts f = media::test::probeFile(p.dir + "/" + p.file);
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(f.video.width, row.width);
    EXPECT_EQ(f.video.height, row.height);
    EXPECT_NEAR(f.video.frameRate, 30.0, 0.01);
    EXPECT_NEAR(f.video.duration, 2.0, kFrame + 1e-6) << "the slideshow's length";
    EXPECT_TRUE(f.audio.present) << "the module records the song";
  }
}

TEST(Export, WatermarkFollowsTheHostsFlag) {
  for (const std::string flag : {"0", "1"}) {
    Produced p = runExport(slideshowExport({1, 360, flag}), "watermark-" + flag);
    ASSERT_EQ(p.run.code, 0) << p.run.dump();
    // The flag works the opposite way from what its value suggests: "0" turns the watermark object
    // on and logs it once, "1" leaves it off without a log line.
    EXPECT_TRUE(p.run.has(std::string("value WaterMark.instance._Random.activeSelf ") + (flag == "0" ? "true" : "false")))
        << p.run.dump();
    EXPECT_EQ(p.run.count("log Watermark Active "), flag == "0" ? 1 : 0);
  }
}

TEST(Export, HostAddsTheSongWhenTheModuleDoesNotRecordIt) {
  // A static setting that outlives this test, so it is reset right after the run. The checks that
  // can leave the test early come later, so the reset is reached even when one of them fails.
  ReplayCam::recordMicrophoneSetting = false;
  Produced p = runExport(slideshowExport({3, 480}), "host-song");
  ReplayCam::recordMicrophoneSetting.reset();
  const ScriptRun& r = p.run;
  ASSERT_EQ(r.code, 0) << r.dump();
  ASSERT_FALSE(p.file.empty()) << r.dump();
  const std::string song = jsonText((scratch() / "export/song.wav").string());
  const int prepared = r.find("call prepareSongForCreateVideo [" + song + "," + jsonText(p.dir) + "," + jsonText(p.file) +
                              ",\"1\",\"2\"]");
  EXPECT_GE(prepared, 0) << r.dump();
  // createVideo has to follow prepareSongForCreateVideo, with the same song, directory and file.
  // The call used for a recording that already has sound must not appear at all.
  EXPECT_GT(r.find("call createVideo [" + song + "," + jsonText(p.dir) + "," + jsonText(p.file) + ",\"1\"]"), prepared);
  EXPECT_EQ(r.count("call WithAudiocreateVideo"), 0);
  const media::test::FileFacts f = media::test::probeFile(p.dir + "/" + p.file);
  ASSERT_TRUE(f.opened);
  EXPECT_FALSE(f.audio.present) << "the host adds the song";
  EXPECT_EQ(f.video.width, 480);
  EXPECT_NEAR(f.video.duration, 2.0, kFrame + 1e-6);
}

TEST(Export, PauseLeavesThePausedTimeOut) {
  // The theme keeps running under the script while the recording is paused, so the file is the
  // theme's length less the pause, with the sound still in step with the picture.
  Export e;
  e.slideSeconds = 2;
  // Both messages are sent twice to show that a repeat changes nothing: the second pause must not
  // start a new span, nor the second resume move its end.
  e.beforeEnd =
      "focus off\nframes 1\nfocus on\nframes 1\n"  // a panel pulled over the app: no pause, no change
      "send ReplayCam PauseRecording\nframes 1\n"
      "send ReplayCam PauseRecording\nframes 1\n"
      "run 2\n"
      "print ReplayCam.instance.isPaused\n"
      "send ReplayCam ResumeRecording\nframes 1\n"
      "send ReplayCam ResumeRecording\nframes 1\n";
  Produced p = runExport(slideshowExport(e), "pause");
  const ScriptRun& r = p.run;
  ASSERT_EQ(r.code, 0) << r.dump();
  EXPECT_EQ(r.count("log Recording Pause Call From Out Side"), 2);
  EXPECT_EQ(r.count("log Recording Resume Call From Out Side"), 3);
  EXPECT_EQ(r.count("log Pause REC Ex : "), 0);
  ASSERT_FALSE(p.file.empty()) << r.dump();
  const media::test::FileFacts f = media::test::probeFile(p.dir + "/" + p.file);
  ASSERT_TRUE(f.opened);
  // Paused from the frame that took the first message to the one that took the first resume.
  const double paused = (1 + 1 + 120) / 60.0;
  // The pause covers one frame after each pause message and the 120 of "run 2": 122 / 60 = 2.033
  // s. Of the 4 s slideshow, about 1.967 s should be left in the file.
  EXPECT_NEAR(f.video.duration, 4.0 - paused, kFrame + 1e-6) << r.dump();
  ASSERT_TRUE(f.audio.present);
  EXPECT_NEAR(f.audio.duration, f.video.duration, 0.1) << "no silence where the pause was";
  std::vector<double> pts = f.video.pts;
  // Frames may be stored in a different order from the one they are shown in, so the times are
  // sorted before neighbours are compared.
  std::sort(pts.begin(), pts.end());
  // Across the pause too, each frame must follow the last by 1/30 s, within a millisecond. Leaving
  // the paused time in would show up here as one long gap.
  for (size_t i = 1; i < pts.size(); ++i) ASSERT_NEAR(pts[i] - pts[i - 1], kFrame, 1e-3) << "at " << pts[i];
}

TEST(Export, PhotoThemeRecordsItsWholeLength) {
  const std::string a = writeJpeg("photo-export/a.jpg", 1600, 1200);
  const std::string b = writeJpeg("photo-export/b.jpg", 800, 1200);
  const std::string c = writeJpeg("photo-export/c.jpg", 640, 480);
  const std::string song = writeSong("photo-export/song.wav", 20.0);
  // The theme's length is printed right after the hand-over and before the return to the preview,
  // while the exported theme's values can still be read. The second wait then lets the return
  // finish.
  Produced p = runExport(
      "answer SaveVideo PreviewController SaveVideo 360\n"
      "answer SaveVideo PreviewTexture CheckWatermarkStatus 1\n"
      "answer WithAudiocreateVideo AudioLoad addAudioSuccess\n"
      "frames 2\n"
      "send ThemeLoader themeSize 1\n"
      "send ThemeLoader ChangeImages " + a + "?" + b + "?" + c + "\n"
      "send ThemeLoader DownloadAssetBundle PhotoTheme?" + kPackages + "photo-theme.pkg?" + song + "?\n"
      "until-call CloseDailog 5\n"
      "frames 5\n"
      "click PreviewController CreateVideo\n"
      "until-call WithAudiocreateVideo 30\n"
      "print dontDestroyScript.totalThemeTime\n"
      "print PreviewController.instance.ThemeLoadObj.name\n"
      "until-call LoadVideo 5\n",
      "photo");
  const ScriptRun& r = p.run;
  ASSERT_EQ(r.code, 0) << r.dump();
  ASSERT_FALSE(p.file.empty()) << r.dump();
  const double length = std::stod(r.value("dontDestroyScript.totalThemeTime"));
  EXPECT_GT(length, 0);
  const media::test::FileFacts f = media::test::probeFile(p.dir + "/" + p.file);
  ASSERT_TRUE(f.opened);
  EXPECT_EQ(f.video.width, 360);
  EXPECT_EQ(f.video.height, 640);
  // totalThemeTime holds the theme's length in whole seconds.
  EXPECT_GE(f.video.duration, length - kFrame) << r.dump();
  // Whole seconds hide up to one second of the real length, hence the wide upper limit.
  EXPECT_LT(f.video.duration, length + 1);
  EXPECT_TRUE(f.audio.present);
}

TEST(Export, WithoutAThemeTheExportEndsWithAClearError) {
  // The create-video control before any theme was loaded: the output scene has no theme template.
  Produced p = runExport(
      "answer SaveVideo PreviewController SaveVideo 360\n"
      "answer SaveVideo PreviewTexture CheckWatermarkStatus 0\n"
      "frames 2\n"
      "click PreviewController CreateVideo\n"
      "until-call LoadVideo 5\n"
      "frames 2\n"
      "print Scene.active\n",
      "no-theme");
  const ScriptRun& r = p.run;
  // The script itself ends normally. The failed export is reported through the log and a toast,
  // not through the exit code.
  ASSERT_EQ(r.code, 0) << r.dump();
  EXPECT_GE(r.find("log Video export failed: the theme cannot be set up for recording: no theme template"), 0)
      << r.dump();
  EXPECT_GE(r.find("host toast Video export failed: "), 0) << "the user is told";
  // Neither of the two hand-over calls may be made, since there is no recording to pass to the
  // host.
  EXPECT_EQ(r.count("call WithAudiocreateVideo"), 0);
  EXPECT_EQ(r.count("call createVideo"), 0);
  EXPECT_EQ(r.value("Scene.active"), "\"MainMenuScene\"");
  // The directory may not have been created at all, and is_empty throws for a missing path, so its
  // existence is tested first.
  EXPECT_TRUE(!fs::exists(p.dir) || fs::is_empty(p.dir)) << "no file is left behind";
}

}  // namespace
}  // namespace vantrel::test
