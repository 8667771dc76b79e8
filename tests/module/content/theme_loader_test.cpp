// The theme package loader: theme and particle loads from packages, their failures, the
// orientation and the photo list.
#include <gtest/gtest.h>

#include "content_fixture.h"
#include "engine/image/image_list_reader.h"
#include "module/beatsync/particle_data.h"

namespace vantrel::test {
namespace {

// Drives the ThemeLoader object with field lists and checks what is spawned, stored, logged and
// told to the host. A theme list holds the theme name, its package path, a song path, a particle
// name and a particle package path, separated by question marks; the last may be missing when no
// particle is named. Loads take several frames, so tests send a message, let it settle, and then
// look at the scene roots, the references in s.pc and s.app, and the recorded dialog calls. Photo
// lists and themeSize go through the same object.
class ThemeLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    themes = writePackage("themes.pkg", {{"ThemeA", themeTemplate("ThemeA")}, {"ThemeB", themeTemplate("ThemeB")}});
    particles = writePackage("particles.pkg", {{"Sparks", particleTemplate("Sparks")}});
  }

  /// Sends the theme field list and runs until the load has come to its end.
  void download(const std::string& fields) {
    s.send("ThemeLoader", "DownloadAssetBundle", fields);
    s.settle();
  }

  std::vector<std::string> themeChildren() const { return ContentScene::childNames(s.themeRoot); }
  std::vector<std::string> particleChildren() const { return ContentScene::childNames(s.particleRoot); }

  ContentScene s;
  std::string themes, particles;
};

TEST_F(ThemeLoads, ThemeWithoutParticleSpawnsUnderThemeAndClosesTheDialog) {
  // All three start as true, so the check after the load proves that the load itself cleared them.
  s.app->isOverlay = s.app->IsFrame = s.app->IsMotionOn = true;
  // Two trailing question marks make four fields, the shortest list accepted: name, path, an empty
  // song and an empty particle name.
  download("ThemeA?" + themes + "??");
  EXPECT_EQ(themeChildren(), std::vector<std::string>{"ThemeA"});
  ASSERT_TRUE(s.pc->ThemeLoadObj);
  EXPECT_EQ(s.pc->ThemeLoadObj->name, "ThemeA");
  ASSERT_TRUE(s.app->instantiateObj.get());
  EXPECT_EQ(s.app->instantiateObj->objects.at(0).name, "ThemeA") << "the template outlives its closed package";
  EXPECT_FALSE(s.app->isOverlay || s.app->IsFrame || s.app->IsMotionOn);
  EXPECT_TRUE(particleChildren().empty());
  ASSERT_GE(s.calls.size(), 2u);
  EXPECT_EQ(s.calls.front().method, "ShowDailog");
  EXPECT_EQ(s.calls.front().args, std::vector<std::string>{"Please Wait! \n Theme Loading"});
  EXPECT_EQ(s.calls.back().method, "CloseDailog");
  EXPECT_FALSE(s.app->isDailogOpen);
  EXPECT_TRUE(s.pc->data.hasBdate || !s.pc->data.Bdate.empty()) << "a theme load resets the text record to today";
}

TEST_F(ThemeLoads, ParticleFieldsLoadSideBySideForTheOrientation) {
  // Code 2 stands for the 720X900 layout, as the active variant and the camera's target below
  // confirm.
  s.send("ThemeLoader", "themeSize", "2");
  download("ThemeA?" + themes + "??Sparks?" + particles);
  EXPECT_EQ(themeChildren(), std::vector<std::string>{"ThemeA"});
  ASSERT_EQ(particleChildren(), std::vector<std::string>{"Sparks"});
  ASSERT_TRUE(s.app->instatiateParticle.get());
  EXPECT_FALSE(s.app->IsParticleRemove);
  // TempDetail keeps just the particle's name and path, not the whole list.
  EXPECT_EQ(s.pc->TempDetail, (std::vector<std::string>{"Sparks", particles}));

  Ref<ParticleData> record = s.pc->particleGameObj->GetComponent<ParticleData>();
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->_720X1280->activeSelf());
  EXPECT_TRUE(record->_720X900->activeSelf());
  EXPECT_FALSE(record->_720X720->activeSelf());
  ASSERT_EQ(record->_Cameras.size(), 1u);
  // The camera's target follows the layout too, so the particle is drawn into the 720X900 texture.
  EXPECT_EQ(record->_Cameras[0]->targetTexture, s.surface->_myRenderTexture_720X900);

  // An empty argument reloads the whole previous list, particle fields included.
  Ref<GameObject> oldTheme = s.pc->ThemeLoadObj, oldParticle = s.pc->particleGameObj;
  download("");
  EXPECT_EQ(themeChildren(), std::vector<std::string>{"ThemeA"});
  EXPECT_EQ(particleChildren(), std::vector<std::string>{"Sparks"});
  // The children have the same names as before, so it takes these references to show that both
  // instances were replaced.
  EXPECT_FALSE(oldTheme);
  EXPECT_FALSE(oldParticle);
  EXPECT_TRUE(s.pc->ThemeLoadObj);
  EXPECT_TRUE(s.pc->particleGameObj);
}

TEST_F(ThemeLoads, EmptyParticleFieldsKeepTheCurrentParticle) {
  download("ThemeA?" + themes + "??Sparks?" + particles);
  ASSERT_TRUE(s.pc->particleGameObj);
  Ref<GameObject> particle = s.pc->particleGameObj;
  // Five fields with the last three empty: name, path, no song, no particle name, no particle
  // package.
  download("ThemeB?" + themes + "???");
  EXPECT_EQ(themeChildren(), std::vector<std::string>{"ThemeB"});
  EXPECT_TRUE(particle) << "the particle instance stays";
  EXPECT_FALSE(s.app->IsParticleRemove);
}

TEST_F(ThemeLoads, ShortFieldListsFailBeforeLoadingAndCloseTheDialog) {
  // The empty list comes first, while no earlier list exists that it could repeat. "ThemeA?path?"
  // splits into three fields, since the part after the last mark counts even when empty. The last
  // case meets the minimum of four, but a named particle needs a fifth field.
  struct Case {
    std::string fields, message;
  } cases[] = {
      {"", "the theme field list has 0 fields; at least four are needed"},
      {"ThemeA?" + themes + "?", "the theme field list has 3 fields; at least four are needed"},
      {"ThemeA?" + themes + "??Sparks", "the theme field list names a particle template but has no particle package field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    s.calls.clear();
    s.log.clear();
    download(c.fields);
    EXPECT_TRUE(s.log.contains("DownloadAssetBundle call Ex : " + c.message));
    EXPECT_TRUE(themeChildren().empty());
    EXPECT_FALSE(s.app->instantiateObj.get());
    // The dialog is closed even though no package was ever opened.
    EXPECT_EQ(s.count("CloseDailog"), 1);
    EXPECT_FALSE(s.app->isDailogOpen);
    EXPECT_TRUE(s.log.contains("Theme load failed (the theme field list could not be used); closing the waiting dialog"));
  }
}

TEST_F(ThemeLoads, FailedPackagesLogTheirStepAndNeverLeaveTheDialogOpen) {
  // A hundred equal bytes make a file that exists but does not load as a package. It is expected
  // to log the same lines as a file that is not there.
  const std::string corrupt = writeBytes("corrupt.pkg", std::vector<std::byte>(100, std::byte{0x5a}));
  struct Case {
    std::string name, fields;
    std::vector<std::string> lines;  // exact or prefix lines expected
    bool themeKept;                  // the earlier theme instance survives
  } cases[] = {
      // A theme that cannot be loaded leaves the one shown, and its template, in place.
      {"no such file", "ThemeA?" + (scratch() / "missing.pkg").string() + "??", {"E5 : ThemeA", "load Ex"}, true},
      {"corrupt file", "ThemeA?" + corrupt + "??", {"E5 : ThemeA", "load Ex"}, true},
      {"no such template", "Nope?" + themes + "??", {"load Ex"}, true},
      {"no package path", "ThemeA???", {"E3 : ", "Slow Internet Connecation 2!"}, true},
      {"too few fields", "ThemeA?" + themes + "?", {"DownloadAssetBundle call Ex : "}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a good ThemeB load, so there is an instance and a template that the
    // failing load could damage.
    download("ThemeB?" + themes + "??");
    ASSERT_EQ(themeChildren(), std::vector<std::string>{"ThemeB"});
    // Holding the instance itself tells a surviving theme from one respawned under the same name.
    Ref<GameObject> before = s.pc->ThemeLoadObj;
    // Kept for comparing addresses; it is never dereferenced.
    const Template* templateBefore = s.app->instantiateObj.get();
    s.calls.clear();
    s.log.clear();
    download(c.fields);
    for (const auto& line : c.lines) EXPECT_TRUE(s.log.contains(line)) << line;
    EXPECT_EQ(static_cast<bool>(before), c.themeKept);
    EXPECT_EQ(s.app->instantiateObj.get(), templateBefore) << "the template stays";
    EXPECT_EQ(themeChildren(), std::vector<std::string>{"ThemeB"});
    EXPECT_EQ(s.count("ShowDailog"), 1);
    EXPECT_EQ(s.count("CloseDailog"), 1) << "the dialog is closed once, after the failure";
    EXPECT_FALSE(s.app->isDailogOpen);
    EXPECT_TRUE(s.log.contains("; closing the waiting dialog"));
    // The theme that stays is on screen, not behind the projections the load hid.
    EXPECT_TRUE(s.surface->PreviewProjector_720X1280->gameObject()->activeSelf());
    // No themeSize was sent in this test, and the 720X1280 projector is the one expected to show;
    // the other two stay hidden.
    EXPECT_FALSE(s.surface->PreviewProjector_720X900->gameObject()->activeSelf());
    EXPECT_FALSE(s.surface->PreviewProjector_720X720->gameObject()->activeSelf());
  }
}

TEST_F(ThemeLoads, TheLoadThatFinishesLastDecides) {
  // Both messages go out with no frame between them, so the two loads overlap.
  s.player.SendMessage("ThemeLoader", "DownloadAssetBundle", "ThemeA?" + themes + "??");
  s.player.SendMessage("ThemeLoader", "DownloadAssetBundle", "ThemeB?" + themes + "??");
  s.settle();
  std::vector<std::string> shown = themeChildren();
  ASSERT_EQ(shown.size(), 1u) << "one theme instance, not two";
  // Which theme wins is left open. The test takes the name from the scene and requires the
  // instance reference and the stored template to agree with it, so a mix of ThemeA and ThemeB
  // would fail.
  EXPECT_EQ(s.pc->ThemeLoadObj->name, shown[0]);
  EXPECT_EQ(s.app->instantiateObj->objects.at(0).name, shown[0]);
}

TEST_F(ThemeLoads, RemoveParticleDuringItsLoadCancelsTheInstanceButKeepsTheTemplate) {
  download("ThemeA?" + themes + "??");  // four fields: changeParticle adds the fifth
  s.player.SendMessage("ThemeLoader", "changeParticle", "Sparks?" + particles);
  // Sent with no frame after the change, so the removal meets a load that is still under way.
  s.player.SendMessage("ThemeLoader", "removeParticle", "");
  s.settle();
  EXPECT_TRUE(s.app->instatiateParticle.get()) << "the template is stored";
  EXPECT_TRUE(particleChildren().empty()) << "but nothing is instantiated";
  EXPECT_TRUE(s.app->IsParticleRemove);

  // A later change loads it again.
  s.send("ThemeLoader", "changeParticle", "");
  s.settle();
  // The empty text sent above reused the Sparks fields, so the removal had not discarded them.
  EXPECT_EQ(particleChildren(), std::vector<std::string>{"Sparks"});
  EXPECT_FALSE(s.app->IsParticleRemove);
}

TEST_F(ThemeLoads, ChangeParticleBeforeAnyThemeListFails) {
  // changeParticle puts its fields into the theme list of an earlier load; without such a list it
  // logs a failure and loads nothing.
  s.send("ThemeLoader", "changeParticle", "Sparks?" + particles);
  s.settle();
  EXPECT_TRUE(s.log.contains("no theme field list to take the particle fields"));
  EXPECT_TRUE(s.app->IsParticleRemove) << "the removal ran before the failure";
  EXPECT_FALSE(s.app->instatiateParticle.get());
  EXPECT_TRUE(particleChildren().empty());
}

TEST_F(ThemeLoads, ThemeSizeStoresTheCodeOrEndsOnBadText) {
  // Switched on first, so that finding it hidden afterwards shows that themeSize did it.
  s.surface->PreviewProjector_720X900->gameObject()->SetActive(true);
  s.send("ThemeLoader", "themeSize", "3");
  EXPECT_EQ(s.app->ThemeOrientation, 3);
  EXPECT_TRUE(s.loader->isFirstTranjection);
  EXPECT_FALSE(s.surface->PreviewProjector_720X900->gameObject()->activeSelf());
  EXPECT_FALSE(s.surface->PreviewProjector_720X1280->gameObject()->activeSelf());

  // Cleared by hand to show that a bad code does not set it again.
  s.loader->isFirstTranjection = false;
  // The code must be a whole number that fits an int: empty text, a word, a decimal and a value
  // beyond 32 bits each leave the stored 3 alone.
  for (const char* bad : {"", "two", "2.0", "99999999999"}) {
    SCOPED_TRACE(bad);
    s.send("ThemeLoader", "themeSize", bad);
    EXPECT_EQ(s.app->ThemeOrientation, 3);
    EXPECT_FALSE(s.loader->isFirstTranjection);
  }
}

TEST_F(ThemeLoads, ChangeImagesStopsAtTheFirstMissingPhotoAndReloadsTheListOnEmptyText) {
  // The first photo exceeds the width limit: 2000 by 1000 is scaled by 1080 / 2000 = 0.54 to 1080
  // by 540. The second is small and keeps its width of 64.
  const std::string a = writeJpeg("a.jpg", 2000, 1000), b = writeJpeg("b.jpg", 64, 48);
  const std::string missing = (scratch() / "missing.jpg").string();
  const std::string d = writeJpeg("d.jpg", 32, 32);
  // The missing file is third of four, so two photos are expected; the last one exists but comes
  // after the gap and is not loaded.
  s.send("ThemeLoader", "ChangeImages", a + "?" + b + "?" + missing + "?" + d);
  s.player.frame();
  ASSERT_EQ(s.pc->Card_GetImages.size(), 2u);
  // This is a reference into the list itself, so it may be used only until the next ChangeImages
  // replaces the photos.
  const Ref<Sprite>& first = s.pc->Card_GetImages[0];
  EXPECT_EQ(first->texture->width, 1080);
  EXPECT_EQ(first->texture->height, 540);
  EXPECT_FALSE(first->texture->readable);
  EXPECT_TRUE(first->texture->mipmaps);
  EXPECT_EQ(first->rect.width, 1080);
  EXPECT_EQ(first->pivot.x, 0.5f);
  EXPECT_EQ(first->pivot.y, 0.5f);
  EXPECT_EQ(s.pc->Card_GetImages[1]->texture->width, 64);
  EXPECT_TRUE(s.log.contains("Photo could not be loaded: \"" + missing + "\""));
  EXPECT_TRUE(themeChildren().empty()) << "no spawn";

  s.send("ThemeLoader", "ChangeImages", b + "?" + d);
  s.player.frame();
  ASSERT_EQ(s.pc->Card_GetImages.size(), 2u);
  s.send("ThemeLoader", "ChangeImages", "");
  s.player.frame();
  EXPECT_EQ(s.pc->Card_GetImages.size(), 2u) << "the previous list again";

  // Two lists in flight do not mix their photos.
  s.player.SendMessage("ThemeLoader", "ChangeImages", a);
  s.player.SendMessage("ThemeLoader", "ChangeImages", b + "?" + d + "?" + d);
  s.player.frame();
  s.player.frame();
  // The second list alone has three photos; mixed with the one from the first message there would
  // be four.
  EXPECT_EQ(s.pc->Card_GetImages.size(), 3u);
}

// Both photo messages decode their list on worker threads. With a slow photo before fast ones
// and a corrupt one in the middle, the list must still come out as a plain loop makes it: the
// photos before the corrupt one in list order, one failure logged (the corrupt photo's), nothing
// read or logged for the photos after it, and each message's own dialog outcome.
TEST_F(ThemeLoads, PhotoListsDecodedSideBySideKeepTheirOrderAndStopAtTheFirstBadPhoto) {
  // Sets the worker count for this test and puts it to 0 on scope exit, which also happens when an
  // ASSERT returns early.
  struct Workers {
    Workers() { ImageListReader::setDefaultWorkers(4); }
    ~Workers() { ImageListReader::setDefaultWorkers(0); }
  } workers;
  // The slow photo has 6,000,000 pixels against 1,200 for the fast one, so a photo later in the
  // list can finish decoding before an earlier one.
  const std::string slow = writeJpeg("slow.jpg", 3000, 2000), fast = writeJpeg("fast.jpg", 40, 30);
  const std::string square = writeJpeg("square.jpg", 64, 64);
  std::vector<std::byte> broken(2000, std::byte{0x5A});
  broken[0] = std::byte{0xFF}, broken[1] = std::byte{0xD8}, broken[2] = std::byte{0xFF};
  const std::string corrupt = writeBytes("corrupt.jpg", broken);
  const std::string after = writeJpeg("after.jpg", 50, 50), missing = (scratch() / "gone.jpg").string();
  // The corrupt photo is at index 4. The four before it are the expected result; the two after it
  // must leave no trace, although gone.jpg would fail if it were read.
  const std::vector<std::string> list = {slow, fast, slow, square, corrupt, after, missing};
  std::string joined;
  // The mark goes before each path but the first, so the joined text has no empty field.
  for (const std::string& p : list) joined += (joined.empty() ? "" : "?") + p;
  // 3000 by 2000 shrinks by 0.36 to 1080 by 720; the smaller photos keep their size.
  const std::vector<std::pair<int, int>> expected = {{1080, 720}, {40, 30}, {1080, 720}, {64, 64}};

  struct Case {
    const char* object;
    const char* message;
    // How many frames to run after the message before its outcome is checked.
    int frames;
    std::string failureLine;
    bool closesDialog;
    bool keepsListOnFailure;  // the preview's selection replaces the photos only when all load
  };
  // The order matters: ChangeImages runs first and leaves four photos behind, so the second case
  // has a real list to keep.
  const Case cases[] = {
      {"ThemeLoader", "ChangeImages", 1,
       "Photo could not be loaded: \"" + corrupt + "\"; the photo list ends before it", false, false},
      {"PreviewController", "GetSelectedImgPath", 12,
       "Photo could not be loaded: " + corrupt + "; the photos stay as they were", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Thread timing varies from run to run, so each case is repeated; the outcome must not vary
    // with it.
    for (int round = 0; round < 3; ++round) {
      s.log.clear();
      s.calls.clear();
      // Copies the references, not the sprites, so equality later means that the very same photos
      // are still listed.
      const std::vector<Ref<Sprite>> before = s.pc->Card_GetImages;
      s.send(c.object, c.message, joined);
      for (int i = 0; i < c.frames; ++i) s.player.frame();
      if (c.keepsListOnFailure) {
        EXPECT_EQ(s.pc->Card_GetImages, before) << "the photos shown stay as they were";
      } else {
        ASSERT_EQ(s.pc->Card_GetImages.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
          EXPECT_EQ(s.pc->Card_GetImages[i]->texture->width, expected[i].first) << i;
          EXPECT_EQ(s.pc->Card_GetImages[i]->texture->height, expected[i].second) << i;
        }
      }
      EXPECT_TRUE(s.log.has(c.failureLine));
      int failures = 0, imageLines = 0;
      for (const std::string& line : s.log.lines()) {
        // rfind with position 0 can match just at the start of the line, which makes it a prefix
        // test.
        const bool failure = line.rfind("Photo could not be loaded", 0) == 0;
        const bool reason = line.rfind("ImageLoader: ", 0) == 0;
        failures += failure;
        imageLines += reason;
        // A line naming after.jpg or gone.jpg would show that work beyond the corrupt photo had
        // leaked into the log.
        if (failure || reason) EXPECT_NE(line.find("corrupt.jpg"), std::string::npos) << line;
      }
      EXPECT_EQ(failures, 1);
      EXPECT_EQ(imageLines, 1) << "only the corrupt photo's reason";
      EXPECT_TRUE(s.log.contains("ImageLoader: \"" + corrupt + "\": "));
      // ChangeImages makes no close call; the preview's message closes the dialog once, even
      // though its list failed.
      EXPECT_EQ(s.count("CloseDailog"), c.closesDialog ? 1 : 0);
      EXPECT_TRUE(themeChildren().empty()) << "no spawn after a bad photo";
    }
  }
}

TEST_F(ThemeLoads, ThemeSongBecomesTheCurrentSongAndPlaysOnceRead) {
  const std::string song = writeSong("theme song.wav");
  // Here the third field carries the song, and the closing mark keeps the count at four.
  download("ThemeA?" + themes + "?" + song + "?");
  EXPECT_EQ(s.app->audioPath, song);
  EXPECT_EQ(s.pc->tempAudiopath, song);
  // The song is read over several frames, so the test runs until playback starts and prints the
  // loader's state if it never does.
  ASSERT_TRUE(s.runUntil([&] { return s.music->audioSourceMp3->isPlaying(); }))
      << "loader " << (s.music->audioLoader ? s.music->audioLoader->isDone() : -1) << " clip "
      << static_cast<bool>(s.music->audioClips) << " error " << (s.music->audioLoader ? s.music->audioLoader->error() : "");
  // The space in the file name is not escaped in the URL.
  EXPECT_EQ(s.music->audioLoader->url(), "file://" + song) << "the path goes in unchanged";
  // The stored final clip and the one being played are the same object, not two reads of the song.
  EXPECT_EQ(s.app->FinalAudioClip, s.music->audioClips);
  EXPECT_EQ(s.music->audioSourceMp3->clip(), s.music->audioClips);

  // A list without a song keeps the earlier one for ResetSound.
  download("ThemeB?" + themes + "??");
  EXPECT_EQ(s.pc->tempAudiopath, song);
}

}  // namespace
}  // namespace vantrel::test
