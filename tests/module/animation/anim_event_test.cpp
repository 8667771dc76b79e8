// The photo theme's animation events: counting, slot cycles, the end of the photo sequence and
// the background layer, called directly and through a real animation player by name.
#include <gtest/gtest.h>

#include "module/animation/anim_event.h"
#include "module/animation/photo_theme.h"
#include "module/animation/test_scene.h"
#include "module/animation/video_image_loop.h"

namespace vantrel::moduletest {
namespace {

using Strings = std::vector<std::string>;

// Drives the photo theme's animation events through two fixtures. AnimEvents builds a theme with
// its own player disabled, so a test calls CheckImageCount, falseValue or BGChange itself and
// reads back counters, slots and player flags. PhotoThemeRun leaves the player running and lets
// the clips fire the same events by name until the time scale drops to 0. Both reach the live
// theme through VideoImageLoop::instance, so a theme has to be instantiated before the helpers are
// used.
class AnimEvents : public ::testing::Test {
 protected:
  ModuleScene scene;

  // A started photo theme whose own player is held, so that only the test calls the events.
  Ref<Anim_event> heldTheme(int photoCount, int slots = 3) {
    // The photo list must be in place before the first frame, because that frame's start-up copies
    // photos into the slots and sets remImage.
    scene.preview->Card_GetImages = photos(photoCount);
    PhotoThemeOptions o;
    o.slots = slots;
    theme = Instantiate(photoTheme(o));
    // The player is switched off before a frame has run. Otherwise the Intro clip would fire
    // falseValue and BGChange at time 0 and disturb the state under test.
    VideoImageLoop::instance->MainpreviewAnim->SetEnabled(false);
    scene.frames(1);
    return theme->transform().Find("Main")->GetComponent<Anim_event>();
  }
  // Names the picture in each slot: P for a user's photo, T for the template's own, so a test can
  // tell a filled slot from an untouched one.
  Strings slotsShow() const {
    Strings out;
    for (const auto& s : VideoImageLoop::instance->VideoImg) out.push_back(shown(s));
    return out;
  }
  Animator& player() const { return *VideoImageLoop::instance->MainpreviewAnim; }

  Ref<GameObject> theme;
};

// Both counters start at 1, so the first call leaves 2 and 2. Start-up took three of seven photos,
// leaving 4. The third call passes the last slot, loads P3 to P5 and leaves 1. The sixth loads P6
// into slot 0 only, and remImage stays 1 because that cycle is the last. The seventh finds the
// cycle count equal to the remainder and raises isFade.
TEST_F(AnimEvents, WorkedSequenceWithSevenPhotosAndThreeSlots) {
  auto ev = heldTheme(7);
  ASSERT_EQ(VideoImageLoop::instance->remImage, 4);
  struct Call {
    int cntAfter, totalAfter, rem;
    Strings slots;
    std::string fade;
    bool isFade, isFinish;
  } calls[] = {
      {2, 2, 4, {"P0", "P1", "P2"}, "-", false, false},
      {3, 3, 4, {"P0", "P1", "P2"}, "-", false, false},
      {1, 4, 1, {"P3", "P4", "P5"}, "-", false, false},  // cycle switch
      {2, 5, 1, {"P3", "P4", "P5"}, "-", false, false},
      {3, 6, 1, {"P3", "P4", "P5"}, "-", false, false},
      {1, 7, 1, {"P6", "P4", "P5"}, "P6", false, false},  // last cycle
      {1, 8, 1, {"P6", "P4", "P5"}, "P6", true, false},   // rem = c = 1
  };
  int k = 0;
  for (const auto& c : calls) {
    SCOPED_TRACE("call " + std::to_string(++k));
    ev->CheckImageCount();
    EXPECT_EQ(ev->shownInCycle(), c.cntAfter);
    EXPECT_EQ(ev->shownSoFar(), c.totalAfter);
    EXPECT_EQ(VideoImageLoop::instance->remImage, c.rem);
    EXPECT_EQ(slotsShow(), c.slots);
    for (const auto& s : VideoImageLoop::instance->VideoImg)
      EXPECT_EQ(shown(s->transform().GetChild(0)->GetComponent<Image>()), shown(s)) << "children follow their slot";
    EXPECT_EQ(shown(VideoImageLoop::instance->fadeImg), c.fade);
    EXPECT_EQ(player().GetBool("isFade"), c.isFade);
    EXPECT_EQ(player().GetBool("isFinish"), c.isFinish);
  }
  EXPECT_TRUE(ev->lastCycleLoaded());
}

// A last cycle that fills all the slots ends with isFinish, and a partly filled one ends with
// isFade. Five photos leave two for the second cycle, so slot 2 still holds P2 when the fade
// starts on call 5.
TEST_F(AnimEvents, SequenceEndsWithFadeOrFinish) {
  struct Case {
    const char* name;
    int photos;
    int endsAtCall;  // 0: never
    const char* flag;
    Strings slotsAtEnd;
  } cases[] = {
      {"as many photos as slots: finish on the third", 3, 3, "isFinish", {"P0", "P1", "P2"}},
      {"fewer photos than slots: fade on the second", 2, 2, "isFade", {"P0", "P1", "T2"}},
      {"six photos: the second cycle is the last, finish on the sixth", 6, 6, "isFinish", {"P3", "P4", "P5"}},
      {"five photos: fade on the fifth", 5, 5, "isFade", {"P3", "P4", "P2"}},
      {"no photo: nothing is counted", 0, 0, "", {"T0", "T1", "T2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ev = heldTheme(c.photos);
    for (int call = 1; call <= 8; ++call) {
      ev->CheckImageCount();
      const bool ended = player().GetBool("isFade") || player().GetBool("isFinish");
      // The zero test is needed because call >= 0 is true from the first call, which would demand
      // an end in the case that has none.
      EXPECT_EQ(ended, c.endsAtCall != 0 && call >= c.endsAtCall) << "call " << call;
      if (call == c.endsAtCall) {
        EXPECT_TRUE(player().GetBool(c.flag));
        EXPECT_EQ(slotsShow(), c.slotsAtEnd);
        break;
      }
    }
    if (c.photos == 0) {
      // Eight calls have been made by now, and the total still has its starting value of 1.
      EXPECT_EQ(ev->shownSoFar(), 1) << "nothing counted without photos";
      // With an empty list the counting can't end the sequence, so this event raises isFinish in
      // its place.
      ev->DefaultImagePreview();
      EXPECT_TRUE(player().GetBool("isFinish"));
    }
    if (c.photos == 2) {
      EXPECT_EQ(shown(VideoImageLoop::instance->fadeImg), "P1") << "set by the photo assignment";
    }
    // The frame after Destroy lets the old theme go before the next case builds its own and reads
    // the shared instance.
    Destroy(theme);
    scene.frames(1);
  }
}

TEST_F(AnimEvents, FalseValueResetsThePassAndLogsWithoutPhotos) {
  auto ev = heldTheme(4);
  ev->CheckImageCount();
  player().SetBool("isFade", true);
  player().SetBool("isLoop", true);
  ev->falseValue();
  EXPECT_FALSE(player().GetBool("isFade"));
  EXPECT_FALSE(player().GetBool("isLoop"));
  EXPECT_EQ(ev->shownSoFar(), 1);
  EXPECT_EQ(ev->shownInCycle(), 2) << "the cycle count keeps its value";
  Image& bg = *VideoImageLoop::instance->bgImage;
  EXPECT_EQ(bg.color, (Color{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1}));
  EXPECT_EQ(shown(VideoImageLoop::instance->bgImage), "P0");

  // With the list empty, falseValue fails when it fetches the background photo. The flags and the
  // dark colour are set before that point, so both must still have changed.
  scene.preview->Card_GetImages.clear();
  player().SetBool("isFinish", true);
  bg.color = Color::white();
  ev->falseValue();
  EXPECT_TRUE(scene.log.has("False Value Error"));
  EXPECT_FALSE(player().GetBool("isFinish")) << "reset before the failure";
  EXPECT_EQ(bg.color.r, 50 / 255.0f);
}

// The total, which starts at 1, selects the background photo: 1 gives P0 and 2 gives P1. Two
// further calls move it past the two photos, and the old picture stays.
TEST_F(AnimEvents, BackgroundShowsTheCurrentPhotoAndIgnoresMissingOnes) {
  auto ev = heldTheme(2);
  ev->BGChange();
  EXPECT_EQ(shown(VideoImageLoop::instance->bgImage), "P0");
  ev->CheckImageCount();
  ev->BGChange();
  EXPECT_EQ(shown(VideoImageLoop::instance->bgImage), "P1");
  ev->CheckImageCount();
  ev->CheckImageCount();
  ev->BGChange();
  EXPECT_EQ(shown(VideoImageLoop::instance->bgImage), "P1") << "no photo 3: unchanged";
  scene.log.clear();
  VideoImageLoop::instance->bgImage = {};
  ev->BGChange();
  EXPECT_TRUE(scene.log.lines().empty()) << "failures are silent";
}

TEST_F(AnimEvents, EventsWithoutTheirPlayerLogOrFail) {
  auto go = GameObject::Create("NoPlayer");
  auto ev = go->AddComponent<Anim_event>();
  ev->isVideoFinish();
  EXPECT_TRUE(scene.log.has("IsVideo Finish Error"));
  // An empty list sends DefaultImagePreview to the player to raise isFinish, and this object has
  // no player.
  scene.preview->Card_GetImages.clear();
  EXPECT_THROW(ev->DefaultImagePreview(), NullReferenceException) << "unguarded: the engine logs it";
}

// ---------------------------------------------------------------- whole runs

class PhotoThemeRun : public AnimEvents {
 protected:
  // Calls recorded during the start are dropped, so the list holds only what the end causes. A
  // frame is 0.1 s, so the cap of 200 frames allows 20 s, while eight photos need about 10.5 s:
  // 0.5 intro, 8 photos, 1 fade and 1 finish.
  void runToEnd(int photoCount) {
    scene.preview->Card_GetImages = photos(photoCount);
    scene.app->instantiateObj = photoTheme();
    scene.preview->replayTheme();
    scene.calls.clear();
    for (int i = 0; i < 200 && Time::timeScale() != 0; ++i) scene.frames(1);
  }
};

TEST_F(PhotoThemeRun, EveryPhotoCountReachesTheEnd) {
  struct Case {
    int photos;
    Strings slots;
    // Photo seconds plus the three clips (3 + 1 + 1), minus the main clip and one closing clip.
    // Without photos the three slots count instead, giving 4.
    float length;
  } cases[] = {
      {0, {"T0", "T1", "T2"}, 3 + 5 - 3 - 1.0f},
      {2, {"P0", "P1", "T2"}, 2 + 5 - 3 - 1.0f},
      {3, {"P0", "P1", "P2"}, 3 + 5 - 3 - 1.0f},
      {5, {"P3", "P4", "P2"}, 5 + 5 - 3 - 1.0f},
      {7, {"P6", "P4", "P5"}, 7 + 5 - 3 - 1.0f},
      {8, {"P6", "P7", "P5"}, 8 + 5 - 3 - 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.photos) + " photos");
    scene.log.clear();
    runToEnd(c.photos);
    EXPECT_EQ(Time::timeScale(), 0);
    EXPECT_EQ(scene.calls, Strings{"themeplaypause(false)"});
    EXPECT_TRUE(scene.replayShown());
    EXPECT_FALSE(scene.seek->startCalculation);
    EXPECT_EQ(scene.seek->FillSeekBar->fillAmount(), 1) << "the bar shows full";
    EXPECT_FALSE(scene.music->audioSourceMp3->isPlaying());
    EXPECT_EQ(dontDestroyScript::totalThemeTime, c.length);
    // The lengths run from 3 to 9 seconds, so a single digit after the fixed "00:0" is enough.
    EXPECT_TRUE(scene.log.has("Final time = 00:0" + std::to_string(static_cast<int>(c.length))));
    EXPECT_EQ(slotsShow(), c.slots);
    EXPECT_EQ(VideoImageLoop::instance->bgImage->color, Color::white()) << "the end step resets the background";
    EXPECT_EQ(player().currentStateName(0), "Finish");
  }
}

TEST_F(PhotoThemeRun, ReplayAfterTheEndStartsAgain) {
  runToEnd(4);
  Ref<VideoImageLoop> first = VideoImageLoop::instance;
  scene.preview->resume();  // the resume rule replays at the end
  EXPECT_EQ(Time::timeScale(), 1);
  EXPECT_FALSE(scene.replayShown());
  EXPECT_EQ(scene.calls, (Strings{"themeplaypause(false)", "themeplaypause(true)"}));
  scene.frames(1);
  // The reference taken before the replay tests false once its object is destroyed, which tells a
  // rebuilt theme from a rewound one.
  EXPECT_FALSE(first) << "the old theme object is gone";
  EXPECT_NE(VideoImageLoop::instance.get(), first.get());
  EXPECT_EQ(slotsShow(), (Strings{"P0", "P1", "P2"}));
  scene.calls.clear();
  for (int i = 0; i < 200 && Time::timeScale() != 0; ++i) scene.frames(1);
  EXPECT_EQ(scene.calls, Strings{"themeplaypause(false)"});
  EXPECT_EQ(slotsShow(), (Strings{"P3", "P1", "P2"}));
}

// Photos are counted at 1.5, 2.5 and 3.5 s because the intro takes 0.5 s. The pause at 2 s lasts
// 10 s, long enough for all seven photos if the player kept running. Two more seconds of play pass
// the third count, which switches the slots to P3 to P5.
TEST_F(PhotoThemeRun, PausedPlayerHoldsThePhotosBack) {
  scene.preview->Card_GetImages = photos(7);
  scene.app->instantiateObj = photoTheme();
  scene.preview->replayTheme();
  scene.frames(20);  // 2 s: one photo counted
  scene.preview->PausedSound();
  scene.frames(100);
  EXPECT_EQ(slotsShow(), (Strings{"P0", "P1", "P2"}));
  EXPECT_NE(Time::timeScale(), 0);
  scene.preview->PlaySound();
  scene.frames(20);
  EXPECT_EQ(slotsShow(), (Strings{"P3", "P4", "P5"}));
}

}  // namespace
}  // namespace vantrel::moduletest
