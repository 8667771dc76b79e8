// The photo timeline: photos into slots, the theme length and its publication, the text slots.
#include <gtest/gtest.h>

#include <ctime>

#include "module/animation/photo_theme.h"
#include "module/animation/test_scene.h"
#include "module/animation/video_image_loop.h"

namespace vantrel::moduletest {
namespace {

// Tests how VideoImageLoop starts: it places photos in the slots, computes and publishes the theme
// length, then fills the texts. Most tests use bareLoop, which assembles the component in code
// with chosen clip lengths and durations; the others instantiate photoTheme where texts, anchors
// or a real player are needed. The photo list is set first, and the next frame performs the
// start-up. Results are read from the component, from dontDestroyScript's shared values, and from
// the scene's seek bar and log.
struct Bare {
  Ref<VideoImageLoop> loop;
  std::vector<Ref<Image>> slots;
};

// A photo timeline built in code: `slots` slots (each with one child image), clips of the given
// lengths, and the given durations. Started by the next frame.
Bare bareLoop(int slots, bool special, std::vector<float> clipLengths, std::vector<float> imgLength) {
  auto go = GameObject::Create("Theme");
  // The object stays inactive while its fields are filled, so the component doesn't come to life
  // with empty slots and clips.
  go->SetActive(false);
  Bare b;
  b.loop = go->AddComponent<VideoImageLoop>();
  for (int j = 0; j < slots; ++j) {
    auto slot = uiChild<Image>(go, "Slot" + std::to_string(j));
    slot->sprite = photo("T" + std::to_string(j));
    // The photo assignment also writes to a slot's first child, so a slot without this image would
    // make it fail.
    uiChild<Image>(slot->gameObject(), "Inner");
    b.slots.push_back(slot);
  }
  b.loop->VideoImg = b.slots;
  b.loop->fadeImg = uiChild<Image>(go, "Fade");
  uiChild<Image>(b.loop->fadeImg->gameObject(), "FadeInner");
  b.loop->bgImage = uiChild<Image>(go, "Bg");
  b.loop->isSpecialTheme = special;
  for (float len : clipLengths) {
    auto c = makeObject<AnimationClip>();
    c->length = len;
    b.loop->anim.push_back(c);
  }
  b.loop->imgLength = std::move(imgLength);
  go->SetActive(true);
  return b;
}

// Reads child 0, so the image must have a child that carries an Image.
std::string childShown(const Ref<Image>& img) { return shown(img->transform().GetChild(0)->GetComponent<Image>()); }

class PhotoTimeline : public ::testing::Test {
 protected:
  ModuleScene scene;
};

TEST_F(PhotoTimeline, ThemeLengthFollowsTheCaseTable) {
  // Clips: main 4, second 1.5, fade 0.75 (S = 6.25). Durations 1, 2, 4 cycle.
  struct Case {
    const char* name;
    bool special;
    int photos, slots;
    // P is the sum of the photo durations, S the sum of the clips, L0 the first clip and X clip 1
    // or 2. Seven photos give P = 15, so 15 + 6.25 - 4 - 1.5 = 15.75, published as 15.
    float expected;  // P + S - L0 - X
  } cases[] = {
      {"no photo: V durations, minus clip 2", false, 0, 3, 7 + 6.25f - 4 - 0.75f},
      {"special, fewer photos than slots: V durations (list grows), minus clip 2", true, 2, 5, 1 + 2 + 4 + 1 + 2 + 6.25f - 4 - 0.75f},
      {"special, more photos than slots: n durations, minus clip 1", true, 4, 3, 1 + 2 + 4 + 1 + 6.25f - 4 - 1.5f},
      {"normal, as many photos as slots: minus clip 2", false, 3, 3, 7 + 6.25f - 4 - 0.75f},
      {"normal, fewer photos: n durations, minus clip 1", false, 2, 5, 3 + 6.25f - 4 - 1.5f},
      {"normal, 7 photos cycle entries 0,1,2,0,1,2,0: minus clip 1", false, 7, 5, 15 + 6.25f - 4 - 1.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scene.preview->Card_GetImages = photos(c.photos);
    Bare b = bareLoop(c.slots, c.special, {4, 1.5f, 0.75f}, {1, 2, 4});
    scene.frames(1);
    // Exact comparison works because the clip lengths and durations are multiples of a quarter,
    // which a float holds without rounding.
    EXPECT_EQ(b.loop->totalTime(), c.expected);
    EXPECT_EQ(dontDestroyScript::totalThemeTime, std::trunc(c.expected));
    EXPECT_EQ(scene.seek->TotalSecond, std::trunc(c.expected)) << "the preview seek bar starts with the length";
    EXPECT_TRUE(scene.seek->startCalculation);
    EXPECT_TRUE(scene.app->startProgress);
    // The theme is removed and a frame run, so the next case starts without the old component.
    Destroy(b.loop->gameObject());
    scene.frames(1);
  }
}

TEST_F(PhotoTimeline, LengthIsPublishedAndLoggedInMinutesAndSeconds) {
  // One photo in one slot counts as a full set, which is why clip 2 is the one subtracted.
  scene.preview->Card_GetImages = photos(1);
  // 123.6 + (14 - 10) - 2 = 125.6 s.
  Bare b = bareLoop(1, false, {10, 2, 2}, {123.6f});
  scene.frames(1);
  EXPECT_NEAR(b.loop->totalTime(), 125.6f, 1e-4);
  EXPECT_EQ(dontDestroyScript::VideoMinutes, 2);
  EXPECT_NEAR(dontDestroyScript::VideoSeconds, 5.6f, 1e-4) << "the seconds keep their fraction";
  EXPECT_EQ(dontDestroyScript::totalThemeTime, 125);
  EXPECT_TRUE(scene.log.has("Final time = 02:06")) << "rounded to whole numbers";
  EXPECT_EQ(scene.seek->TotalTime->text, "02:05") << "the seek bar shows the whole seconds";

  // The guarded variant adds a second length on top and truncates both parts.
  b.loop->UpdateAnimClipTimes2();
  // 125.6 is added to the 125.6 already held, giving 251.2. Four minutes take 240 and leave 11.2,
  // cut to 11.
  EXPECT_NEAR(b.loop->totalTime(), 251.2f, 1e-3);
  EXPECT_EQ(dontDestroyScript::VideoMinutes, 4);
  EXPECT_EQ(dontDestroyScript::VideoSeconds, 11);
  EXPECT_EQ(dontDestroyScript::totalThemeTime, 251);
  EXPECT_TRUE(scene.log.has("Final time = 04:11"));
}

TEST_F(PhotoTimeline, FormatRoundsHalvesAwayFromZeroWithTwoDigits) {
  EXPECT_EQ(formatMinutesSeconds(2, 5.6f), "02:06");
  EXPECT_EQ(formatMinutesSeconds(0, 0.4f), "00:00");
  EXPECT_EQ(formatMinutesSeconds(0, 0.5f), "00:01");
  // Seconds are rounded on their own and not carried into the minutes, so 59.5 shows as 60. Two
  // digits are a minimum, so 123 is kept whole.
  EXPECT_EQ(formatMinutesSeconds(123, 59.5f), "123:60");
  // The sign comes in addition to the two digits, and -5.6 rounds away from zero to -6.
  EXPECT_EQ(formatMinutesSeconds(-1, -5.6f), "-01:-06");
}

TEST_F(PhotoTimeline, SecondVariantWrapsDurationsWithItsPersistentIndex) {
  // Normal theme, 2 photos, 5 slots, durations 1, 2, 4, no clip time.
  scene.preview->Card_GetImages = photos(2);
  Bare b = bareLoop(5, false, {0, 0, 0}, {1, 2, 4});
  // A disabled component skips its start-up, so the total is still 0 and the index at its first
  // entry when the test makes its own calls.
  b.loop->enabled_ = false;  // no start-up computation
  scene.frames(1);
  b.loop->UpdateAnimClipTimes2();
  EXPECT_EQ(b.loop->totalTime(), 3) << "first call: entries 0 and 1";
  b.loop->UpdateAnimClipTimes2();
  // The call adds 2, which from durations 1, 2 and 4 can only be entry 0 read twice.
  EXPECT_EQ(b.loop->totalTime(), 5) << "the index was at the last entry: it wraps, and so does the read position";
  b.loop->UpdateAnimClipTimes2();
  EXPECT_EQ(b.loop->totalTime(), 8) << "entries 0 and 1 again";
}

TEST_F(PhotoTimeline, SecondVariantSkipsMissingClipsAndGuardsFailures) {
  scene.preview->Card_GetImages = photos(1);
  Bare b = bareLoop(1, false, {3, 1, 1}, {2});
  b.loop->enabled_ = false;
  scene.frames(1);
  // An intact copy of the clip list, put back for the last step after the list has been damaged
  // twice.
  const auto clips = b.loop->anim;

  b.loop->anim.push_back(Ref<AnimationClip>());
  b.loop->UpdateAnimClipTimes2();
  // The logged count includes the empty entry, while the sum below passes over it: 3 + 1 + 1 = 5.
  EXPECT_TRUE(scene.log.has("Anim  : 4"));
  EXPECT_EQ(b.loop->totalTime(), 2 + (5 - 3) - 1.0f) << "n = V = 1: one duration, minus clip 2";

  const float before = dontDestroyScript::totalThemeTime;
  // With two clips left there is no clip 2 to subtract, so the calculation fails before it
  // publishes a length.
  b.loop->anim.resize(2);
  b.loop->UpdateAnimClipTimes2();
  bool logged = false;
  for (const auto& l : scene.log.lines()) logged |= l.rfind(" UpdateAnimClipTimes Ex : ", 0) == 0;
  EXPECT_TRUE(logged);
  EXPECT_EQ(dontDestroyScript::totalThemeTime, before) << "nothing further is written";
  EXPECT_EQ(b.loop->totalTime(), 3);

  // A normal-theme duration loop that fails ends with its partial sum and the rest goes on.
  b.loop->anim = clips;
  // Without durations the photo loop fails at once with a sum of 0. The clip part still adds 5 - 3
  // - 1 = 1 to the 3 already held, which makes 4.
  b.loop->imgLength.clear();
  scene.log.clear();
  b.loop->UpdateAnimClipTimes2();
  EXPECT_EQ(scene.log.lines().size(), 2u) << "the loop's line, then the final time";
  EXPECT_EQ(b.loop->totalTime(), 3 + (0 + 5 - 3 - 1.0f));
  EXPECT_EQ(dontDestroyScript::totalThemeTime, 4);
}

// Three photos share the single duration of 2, so the length is 6 + 6 - 4 - 1 = 7. It is published
// in this scene too, but the seek bar isn't started and its text stays empty.
TEST(PhotoTimelineOutput, RecordingSceneWritesTimesButLeavesSeekBarAndProgressAlone) {
  ModuleScene output(0.1, "CardSlideScene");
  output.preview->Card_GetImages = photos(3);
  Bare b = bareLoop(3, false, {4, 1, 1}, {2});
  output.frames(1);
  EXPECT_EQ(dontDestroyScript::totalThemeTime, 6 + 6 - 4 - 1.0f);
  EXPECT_FALSE(output.seek->startCalculation);
  EXPECT_EQ(output.seek->TotalTime->text, "");
  EXPECT_FALSE(output.app->startProgress);
}

// A special theme extends the shared list itself, from two photos to five, so nothing remains
// over. A normal theme leaves the list alone: eight photos in five slots leave remImage at 3, and
// two photos leave three slots with the template's pictures.
TEST_F(PhotoTimeline, PhotosGoIntoSlotsAndChildren) {
  struct Case {
    const char* name;
    bool special;
    int photos, slots;
    std::vector<std::string> slotsShow, list;
    std::string fade;
    int remImage;
  } cases[] = {
      {"special: the list repeats until every slot has a photo", true, 2, 5,
       {"P0", "P1", "P0", "P1", "P0"}, {"P0", "P1", "P0", "P1", "P0"}, "-", 0},
      {"normal, fewer photos: the rest keep the template's, fade shows the last", false, 2, 5,
       {"P0", "P1", "T2", "T3", "T4"}, {"P0", "P1"}, "P1", 0},
      {"normal, more photos: the first V, the rest wait", false, 8, 5,
       {"P0", "P1", "P2", "P3", "P4"}, {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7"}, "-", 3},
      {"no photo: nothing changes", false, 0, 3, {"T0", "T1", "T2"}, {}, "-", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set afresh for each case, because a special theme changes this list for whoever reads it
    // next.
    scene.preview->Card_GetImages = photos(c.photos);
    Bare b = bareLoop(c.slots, c.special, {1, 1, 1}, {1});
    scene.frames(1);
    std::vector<std::string> slotsShow, children, list;
    for (const auto& s : b.slots) {
      slotsShow.push_back(shown(s));
      children.push_back(childShown(s));
    }
    for (const auto& p : scene.preview->Card_GetImages) list.push_back(p->name);
    EXPECT_EQ(slotsShow, c.slotsShow);
    // Only slots that received a photo are compared. An unfilled slot keeps its T picture while
    // its child has none.
    for (size_t j = 0; j < b.slots.size(); ++j)
      if (c.slotsShow[j][0] == 'P') {
        EXPECT_EQ(children[j], c.slotsShow[j]) << "child of slot " << j;
      }
    EXPECT_EQ(list, c.list) << "every later reader sees the changed list";
    EXPECT_EQ(shown(b.loop->fadeImg), c.fade);
    EXPECT_EQ(childShown(b.loop->fadeImg), c.fade);
    EXPECT_EQ(b.loop->remImage, c.remImage);
    Destroy(b.loop->gameObject());
    scene.frames(1);
  }
}

// A sizeDelta of 0 makes a slot exactly as large as the area between its anchors. The template
// starts at 40, so slots 0 and 1 must change, and slot 2, which gets no photo, must not.
TEST_F(PhotoTimeline, FilledSlotsTakeTheRectangleOfTheirAnchors) {
  scene.preview->Card_GetImages = photos(2);
  Instantiate(photoTheme());
  scene.frames(1);
  const auto& slots = VideoImageLoop::instance->VideoImg;
  EXPECT_EQ(slots[0]->rectTransform()->sizeDelta(), (Vector2{0, 0}));
  EXPECT_EQ(slots[1]->rectTransform()->sizeDelta(), (Vector2{0, 0}));
  EXPECT_EQ(slots[2]->rectTransform()->sizeDelta(), (Vector2{40, 40})) << "a slot left with the template's picture";
}

TEST_F(PhotoTimeline, BrokenSlotStopsTheAssignmentWithoutLosingWhatWasDone) {
  scene.preview->Card_GetImages = photos(5);
  Bare b = bareLoop(3, false, {1, 1, 1}, {1});
  // Removed before the first frame, so the start-up meets a child without an image at the second
  // slot.
  Destroy(b.slots[1]->transform().GetChild(0)->GetComponent<Image>());
  scene.frames(1);
  EXPECT_EQ(shown(b.slots[0]), "P0");
  EXPECT_EQ(shown(b.slots[1]), "P1") << "the slot itself was set before its child failed";
  EXPECT_EQ(shown(b.slots[2]), "T2");
  // A completed assignment would leave 5 - 3 = 2 here; the reduction comes only after all the
  // slots are done.
  EXPECT_EQ(b.loop->remImage, 5) << "the failed step did not reduce it";
  bool logged = false;
  for (const auto& l : scene.log.lines()) logged |= l.rfind("videoimg", 0) == 0;
  EXPECT_TRUE(logged);
  // Five photos at 1 s plus three clips of 1 s, less clips 0 and 1, give 6.
  EXPECT_EQ(dontDestroyScript::totalThemeTime, 5 + 3 - 1 - 1.0f) << "the length is still computed";
}

// The start-up runs photos, then length, then texts. Dropping the third clip makes the middle step
// fail, so P0 is in its slot while the name and day still show the template's words, although the
// record holds a name.
TEST_F(PhotoTimeline, FailedLengthStopsTheStartUpBeforeTheTexts) {
  scene.preview->Card_GetImages = photos(1);
  scene.preview->data.setData({"Ann"});
  auto theme = Instantiate(photoTheme());
  // The theme is changed between Instantiate and the first frame: the instance already exists, but
  // its start-up has not yet run.
  VideoImageLoop::instance->anim.resize(2);
  scene.frames(1);
  EXPECT_EQ(VideoImageLoop::instance->YourName_BDay_video[0]->text, "Name 0") << "the template's text stays";
  EXPECT_EQ(VideoImageLoop::instance->Date_Bday_video[0]->text, "DD");
  EXPECT_EQ(dontDestroyScript::totalThemeTime, 0);
  EXPECT_TRUE(scene.log.contains("three are needed"));
  EXPECT_EQ(shown(VideoImageLoop::instance->VideoImg[0]), "P0") << "the photos were placed before";
}

TEST_F(PhotoTimeline, TextSlotsComeFromTheRecordOrFromToday) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Indexed directly by tm_mon, which counts January as 0.
  static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  // A missing field falls back to today, an empty one does not. In the last case Bdate is present
  // but empty and gives an empty day, while the absent Bmonth gives the current month. Names
  // beyond the two slots are ignored, so C appears nowhere.
  struct Case {
    const char* name;
    TextData record;
    std::vector<std::string> names;
    std::string day, month;
  } cases[] = {
      {"no record: today's day without a leading zero and the English month", TextData{}, {"Name 0", "Name 1"},
       std::to_string(local.tm_mday), months[local.tm_mon]},
      {"fewer names than slots: only the first slots change", TextData::fromJson(R"({"Bdate":"7","Bmonth":"May","data":["Ann"]})"),
       {"Ann", "Name 1"}, "7", "May"},
      {"an empty day text counts as present", TextData::fromJson(R"({"Bdate":"","data":["A","B","C"]})"), {"A", "B"}, "",
       months[local.tm_mon]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scene.preview->data = c.record;
    scene.preview->Card_GetImages = photos(3);
    auto theme = Instantiate(photoTheme());
    scene.frames(1);
    VideoImageLoop& v = *VideoImageLoop::instance;
    std::vector<std::string> names;
    for (const auto& t : v.YourName_BDay_video) names.push_back(t->text);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(v.Date_Bday_video[0]->text, c.day);
    EXPECT_EQ(v.Month_Bday_video[0]->text, c.month);
    Destroy(theme);
    scene.frames(1);
  }
}

TEST_F(PhotoTimeline, PauseAndPlayStopAndResumeTheMainPlayer) {
  scene.preview->Card_GetImages = photos(3);
  Instantiate(photoTheme());
  // Three frames are 0.3 s, still inside the 0.5 s intro. The frame after the pause therefore
  // stays in the same state, and its time can be compared with the earlier value instead of
  // starting again at 0.
  scene.frames(3);
  Animator& main = *VideoImageLoop::instance->MainpreviewAnim;
  const double at = main.stateSeconds(0);
  VideoImageLoop::instance->ThemeAnimPause();
  scene.frames(5);
  EXPECT_EQ(main.stateSeconds(0), at);
  VideoImageLoop::instance->ThemeAnimPlay();
  scene.frames(1);
  EXPECT_GT(main.stateSeconds(0), at);
}

}  // namespace
}  // namespace vantrel::moduletest
