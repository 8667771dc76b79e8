// The song: the chosen song and the way back to the theme's own, each with its respawn, and the
// shared read slot.
#include <gtest/gtest.h>

#include "content_fixture.h"

namespace vantrel::test {
namespace {

// Each test starts with ThemeA loaded and its own song known, because both the respawn and the way
// back to the theme's song need them.
class Music : public ::testing::Test {
 protected:
  void SetUp() override {
    themes = writePackage("themes.pkg", {{"ThemeA", themeTemplate("ThemeA")}});
    themeSong = writeSong("theme.wav");
    // The fields are the theme's name, the package path and the song path. The closing '?' leaves
    // an empty last field.
    s.send("ThemeLoader", "DownloadAssetBundle", "ThemeA?" + themes + "?" + themeSong + "?");
    s.settle();
    ASSERT_TRUE(s.pc->ThemeLoadObj);
    // Calls and log lines from loading are dropped, so the counts in a test cover only its own
    // messages.
    s.calls.clear();
    s.log.clear();
  }
  // Playing alone is not enough: the loader must have read this very path, and the source must
  // hold the clip that the app object keeps as FinalAudioClip.
  bool playing(const std::string& path) {
    return s.music->audioSourceMp3->isPlaying() && s.music->audioLoader && s.music->audioLoader->url() == "file://" + path &&
           s.music->audioSourceMp3->clip() == s.app->FinalAudioClip;
  }
  ContentScene s;
  std::string themes, themeSong;
};

TEST_F(Music, ChosenSongRespawnsAfterAScaledWaitAndResetSoundGoesBack) {
  const std::string chosen = writeSong("chosen song.wav");
  Ref<GameObject> before = s.pc->ThemeLoadObj;
  // Set to "0" first, so that the "1" below can only come from the message.
  dontDestroyScript::SDCardorDefalt = "0";
  s.send("SoundReturn", "GetSelectedMusicPath", chosen);
  EXPECT_EQ(s.app->audioPath, chosen);
  EXPECT_EQ(dontDestroyScript::SDCardorDefalt, "1");
  EXPECT_TRUE(s.app->isSdcardSongSelected);
  EXPECT_TRUE(s.resetSoundButton->activeSelf());

  // The 0.1 s wait is in scaled time: nothing happens while the preview is frozen.
  s.player.timeScale = 0;
  for (int i = 0; i < 30; ++i) s.player.frame();
  // A reference tests false once its object is destroyed, which makes the old theme a probe for
  // the respawn.
  EXPECT_TRUE(before) << "not respawned while frozen";
  s.player.timeScale = 1;
  for (int i = 0; i < 8; ++i) s.player.frame();
  EXPECT_FALSE(before);
  ASSERT_TRUE(s.pc->ThemeLoadObj);
  // Exactly one child: the old theme has gone and the new one was not added twice.
  EXPECT_EQ(ContentScene::childNames(s.themeRoot), std::vector<std::string>{"ThemeA"});
  EXPECT_FALSE(s.replayButton->activeSelf());
  EXPECT_EQ(s.count("CloseDailog"), 1);
  // The song is read by a worker in real time, so a fixed number of frames would not do.
  ASSERT_TRUE(s.runUntil([&] { return playing(chosen); })) << "the chosen song plays, kept for the export";

  s.send("SoundReturn", "ResetSound");
  EXPECT_FALSE(s.resetSoundButton->activeSelf());
  EXPECT_EQ(s.app->audioPath, themeSong);
  ASSERT_TRUE(s.runUntil([&] { return playing(themeSong); }));
}

// The second path arrives one frame after the first. The later song must win in the loader, the
// music directory and the kept clip, and two requests must not leave two themes under the root.
TEST_F(Music, TwoSongsInQuickSuccessionPlayTheSecond) {
  const std::string b = writeSong("b.wav"), c = writeSong("c.wav");
  s.player.SendMessage("SoundReturn", "GetSelectedMusicPath", b);
  s.player.frame();
  s.player.SendMessage("SoundReturn", "GetSelectedMusicPath", c);
  s.settle(40);
  ASSERT_TRUE(s.runUntil([&] { return playing(c); }));
  EXPECT_EQ(s.music->musicDir, c);
  EXPECT_EQ(s.music->audioClips, s.app->FinalAudioClip);
  EXPECT_EQ(ContentScene::childNames(s.themeRoot).size(), 1u);
}

TEST_F(Music, UnreadableSongIsLoggedAndClosesAnOpenDialog) {
  s.pc->tempAudiopath.clear();  // no theme song: the URL is "file://" alone
  s.send("SoundReturn", "ResetSound");
  s.settle(20);
  EXPECT_TRUE(s.log.contains("LoadMusic EX"));
  EXPECT_EQ(s.music->audioLoader->url(), "file://");

  // The second case is a file that exists but holds no audio, loaded directly while a waiting
  // dialog is open. Clearing the log ensures that the next match belongs to this failure.
  s.log.clear();
  s.calls.clear();
  s.app->ShowWaitingDailog("busy");
  s.app->audioPath = (scratch() / "not-a-song.txt").string();
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // LoadMusic runs.
  std::ofstream(s.app->audioPath) << "plain text";
  s.music->LoadMusic();
  s.settle(20);
  EXPECT_TRUE(s.log.contains("LoadMusic EX"));
  EXPECT_TRUE(s.log.contains("\"; closing the waiting dialog"));
  EXPECT_FALSE(s.app->isDailogOpen);
  EXPECT_EQ(s.count("CloseDailog"), 1);
}

// The visible replay button is what marks the end of the preview. In that case the host is told to
// play and the button is hidden.
TEST_F(Music, NullSongReplaysAtTheEndAndResumesOtherwise) {
  s.replayButton->SetActive(true);  // at the end of the preview
  s.player.timeScale = 0;
  s.send("SoundReturn", "GetNullSong");
  ASSERT_EQ(s.count("themeplaypause"), 1);
  EXPECT_EQ(s.calls[0].args, std::vector<std::string>{"true"});
  EXPECT_FALSE(s.replayButton->activeSelf());

  s.calls.clear();
  s.player.timeScale = 0;
  // The first message hid the button, so the same message now takes the other way: time runs again
  // at scale 1 and the host is not called.
  s.send("SoundReturn", "GetNullSong");
  EXPECT_EQ(s.count("themeplaypause"), 0);
  EXPECT_EQ(s.player.timeScale, 1.0f);
}

}  // namespace
}  // namespace vantrel::test
