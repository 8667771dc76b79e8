// The preview scene under the scripted host: start-up, layout, the app state across scene loads,
// the export hand-over and the preview's controls, as the host app sees them.
#include <gtest/gtest.h>

#include "module/preview/preview_texture.h"
#include "app/script_runner.h"

namespace vantrel::test {
namespace {

// Drives the preview through short text scripts and reads the outcome from the run's recorded
// lines. An "answer" line names a host method, then the object, message and argument sent back
// when the module calls it; kStart sets the two start-up replies this way and runs 3 frames for
// them to arrive. The tests append messages, keys, clicks and prints to it. In the result, find()
// gives a position, negative when the text is absent, so comparing two positions proves an order;
// count() gives the matches, and value() the last printed value of an expression.
const char* kStart =
    "answer CheckVersion PreviewTexture checkAndroidVersion 33\n"
    "answer getNavigationBarHeight screenResolutionManage NavigationHeigth 144\n"
    "frames 3\n";

TEST(PreviewStart, AnswersAreStoredAndTheLayoutIsRecomputed) {
  ScriptRun r = runScriptText(std::string(kStart) +
                              "print dontDestroyScript.instance.androidVertion\n"
                              "print screenResolutionManage.instance._PreviewBack.sizeDelta\n"
                              "print PreviewTexture.instance.PreviewProjector_720X900.gameObject.name\n"
                              "print Scene.active\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  const int version = r.find("call CheckVersion []");
  const int nav = r.find("call getNavigationBarHeight []");
  EXPECT_GE(version, 0) << r.dump();
  EXPECT_GE(nav, 0);
  // The reply is sent to PreviewTexture but ends up in dontDestroyScript, whose values outlive a
  // scene load.
  EXPECT_EQ(r.value("dontDestroyScript.instance.androidVertion"), "33");
  // 1216.2 is the height for a bar of 144. A layout for a bar of 0 gives 1267.2, so this figure
  // shows that the host's reply was used.
  EXPECT_EQ(r.value("screenResolutionManage.instance._PreviewBack.sizeDelta"), "[1080,1216.2]");
  EXPECT_TRUE(r.has("log checkAndroidVersion is :33"));
  EXPECT_TRUE(r.has("log call NavigationHeigth ON is :144"));
  EXPECT_EQ(r.value("Scene.active"), "\"MainMenuScene\"");
  EXPECT_EQ(r.count("call LoadVideo"), 0) << "no LoadVideo at the first start";
}

TEST(PreviewStart, LayoutFiguresForTheTwoBarHeights) {
  struct Case {
    const char* bar;
    const char* back;
    const char* portrait;
    const char* insta;
    const char* right;
  };
  // The figures depend on one another. The portrait projector is 9:16 within the back panel's
  // height: 1267.2 * 9 / 16 = 712.8. The 720X900 projector has the same width and 5/4 of it as
  // height: 712.8 * 5 / 4 = 891. The side objects sit halfway between the projector's edge and the
  // edge of the 1080 wide panel: (356.4 + 540) / 2 = 448.2. With a bar of 144 the same steps give
  // 684.1125, 855.1406 and 441.028.
  const Case cases[] = {
      {"0", "[1080,1267.2]", "[712.8,1267.2]", "[712.8,891]", "448.2"},
      {"144", "[1080,1216.2]", "[684.1125,1216.2]", "[684.1125,855.1406]", "441.02814"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar);
    ScriptRun r = runScriptText(std::string("answer getNavigationBarHeight screenResolutionManage NavigationHeigth ") +
                                c.bar +
                                "\nframes 2\n"
                                "print screenResolutionManage.instance._PreviewBack.sizeDelta\n"
                                "print PreviewTexture.instance.PreviewProjector_720X1280.transform.sizeDelta\n"
                                "print PreviewTexture.instance.PreviewProjector_720X900.transform.sizeDelta\n"
                                "print screenResolutionManage.instance._RightSideObject[0].transform.localPosition\n"
                                "print screenResolutionManage.instance._LeftSideObject[0].transform.localPosition\n");
    ASSERT_EQ(r.code, 0) << r.dump();
    EXPECT_EQ(r.value("screenResolutionManage.instance._PreviewBack.sizeDelta"), c.back);
    EXPECT_EQ(r.value("PreviewTexture.instance.PreviewProjector_720X1280.transform.sizeDelta"), c.portrait);
    EXPECT_EQ(r.value("PreviewTexture.instance.PreviewProjector_720X900.transform.sizeDelta"), c.insta);
    const std::string right = r.value("screenResolutionManage.instance._RightSideObject[0].transform.localPosition");
    const std::string left = r.value("screenResolutionManage.instance._LeftSideObject[0].transform.localPosition");
    // Just the x coordinate is compared, as the start of the printed vector; the comma after it
    // keeps 448.2 from matching a longer number. The left object must mirror the right one, hence
    // the added minus sign.
    EXPECT_EQ(right.rfind(std::string("[") + c.right + ",", 0), 0u) << right;
    EXPECT_EQ(left.rfind(std::string("[-") + c.right + ",", 0), 0u) << left;
  }
}

TEST(PreviewSurface, TargetsFollowTheScreenWidthBands) {
  struct Case {
    int w, h;
    PreviewTargetSizes expected;
  };
  // Several rows sit on the edges of the bands. Width 400 still gets the 320 targets and 401 the
  // 480 ones; 1620 gets 1440, while 1621 takes the screen's own size, as the narrow width 200
  // does. Within a row the three targets share one width. The middle one is 5/4 as high, cut to a
  // whole number: 1621 * 5 / 4 = 2026.25 gives 2026.
  const Case cases[] = {
      {720, 1280, {{720, 1280}, {720, 900}, {720, 720}}},
      {1621, 2880, {{1621, 2880}, {1621, 2026}, {1621, 1621}}},
      {200, 320, {{200, 320}, {200, 250}, {200, 200}}},
      {401, 800, {{480, 854}, {480, 600}, {480, 480}}},
      {400, 800, {{320, 570}, {320, 400}, {320, 320}}},
      {240, 400, {{320, 570}, {320, 400}, {320, 320}}},
      {960, 1600, {{720, 1280}, {720, 900}, {720, 720}}},
      {1080, 1920, {{1080, 1920}, {1080, 1350}, {1080, 1080}}},
      {1620, 2880, {{1440, 2560}, {1440, 1800}, {1440, 1440}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const PreviewTargetSizes s = previewTargetSizes(c.w, c.h);
    EXPECT_EQ(s.portrait[0], c.expected.portrait[0]);
    EXPECT_EQ(s.portrait[1], c.expected.portrait[1]);
    EXPECT_EQ(s.instaPortrait[0], c.expected.instaPortrait[0]);
    EXPECT_EQ(s.instaPortrait[1], c.expected.instaPortrait[1]);
    EXPECT_EQ(s.square[0], c.expected.square[0]);
  }
  // The scene makes them at its start for the screen it runs on.
  app::ScriptOptions wide;
  // A width of 1621 is past the fixed sizes, so the height 2026 can only come from measuring this
  // screen.
  wide.screenWidth = 1621;
  wide.screenHeight = 2880;
  ScriptRun r = runScriptText("frames 1\nprint PreviewTexture.instance._myRenderTexture_720X900.height\n", wide);
  EXPECT_EQ(r.value("PreviewTexture.instance._myRenderTexture_720X900.height"), "2026") << r.dump();
}

TEST(HostCallFailures, EachIsLoggedWithItsPrefixAndThePreviewGoesOn) {
  ScriptRun r = runScriptText(
      "fail getNavigationBarHeight\n"
      "fail CheckVersion\n"
      "frames 2\n"
      "print screenResolutionManage.instance._PreviewBack.sizeDelta\n");
  // Both failures must appear in the same run: the error in one start-up call may not keep the
  // other from being made.
  ASSERT_EQ(r.code, 0) << r.dump();
  EXPECT_GE(r.find("log Hide Ui : java.lang.NoSuchMethodError"), 0) << r.dump();
  EXPECT_GE(r.find("log CheckVersion Ex : java.lang.NoSuchMethodError"), 0);
  EXPECT_EQ(r.value("screenResolutionManage.instance._PreviewBack.sizeDelta"), "[1080,1267.2]")
      << "the layout for a bar height of 0 is still made";

  // Here the host class itself is absent, so the same start-up call fails with
  // ClassNotFoundException instead of NoSuchMethodError.
  app::ScriptOptions noHost;
  noHost.noHost = true;
  ScriptRun n = runScriptText("frames 2\nsend PreviewController CreateVideo\nframes 2\nprint Scene.active\n", noHost);
  ASSERT_EQ(n.code, 0) << n.dump();
  EXPECT_GE(n.find("log CheckVersion Ex : java.lang.ClassNotFoundException"), 0) << n.dump();
  // "call " begins the line of a recorded host call, so a count of 0 means that none got through.
  EXPECT_EQ(n.count("call "), 0);
  EXPECT_EQ(n.value("Scene.active"), "\"CardSlideScene\"") << "without a host the export starts at once";
}

TEST(AppState, SurvivesALoadOfThePreviewSceneWithEveryValue) {
  // An export without a theme cannot start: the module says so and goes back to the preview,
  // which loads MainMenuScene again and asks the host for the project.
  ScriptRun r = runScriptText(std::string(kStart) +
                              "send PreviewController SaveVideo 480\n"
                              "send PreviewController SaveVideo abc\n"
                              "send dontDestroyScript ShowWaitingDailog x\n"
                              "send PreviewTexture CheckWatermarkStatus 1\n"
                              "run 1\n"
                              "print Scene.active\n"
                              "print dontDestroyScript.instance.qualitySelect\n"
                              "print dontDestroyScript.instance.isGotoPlayer\n"
                              "print dontDestroyScript.instance.gameObject.name\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  // The value was set in the first preview and is printed after two scene changes, so it has to
  // live outside the scenes. The later "abc" must leave the stored 480 as it was.
  EXPECT_EQ(r.value("dontDestroyScript.instance.qualitySelect"), "480") << "\"abc\" changes nothing";
  EXPECT_EQ(r.value("Scene.active"), "\"MainMenuScene\"");
  EXPECT_EQ(r.value("dontDestroyScript.instance.isGotoPlayer"), "false") << "cleared by the new preview";
  // These three positions trace the round trip. Watermark flag 1 hides the host's UI and starts
  // the export, the export fails for want of a theme, and the newly loaded preview then asks the
  // host for the project. Any other order would mean that a step ran too early.
  const int hide = r.find("call hideUIWhenRecord []");
  const int failed = r.find("log Video export failed");
  const int load = r.find("call LoadVideo []");
  EXPECT_GE(hide, 0) << r.dump();
  EXPECT_GT(failed, hide);
  EXPECT_GT(load, failed);
  // The first start of the preview asks for no project, so the single request belongs to the
  // return from the export.
  EXPECT_EQ(r.count("call LoadVideo"), 1);
}

TEST(AppState, FailedMuxAndUnknownWatermarkFlagsLeaveThePreview) {
  ScriptRun r = runScriptText(std::string(kStart) +
                              "send AudioLoad addAudioFail x\n"
                              "send PreviewTexture CheckWatermarkStatus 2\n"
                              "frames 3\n"
                              "print Scene.active\n"
                              "print dontDestroyScript.instance.isGotoPlayer\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  // The script sends addAudioFail once, yet two matches are expected: one failure writes this text
  // twice.
  EXPECT_EQ(r.count("log Faild to load audio"), 2);
  // Neither message may change the scene: flag 2 hides the host's UI as flag 1 does, but no export
  // follows.
  EXPECT_EQ(r.value("Scene.active"), "\"MainMenuScene\"");
  EXPECT_EQ(r.value("dontDestroyScript.instance.isGotoPlayer"), "false");
  EXPECT_EQ(r.count("call hideUIWhenRecord"), 1) << "an unknown flag still hides the host's UI";
}

TEST(WaitingDialog, FlagFollowsTheRequestsAndBlocksTheBackKey) {
  ScriptRun r = runScriptText(std::string(kStart) +
                              "send dontDestroyScript ShowWaitingDailog Please wait\n"
                              "frames 1\n"
                              "key back\n"
                              "frames 1\n"
                              "expect dontDestroyScript.instance.isDailogOpen true\n"
                              "send dontDestroyScript CloseWaitingDailog\n"
                              "frames 1\n"
                              "key back\n"
                              "frames 1\n"
                              "print Time.timeScale\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  // The text after the message name is one argument, spaces included, so "Please wait" reaches the
  // host whole.
  EXPECT_TRUE(r.has("call ShowDailog [\"Please wait\"]")) << r.dump();
  const int close = r.find("call CloseDailog []");
  const int back = r.find("call backToMain []");
  // The script presses the back key twice, once with the dialog open and once after it has closed.
  // A first press that got through would put backToMain before CloseDailog and raise the count
  // below to 2.
  EXPECT_GT(back, close) << "the back key sends nothing while the dialog is open";
  EXPECT_EQ(r.count("call backToMain"), 1);
  // The press that is sent on also stops the theme's time, which stays at 0 because this script
  // gives backToMain no answer.
  EXPECT_EQ(r.value("Time.timeScale"), "0");
}

TEST(PreviewControls, PlayPauseMotionAndPanelButtons) {
  ScriptRun r = runScriptText(std::string(kStart) +
                              "send PreviewController PlaypauseTheme\n"
                              "frames 1\n"
                              "print Time.timeScale\n"
                              "send PreviewController MotionManage 1\n"
                              "frames 1\n"
                              "print dontDestroyScript.instance.IsMotionOn\n"
                              "send PreviewController MotionManage yes\n"
                              "send PreviewController buttonEnableDisable 2\n"
                              "frames 1\n"
                              "print dontDestroyScript.instance.IsMotionOn\n"
                              "print PreviewController.instance.Motionpanelonoffbtn.activeSelf\n"
                              "send PreviewController buttonEnableDisable 3\n"
                              "frames 1\n"
                              "expect PreviewController.instance.Motionpanelonoffbtn.activeSelf true\n"
                              "send PreviewController OpenTextEditor\n"
                              "click PreviewController OpenImageSelection\n"
                              "frames 1\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  // This is the stored form of a print line: "value", the expression and its value. Time runs
  // until PlaypauseTheme is sent, so one message is enough to freeze it.
  EXPECT_TRUE(r.has("value Time.timeScale 0"));
  // IsMotionOn is printed twice. The true that followed flag "1" is looked up as a whole line,
  // because value() returns the later print, made after the flag "yes".
  EXPECT_TRUE(r.has("value dontDestroyScript.instance.IsMotionOn true"));
  EXPECT_EQ(r.value("dontDestroyScript.instance.IsMotionOn"), "false") << "any flag but \"1\" is off";
  // The printed value was taken after buttonEnableDisable 2; the script's own expect line repeats
  // the check after 3.
  EXPECT_EQ(r.value("PreviewController.instance.Motionpanelonoffbtn.activeSelf"), "true");
  EXPECT_TRUE(r.has("log json data :")) << "no theme: no host call, an empty JSON in the log";
  EXPECT_EQ(r.count("call EditInput"), 0);
  EXPECT_EQ(r.count("call TextEmptyDilog"), 0);
  EXPECT_TRUE(r.has("call SelectPhotos []"));
}

TEST(PreviewControls, MuteToggleSendsABooleanAndItsFailureEndsTheHandler) {
  ScriptRun r = runScriptText(std::string(kStart) + "toggle mute\nframes 1\ntoggle mute\nframes 1\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  const int on = r.find("log Toggle is on.");
  // The search starts at the toggle's log line, so the call is looked for after it: the handler
  // logs first and then tells the host.
  EXPECT_GT(r.find("call MusicMute [true]", on), on) << r.dump();
  EXPECT_GE(r.find("call MusicMute [false]"), 0);

  // The same toggle is repeated with a host method that fails, to see where the exception ends up.
  ScriptRun f = runScriptText(std::string(kStart) + "fail MusicMute\ntoggle mute\nframes 1\n");
  ASSERT_EQ(f.code, 0) << f.dump();
  const int logged = f.find("log Toggle is on.");
  // The position is the starting point of the next search, so the test cannot go on without it.
  ASSERT_GE(logged, 0) << f.dump();
  // The error line starts with the exception itself. Failures caught by the module carry a prefix
  // such as "CheckVersion Ex : ", so its absence shows that the exception left the handler.
  EXPECT_GE(f.find("log java.lang.NoSuchMethodError", logged), 0) << "not guarded: the engine logs the failure";
}

}  // namespace
}  // namespace vantrel::test

namespace vantrel::test {
namespace {

// Two exchanges with the host run in one script, and each answer line stands before the key or
// click that sets off its call. First the back key calls backToMain, the reply ExitFromPreview
// arrives, and the preview calls LuanchApp. Then the watermark control calls RemoveWatermark and
// the reply waterMarkDialogClose lets the theme play again. The scene still responds after
// LuanchApp, which is why the second exchange can follow the first.
TEST(PreviewConversations, LeavingThePreviewAndTheWatermarkDialog) {
  ScriptRun r = runScriptText(std::string(kStart) +
                              // E: the back key, the host's exit dialog, then the exit.
                              "answer backToMain PreviewController ExitFromPreview\n"
                              "send ThemeLoader themeSize 3\n"
                              "key back\n"
                              "frames 3\n"
                              "print dontDestroyScript.instance.ThemeOrientation\n"
                              // G: the remove-watermark control, answered when the dialog closes.
                              "answer RemoveWatermark PreviewTexture waterMarkDialogClose\n"
                              "click PreviewTexture RemoveWatermark\n"
                              "frames 3\n"
                              "print Time.timeScale\n");
  ASSERT_EQ(r.code, 0) << r.dump();
  const int back = r.find("call backToMain []");
  const int launch = r.find("call LuanchApp []");
  EXPECT_GE(back, 0) << r.dump();
  EXPECT_GT(launch, back);
  EXPECT_TRUE(r.has("log Exit from preview"));
  // themeSize 3 is sent before the back key, so that the 1 found after the exit is not merely a
  // value left from the start.
  EXPECT_EQ(r.value("dontDestroyScript.instance.ThemeOrientation"), "1") << "the exit resets the orientation";
  const int remove = r.find("call RemoveWatermark []");
  EXPECT_GT(remove, launch);
  // The search begins at the RemoveWatermark call, so a play message logged earlier in the run
  // cannot satisfy it.
  EXPECT_GT(r.find("log theme Play.. ", remove), remove);
  EXPECT_EQ(r.value("Time.timeScale"), "1") << "the dialog's close releases the freeze";
}

}  // namespace
}  // namespace vantrel::test
