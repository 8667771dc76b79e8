// Themes from packages under the scripted host: the project set-up the host app sends, and the
// play states of a running preview as the host sees them.
#include <gtest/gtest.h>

#include <limits>

#include "module/content/content_fixture.h"
#include "script_runner.h"

namespace vantrel::test {
namespace {

// The path ends in a slash because the tests append a package's file name directly to it. The
// packages are read from the binary directory, so they must be there before these tests run.
const std::string kPackages = VANTREL_BINARY_DIR "/test-packages/";

// The host's project messages for the photo test theme with three real photos and a song.
std::string photoProject(const std::string& songName = "song.wav") {
  // The three sizes differ on purpose: a.jpg is 1600 wide, so that a limit on the texture width
  // shows, and the next photo has a space in its name, which must survive the '?'-separated list
  // below.
  const std::string a = writeJpeg("photos/a.jpg", 1600, 1200);
  const std::string b = writeJpeg("photos/b b.jpg", 800, 1200);
  const std::string c = writeJpeg("photos/c.jpg", 640, 480);
  const std::string song = writeSong(songName, 20.0);
  // The order matters: size, photos and duration are sent before DownloadAssetBundle, so they are
  // in place when the load starts. That message takes '?'-separated fields: theme name, package
  // path, song path and a last one left empty here. The text ends in a newline because callers
  // append further commands to it.
  return "answer CheckVersion PreviewTexture checkAndroidVersion 33\n"
         "frames 2\n"
         "send ThemeLoader themeSize 1\n"
         "send ThemeLoader ChangeImages " + a + "?" + b + "?" + c + "\n"
         "send SlideManager ChangeDuration 3\n"
         "send ThemeLoader DownloadAssetBundle PhotoTheme?" + kPackages + "photo-theme.pkg?" + song + "?\n"
         "until-call CloseDailog 5\n"
         "frames 5\n";
}

// The script loads the photo project and prints the state it leaves; the checks then read those
// prints back by path. Strings are printed in quotes and numbers bare, which is why some expected
// values carry escaped quotes.
TEST(ThemeProject, PhotoThemeSpawnsWithItsPhotosAndSong) {
  ScriptRun r = runScriptText(photoProject() +
                              "print PreviewController.instance.ThemeLoadObj.name\n"
                              "print dontDestroyScript.instance.audioPath\n"
                              "print PreviewController.instance.Card_GetImages.length\n"
                              "print PreviewController.instance.Card_GetImages[0].texture.width\n"
                              "print dontDestroyScript.instance.Duration\n"
                              "print dontDestroyScript.SDCardorDefalt\n"
                              "print ThemeMusicHandle.instance.audioSourceMp3.isPlaying\n"
                              "print Time.timeScale\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  EXPECT_EQ(r.value("PreviewController.instance.ThemeLoadObj.name"), "\"PhotoTheme\"") << r.dump();
  EXPECT_EQ(r.value("dontDestroyScript.instance.audioPath"), "\"" + (scratch() / "song.wav").string() + "\"");
  EXPECT_EQ(r.value("PreviewController.instance.Card_GetImages.length"), "3");
  // Card_GetImages[0] is a.jpg, the first path of the ChangeImages list: 1600 pixels wide in the
  // file, 1080 as a texture.
  EXPECT_EQ(r.value("PreviewController.instance.Card_GetImages[0].texture.width"), "1080") << "the 1080 cap";
  EXPECT_EQ(r.value("dontDestroyScript.instance.Duration"), "3");
  EXPECT_EQ(r.value("dontDestroyScript.SDCardorDefalt"), "\"1\"");
  EXPECT_EQ(r.value("Time.timeScale"), "1");
  // The backslash and n in the expected text are two characters, as the line break is written in
  // the printed argument.
  const int show = r.find("call ShowDailog [\"Please Wait! \\n Theme Loading\"]");
  // This check also guards the next one: find treats a start of -1 as 0, so without the opening
  // call the search for CloseDailog would begin at the top of the output.
  EXPECT_GE(show, 0) << r.dump();
  EXPECT_GT(r.find("call CloseDailog []", show), show);
}

// Three independent runs, each from a freshly loaded project, so that no run inherits the pause or
// the end state of another.
TEST(ThemeProject, ResumeRuleInEachPreviewState) {
  // playing -> a picker opens and closes without a choice -> playing again
  ScriptRun picker = runScriptText(photoProject() +
                                   "click PreviewController OpenImageSelection\n"
                                   "frames 2\n"
                                   "print ThemeMusicHandle.instance.audioSourceMp3.isPlaying\n"
                                   "send PreviewController GetnullImgPath\n"
                                   "frames 2\n"
                                   "print Time.timeScale\n"
                                   "expect ThemeMusicHandle.instance.audioSourceMp3.isPlaying true\n");
  ASSERT_EQ(picker.code, 0) << picker.dump();
  EXPECT_TRUE(picker.has("call SelectPhotos []"));
  EXPECT_TRUE(picker.has("value ThemeMusicHandle.instance.audioSourceMp3.isPlaying false"));
  // count matches by prefix, so this rules out both the [true] and the [false] form of the call.
  EXPECT_EQ(picker.count("call themeplaypause"), 0) << "resuming is not a replay";

  // paused by the back key -> the host says stay -> playing
  ScriptRun back = runScriptText(photoProject() +
                                 "answer backToMain PreviewController StayHere\n"
                                 "key back\n"
                                 "frames 3\n"
                                 "print Time.timeScale\n");
  ASSERT_EQ(back.code, 0) << back.dump();
  // The answer line stands before the back key in the script, so the reply StayHere is ready when
  // backToMain is called.
  EXPECT_GE(back.find("call backToMain []"), 0);
  EXPECT_EQ(back.value("Time.timeScale"), "1");

  // at the end -> any resume replays, and so does PlaypauseTheme
  ScriptRun end = runScriptText(photoProject() +
                                "until-call themeplaypause 30\n"
                                "frames 2\n"
                                "expect Time.timeScale 0\n"
                                "expect PreviewController.instance.ReplayButton.activeSelf true\n"
                                "send PreviewController PlaypauseTheme\n"
                                "frames 2\n"
                                "print Time.timeScale\n"
                                "print PreviewController.instance.ReplayButton.activeSelf\n");
  ASSERT_EQ(end.code, 0) << end.dump();
  // The end of the theme is reported as themeplaypause [false]; its index is the starting point
  // for the search for the replay.
  const int finished = end.find("call themeplaypause [false]");
  // Fatal, because a missing call gives -1, and the search below would then start at the first
  // line and could accept a [true] from before the end.
  ASSERT_GE(finished, 0) << end.dump();
  EXPECT_GT(end.find("call themeplaypause [true]", finished), finished) << "PlaypauseTheme at the end replays";
  EXPECT_EQ(end.value("Time.timeScale"), "1");
  // The script itself expects the button to be active before PlaypauseTheme is sent, so false here
  // means that the replay hid it.
  EXPECT_EQ(end.value("PreviewController.instance.ReplayButton.activeSelf"), "false");
}

// The hand-over is read from the one printed EditInput call, whose argument is a JSON text inside
// a JSON string.
TEST(ThemeProject, TextEditorHandOverForAPhotoTheme) {
  ScriptRun r = runScriptText(photoProject() + "click PreviewController OpenTextEditor\nframes 1\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  const int call = r.find("call EditInput [");
  ASSERT_GE(call, 0) << r.dump();
  const std::string& line = r.lines[static_cast<size_t>(call)];
  // The quotes of the inner JSON are escaped in the printed argument, so the line holds \"Bdate\":
  // with the backslashes, and the C++ literal has to escape both characters.
  EXPECT_NE(line.find("\\\"Bdate\\\":"), std::string::npos) << line;
  // The members must come in the order Bdate, Bmonth, data. A missing Bdate or Bmonth makes find
  // return npos, the largest value, which fails as the left side of its comparison.
  EXPECT_LT(line.find("Bdate"), line.find("Bmonth"));
  EXPECT_LT(line.find("Bmonth"), line.find("\\\"data\\\""));
  // The log line shows the same JSON before it becomes a call argument, so its quotes are plain.
  EXPECT_GE(r.find("log json data :{\"Bdate\":"), 0);
}

// The same pair of taps, 0.2 s apart, is sent twice: once while the slideshow runs and once after
// PlaypauseTheme has paused it. Only the first pair may have an effect.
TEST(ThemeProject, DoubleTapSwitchesMotionOnARunningSlideshowOnly) {
  const std::string a = writeJpeg("slides/a.jpg", 640, 480);
  const std::string b = writeJpeg("slides/b.jpg", 640, 480);
  // The field after the package is empty, so this project names no song.
  const std::string project =
      "frames 2\n"
      "send ThemeLoader themeSize 1\n"
      "send ThemeLoader ChangeImages " + a + "?" + b + "\n"
      "send SlideManager ChangeDuration 2\n"
      "send ThemeLoader DownloadAssetBundle SlideshowTheme?" + kPackages + "slideshow-theme.pkg??\n"
      "until-call CloseDailog 5\n"
      "frames 5\n";
  ScriptRun r = runScriptText(project +
                              "expect dontDestroyScript.instance.IsSlideshow true\n"
                              "print dontDestroyScript.instance.IsMotionOn\n"
                              "run 1\n"  // the first counted tap must not fall within 0.3 s of the start
                              "tap\nrun 0.2\ntap\nframes 2\n"
                              "print dontDestroyScript.instance.IsMotionOn\n"
                              "send PreviewController PlaypauseTheme\nframes 1\n"
                              "tap\nrun 0.2\ntap\nframes 2\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  // has is needed for the first print, since value returns the last print of a path and that one
  // is taken after the taps.
  EXPECT_TRUE(r.has("value dontDestroyScript.instance.IsMotionOn true")) << "first slideshow spawn after themeSize";
  EXPECT_EQ(r.value("dontDestroyScript.instance.IsMotionOn"), "false") << r.dump();
  // Exactly one call: none would mean that the running pair was missed, two that the paused pair
  // also switched the motion.
  EXPECT_EQ(r.count("call motionVisible [\"0\"]"), 1) << r.dump();
  // The two spaces after "log" are part of the match: one separates the word from the message, the
  // other begins the message.
  EXPECT_EQ(r.count("log  Double Click"), 1) << "taps on a paused slideshow do nothing";
}

// Each way of respawning gets a run of its own, so one countdown cannot hide that another failed
// to restart.
TEST(ThemeProject, SlideshowWithoutParticlesRestartsAfterEveryRespawn) {
  // A slideshow theme loaded without a particle effect: each respawn that would also bring the
  // particles back must still show the orientation's group and restart the countdown, rather
  // than fail on the missing particle template.
  const std::string a = writeJpeg("bare/a.jpg", 640, 480);
  const std::string b = writeJpeg("bare/b.jpg", 640, 480);
  const std::string song = writeSong("bare.wav", 20.0);
  // The message is a whole script line with its newline, because it is spliced between two run
  // commands.
  struct Respawn {
    const char* label;
    std::string message;
  };
  // The song change sends the path of the song already in use, so the respawn is the thing tested
  // and not a different length of music.
  const Respawn respawns[] = {
      {"text edit", "send getTextData EditText {\"data\":[\"Ava\",\"Leo\"],\"Bdate\":\"0\",\"Bmonth\":\"0\"}\n"},
      {"replay", "send PreviewController replayTheme\n"},
      {"song change", "send SoundReturn GetSelectedMusicPath " + song + "\n"},
  };
  for (const Respawn& respawn : respawns) {
    SCOPED_TRACE(respawn.label);
    // The 1.5 s before the message make a missing restart visible: without that time, an old
    // countdown and a new one would read nearly the same.
    ScriptRun r = runScriptText("frames 2\n"
                                "send ThemeLoader themeSize 2\n"
                                "send ThemeLoader ChangeImages " + a + "?" + b + "\n"
                                "send SlideManager ChangeDuration 2\n"
                                "send ThemeLoader DownloadAssetBundle SlideshowTheme?" + kPackages +
                                "slideshow-theme.pkg?" + song + "?\n"
                                "until-call CloseDailog 5\n"
                                "run 1.5\n" + respawn.message + "run 1\n"
                                "print SlideShowTemplate.instance.InstaPortrait_Transaction.activeSelf\n"
                                "print SlideShowTransition.instance.TotalDuration\n");
    ASSERT_EQ(r.code, 0) << r.dump();
    // The whole output is scanned, and anywhere in the line, since the error text may stand inside
    // a longer log line.
    for (const std::string& line : r.lines)
      EXPECT_EQ(line.find("instantiate is null"), std::string::npos) << line;
    EXPECT_EQ(r.value("SlideShowTemplate.instance.InstaPortrait_Transaction.activeSelf"), "true") << r.dump();
    // Four seconds long, restarted about a second ago (the respawn waits briefly first).
    const double left = std::stod(r.value("SlideShowTransition.instance.TotalDuration"));
    // Two photos of 2 s each make 4 s. About 1 s after a restart some 3 s are left, slightly more
    // for the wait before the respawn. Without a restart 2.5 s would have passed and 1.5 s be
    // left, below this bound.
    EXPECT_GT(left, 2.7) << r.dump();
    // The upper bound shows that the countdown runs again; one that was reset but stood still
    // would read 4.
    EXPECT_LT(left, 3.5) << r.dump();
  }
}

}  // namespace
}  // namespace vantrel::test

#include "engine/render/gl_device.h"
#include "engine/render/png_io.h"

namespace vantrel::test {
namespace {

// The theme is rendered by the script's screenshot command, and the PNG is read back and sampled
// at fixed points.
TEST(ThemeProject, ScreenshotShowsThePhotoThemeInThePreview) {
  // Drawing needs a graphics context, so a machine without one skips the test and does not fail
  // it.
  if (!gpu::Device::get()) GTEST_SKIP() << "no OpenGL ES 3 context: " << gpu::Device::failure();
  const std::string shot = (scratch() / "preview.png").string();
  ScriptRun r = runScriptText(photoProject() + "run 1\nscreenshot " + shot + "\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  std::string error;
  // Fatal, because the samples below index the pixel data directly and need a decoded picture.
  ASSERT_TRUE(readPng(shot, &w, &h, &rgba, &error)) << error;
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 1280);
  // The projection in the middle of the screen shows the theme's photos (light grey JPEGs), not
  // the black of an empty preview target.
  auto at = [&](int x, int y) { return rgba[(static_cast<size_t>(y) * w + x) * 4]; };
  // The sample is the red byte of a pixel, four bytes per pixel and row by row: at(200, 300) in a
  // 720 wide picture reads byte (300 * 720 + 200) * 4 = 864800.
  int lit = 0;
  // The grid has 14 rows (300 to 950) and 8 columns (200 to 480), 112 points in all. More than 40
  // of them must be brighter than 100, which leaves room for dark parts of the theme.
  for (int y = 300; y < 1000; y += 50)
    for (int x = 200; x < 520; x += 40) lit += at(x, y) > 100;
  EXPECT_GT(lit, 40) << "the preview shows the theme";
}

// A theme load that fails keeps the theme shown, and on screen: the load hides the projections
// before it opens the package, and the theme that stays is shown again after the failure.
TEST(ThemeProject, AFailedThemeLoadKeepsThePreviewOnScreen) {
  if (!gpu::Device::get()) GTEST_SKIP() << "no OpenGL ES 3 context: " << gpu::Device::failure();
  // The file exists but holds 100 equal bytes, so this case fails on its content and not on a
  // missing path.
  const std::string corrupt = writeBytes("corrupt-theme.pkg", std::vector<std::byte>(100, std::byte{0x5a}));
  // Each case breaks one thing. The first two have all four fields, the last ones empty; the third
  // names a good package but stops after two fields.
  const struct {
    const char* what;
    std::string fields;
  } cases[] = {
      {"a missing package", "PhotoTheme?" + (scratch() / "no-such.pkg").string() + "??"},
      {"a corrupt package", "PhotoTheme?" + corrupt + "??"},
      {"too few fields", "PhotoTheme?" + kPackages + "photo-theme.pkg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shot = (scratch() / "failed-load.png").string();
    // A good theme is loaded first, then the failing load is sent on top of it. The picture is
    // taken after CloseDailog and another 0.5 s, so it shows the state after the failure.
    ScriptRun r = runScriptText(photoProject() + "run 1\nsend ThemeLoader DownloadAssetBundle " + c.fields +
                                "\nuntil-call CloseDailog 5\nrun 0.5\nscreenshot " + shot + "\n");
    ASSERT_EQ(r.code, 0) << r.dump();
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::string error;
    ASSERT_TRUE(readPng(shot, &w, &h, &rgba, &error)) << error;
    auto at = [&](int x, int y) { return rgba[(static_cast<size_t>(y) * w + x) * 4]; };
    // The same 112 points and threshold as in the screenshot test above; a preview left hidden
    // would not reach the count.
    int lit = 0;
    for (int y = 300; y < 1000; y += 50)
      for (int x = 200; x < 520; x += 40) lit += at(x, y) > 100;
    EXPECT_GT(lit, 40) << "the theme is still on screen\n" << r.dump();
  }
}

}  // namespace
}  // namespace vantrel::test

namespace vantrel::test {
namespace {

// The photo test theme run to its end with N photos, as the host app drives it.
ScriptRun photoThemeToItsEnd(int photos, const std::string& prints) {
  // The paths are joined with '?' between them only, so three photos give 1.jpg?2.jpg?3.jpg with
  // their directories. Numbered names let a test tell a photo's place in the list from its sprite.
  std::string list;
  for (int i = 1; i <= photos; ++i)
    list += (i > 1 ? "?" : "") + writeJpeg("end/" + std::to_string(i) + ".jpg", 320, 240);
  // Without photos the ChangeImages message is left out altogether, not sent with an empty list.
  // The caller's prints come after the end is reported and two more frames, so they show the
  // finished state.
  return runScriptText("frames 2\n"
                       "send ThemeLoader themeSize 1\n" +
                       (photos > 0 ? "send ThemeLoader ChangeImages " + list + "\n" : std::string()) +
                       "send ThemeLoader DownloadAssetBundle PhotoTheme?" + kPackages + "photo-theme.pkg??\n"
                       "until-call themeplaypause 60\n"
                       "frames 2\n" + prints);
}

// Seven is not a multiple of the three slots, so the end state must mix photos of different
// passes.
TEST(PhotoThemeEnd, SevenPhotosRunToTheEndWithTheLastPhotosInTheSlots) {
  ScriptRun r = photoThemeToItsEnd(7,
                                   "print dontDestroyScript.totalThemeTime\n"
                                   "print VideoImageLoop.instance.VideoImg[0].sprite\n"
                                   "print VideoImageLoop.instance.VideoImg[1].sprite\n"
                                   "print VideoImageLoop.instance.VideoImg[2].sprite\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  EXPECT_TRUE(r.has("call themeplaypause [false]"));
  EXPECT_EQ(r.value("dontDestroyScript.totalThemeTime"), "8");
  // Photos 7, 5 and 6 of the list (the fourth pass over three slots).
  EXPECT_EQ(r.value("VideoImageLoop.instance.VideoImg[0].sprite"), "\"7.jpg\"");
  // Slots 1 and 2 still hold earlier photos than slot 0, which has the last one of the list.
  EXPECT_EQ(r.value("VideoImageLoop.instance.VideoImg[1].sprite"), "\"5.jpg\"");
  EXPECT_EQ(r.value("VideoImageLoop.instance.VideoImg[2].sprite"), "\"6.jpg\"");
}

TEST(PhotoThemeEnd, EveryPhotoCountReachesTheEndFrozenWithTheReplayShown) {
  // The counts cover no photos, fewer than the three slots, exactly three, and two that leave a
  // pass incomplete.
  for (int photos : {0, 2, 3, 5, 8}) {
    SCOPED_TRACE(photos);
    ScriptRun r = photoThemeToItsEnd(photos,
                                     "print Time.timeScale\n"
                                     "print PreviewController.instance.ReplayButton.activeSelf\n"
                                     "print videoPreviewTimeManager.instance.FillSeekBar.fillAmount\n");
    ASSERT_EQ(r.code, 0) << r.dump();
    // Exactly one report, although the script runs two more frames after it: a theme at its end
    // must not announce it again.
    EXPECT_EQ(r.count("call themeplaypause [false]"), 1);
    EXPECT_EQ(r.value("Time.timeScale"), "0");
    EXPECT_EQ(r.value("PreviewController.instance.ReplayButton.activeSelf"), "true");
    EXPECT_EQ(r.value("videoPreviewTimeManager.instance.FillSeekBar.fillAmount"), "1") << "the seek bar is full";
  }
}

}  // namespace
}  // namespace vantrel::test

namespace vantrel::test {
namespace {

// EditableText has one entry per orientation, and only the first holds texts. Its refs name the
// ids of the Text components on the two children, so the test also covers texts found by
// reference.
TEST(ThemeProject, TextEditorHandOverForATemplateConfiguredTheme) {
  const std::string pkg = writePackage("configured.pkg", {{"Configured", R"({"roots": [{
      "name": "Configured",
      "components": [{"type": "ParticleData", "fields": {"EditableText": [
          {"_Text": [{"ref": "hello"}, {"ref": "world"}]}, {"_Text": []}, {"_Text": []}]}}],
      "children": [
        {"name": "Hello", "components": [{"type": "Text", "id": "hello", "fields": {"text": "Hello \"you\""}}]},
        {"name": "World", "components": [{"type": "Text", "id": "world", "fields": {"text": "World"}}]}]}]})"}});
  // Only the themeSize code differs between runs; the package and the click on the text editor
  // stay the same.
  auto run = [&](int orientation) {
    return runScriptText("frames 2\n"
                         "send ThemeLoader themeSize " + std::to_string(orientation) + "\n"
                         "send ThemeLoader DownloadAssetBundle Configured?" + pkg + "??\n"
                         "until-call CloseDailog 5\n"
                         "frames 2\n"
                         "click PreviewController OpenTextEditor\n"
                         "frames 1\n");
  };
  ScriptRun portrait = run(1);
  ASSERT_EQ(portrait.code, 0) << portrait.dump();
  // The text Hello "you" is escaped twice, once as a string in the JSON and once as a call
  // argument, hence three backslashes before its quotes. The data follows the order of the refs.
  EXPECT_TRUE(portrait.has(R"(call EditInput ["{\"Bdate\":\"0\",\"Bmonth\":\"0\",\"data\":[\"Hello \\\"you\\\"\",\"World\"]}"])"))
      << portrait.dump();
  // No editable texts for this orientation, nor for codes no orientation has (themeSize stores
  // any integer; the lowest one once overflowed on the way to the list's index).
  for (int orientation : {2, 0, -1, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(orientation);
    ScriptRun other = run(orientation);
    ASSERT_EQ(other.code, 0) << other.dump();
    // Orientation 2 has an entry with an empty list, the other codes have no entry; both must end
    // in this call and not in an editor without texts.
    EXPECT_TRUE(other.has("call TextEmptyDilog [\"1\"]")) << other.dump();
    EXPECT_EQ(other.count("call EditInput"), 0);
  }
}

}  // namespace
}  // namespace vantrel::test
