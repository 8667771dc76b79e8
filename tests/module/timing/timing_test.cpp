// Time labels, the seek bars, the slideshow time counter and the export progress display.
#include <gtest/gtest.h>

#include "module/animation/slideshow_theme.h"
#include "module/animation/slide_show_transition.h"
#include "module/animation/test_scene.h"
#include "module/animation/video_image_loop.h"
#include "module/timing/seekbar_manager.h"
#include "module/timing/slide_manager.h"
#include "module/timing/time_text.h"
#include "module/timing/video_preview_time_manager.h"
#include "module/timing/video_progress_manager.h"

namespace vantrel::moduletest {
namespace {

using Strings = std::vector<std::string>;

// Runs the timing components over simulated seconds and compares their labels, fills and counters.
// Times are cut, not rounded, and hours are dropped: 3725 s is 1 h 2 min 5 s and reads 02:05. The
// slide manager works out a slideshow's length and passes it to the preview seek bar and the
// transition, while the progress display counts towards the length in VideoMinutes and
// VideoSeconds. These lengths are static and shared, so a test sets them before it creates a
// display.
TEST(TimeText, MinutesAndSecondsOfTheHour) {
  struct Case {
    float seconds;
    const char* text;
  } cases[] = {{0, "00:00"}, {59.9f, "00:59"}, {90, "01:30"}, {125.6f, "02:05"}, {3725, "02:05"}, {3599.5f, "59:59"}};
  for (const auto& c : cases) EXPECT_EQ(timeText(c.seconds), c.text) << c.seconds;
  EXPECT_EQ(floatText(17.5f), "17.5");
  EXPECT_EQ(floatText(45), "45");
}

class Timing : public ::testing::Test {
 protected:
  ModuleScene scene{0.1};
};

TEST_F(Timing, SeekBarFillsOverTheLengthAndItsLabelStopsAtTheTotal) {
  videoPreviewTimeManager& bar = *scene.seek;
  bar.CurrentTime->gameObject()->SetActive(false);
  // The label and the shared total keep whole seconds, 45, while the fill follows the real length:
  // 22.85 s of 45.7 s is one half.
  bar.StartSeekBaars(45.7f);
  EXPECT_TRUE(bar.CurrentTime->gameObject()->activeSelf());
  EXPECT_EQ(bar.TotalTime->text, "00:45");
  EXPECT_EQ(dontDestroyScript::totalThemeTime, 45);
  scene.player.runFor(22.85);
  EXPECT_NEAR(bar.FillSeekBar->fillAmount(), 0.5f, 0.01f);
  EXPECT_EQ(bar.CurrentTime->text, "00:22");
  scene.player.runFor(27.5);  // 50.35 s: the seconds part is past the total
  EXPECT_EQ(bar.CurrentTime->text, "00:45");
  EXPECT_EQ(bar.FillSeekBar->fillAmount(), 1);

  // A new start must set the timer back to 0. Time carried over from the first run would put the
  // label past 01:40 after 100.05 s.
  bar.StartSeekBaars(150);
  scene.player.runFor(100.05);
  EXPECT_EQ(bar.CurrentTime->text, "01:40") << "a long theme rewrites the label every frame";

  Time::setTimeScale(0);
  const float elapsed = bar.CurrentTimer;
  scene.frames(10);
  EXPECT_EQ(bar.CurrentTimer, elapsed) << "frozen with the time scale";

  bar.Disapear();
  EXPECT_FALSE(bar.CurrentTime->gameObject()->activeSelf());
  EXPECT_FALSE(bar.TotalTime->gameObject()->activeSelf());
  EXPECT_FALSE(bar.FillSeekBar->gameObject()->activeSelf());
}

TEST_F(Timing, SecondSeekBarBehavesAlikeAndSwallowsFailures) {
  auto go = GameObject::Create("SeekbarManager");
  auto bar = go->AddComponent<SeekbarManager>();
  // The bar has no labels yet. The length is logged, then the start fails before the counting flag
  // is set; the single log line shows that the exception is not reported.
  bar->StartSeekBaars(17.5f);
  EXPECT_TRUE(scene.log.has("SEEK BAR LENGTH === 17.5"));
  EXPECT_FALSE(bar->startTimeCalculation) << "no labels: the start fails silently";
  EXPECT_EQ(scene.log.lines().size(), 1u);

  bar->_CurrentTime = uiChild<Text>(go, "Current");
  bar->_TotalTime = uiChild<Text>(go, "Total");
  bar->VideoBar = uiChild<Image>(go, "Bar");
  bar->StartSeekBaars(20);
  EXPECT_EQ(bar->_TotalTime->text, "00:20");
  // Other tests write this static, so the 0 also depends on the module's state being reset between
  // tests.
  EXPECT_EQ(dontDestroyScript::totalThemeTime, 0) << "only the preview seek bar publishes the length";
  scene.player.runFor(5.05);
  EXPECT_NEAR(bar->VideoBar->fillAmount(), 0.25f, 0.01f);
  EXPECT_EQ(bar->_CurrentTime->text, "00:05");
}

TEST_F(Timing, SlideshowLengthFromDurationAndPhotos) {
  scene.preview->Card_GetImages = photos(7);
  scene.app->Duration = 2.5f;
  scene.app->IsSlideshow = true;
  Instantiate(slideshowTheme());
  scene.slides->RestartVideoTimeBar();
  // Seven photos at 2.5 s each make 17.5 s. The exact length goes to the slideshow and the
  // transition; the static minutes, seconds and total take whole numbers, 0, 17 and 17.
  EXPECT_EQ(scene.slides->TotalSecond, 17.5f);
  EXPECT_EQ(scene.app->SlideshowVideoLength, 17.5f);
  EXPECT_EQ(dontDestroyScript::VideoSeconds, 17);
  EXPECT_EQ(dontDestroyScript::VideoMinutes, 0);
  EXPECT_EQ(dontDestroyScript::totalThemeTime, 17);
  EXPECT_EQ(scene.seek->TotalTime->text, "00:17");
  EXPECT_TRUE(scene.seek->startCalculation);
  EXPECT_EQ(SlideShowTransition::instance->TotalDuration, 17.5f);
  scene.player.runFor(2.05);
  // CurrentTimer counts up from 0 while CurrentSecond counts down from the length: 17.5 - 2.0 =
  // 15.5.
  EXPECT_NEAR(scene.slides->CurrentTimer, 2.0f, 0.11f);
  EXPECT_NEAR(scene.slides->CurrentSecond, 15.5f, 0.11f);

  scene.app->IsSlideshow = false;
  const float timer = scene.slides->CurrentTimer;
  scene.frames(5);
  EXPECT_EQ(scene.slides->CurrentTimer, timer) << "counts only for a slideshow";
}

TEST_F(Timing, DurationMessages) {
  scene.preview->Card_GetImages = photos(3);
  scene.app->instantiateObj = photoTheme();
  scene.preview->replayTheme();
  scene.frames(2);
  // This reference tells later whether the theme was built anew: the published instance is the
  // same object if not, and another one after a restart.
  Ref<VideoImageLoop> first = VideoImageLoop::instance;
  scene.calls.clear();

  // Two objects accept a message of the same name with different effects. SlideManager stores the
  // number for later; videoPreviewTimeManager, further down, also restarts the theme.
  scene.player.SendMessage("SlideManager", "ChangeDuration", "2.5");
  scene.frames(1);
  EXPECT_EQ(scene.slides->CurrentSlideSpeed, 2.5f);
  EXPECT_EQ(scene.app->Duration, 2.5f);
  EXPECT_TRUE(scene.calls.empty()) << "stored only";
  EXPECT_EQ(VideoImageLoop::instance.get(), first.get());

  scene.player.SendMessage("videoPreviewTimeManager", "ChangeDuration", "3");
  scene.frames(1);
  EXPECT_EQ(scene.app->Duration, 3);
  EXPECT_EQ(scene.calls, Strings{"themeplaypause(true)"}) << "the theme restarts";
  EXPECT_NE(VideoImageLoop::instance.get(), first.get());

  scene.log.clear();
  for (const char* target : {"videoPreviewTimeManager", "SlideManager"})
    scene.player.SendMessage(target, "ChangeDuration", "three");
  scene.frames(1);
  EXPECT_EQ(scene.app->Duration, 3) << "a text that is not a number changes nothing";
  EXPECT_EQ(scene.slides->CurrentSlideSpeed, 2.5f);
  // The list was not cleared after the restart, so a size of 1 means that the unreadable texts
  // caused no second restart.
  EXPECT_EQ(scene.calls.size(), 1u);
  EXPECT_GE(scene.log.lines().size(), 2u) << "each failure is logged";
}

class Progress : public Timing {
 protected:
  Ref<VideoProgressManager> display() {
    auto go = GameObject::Create("VideoProgressManager");
    // The object stays inactive while its texts are attached. Activating it runs the component's
    // start-up, which already writes "00" and the message, so the texts must be in place by then.
    go->SetActive(false);
    auto p = go->AddComponent<VideoProgressManager>();
    p->displayPer = uiChild<Text>(go, "Percent");
    p->messageDisaply = uiChild<Text>(go, "Message");
    go->SetActive(true);
    return p;
  }
};

// The step follows from the length: 100 percent over 20 s is 5 per second, hence 5 after 1 s and
// 50 after 10 s. The last run goes slightly past 20 s, where the display must stop at 100, change
// its message and clear startProgress itself.
TEST_F(Progress, ExportProgressRisesByFivePerSecondForTwentySeconds) {
  dontDestroyScript::VideoMinutes = 0;
  dontDestroyScript::VideoSeconds = 20;
  scene.app->startProgress = true;
  auto p = display();
  EXPECT_EQ(p->displayPer->text, "00");
  EXPECT_EQ(p->messageDisaply->text, "Please wait! While your video is Ready.");
  scene.player.runFor(1.0);
  EXPECT_EQ(p->displayPer->text, "5");
  scene.player.runFor(9.0);
  EXPECT_EQ(p->displayPer->text, "50");
  EXPECT_EQ(p->messageDisaply->text, "Please wait! While your video is Ready.");
  scene.player.runFor(10.05);
  EXPECT_EQ(p->displayPer->text, "100");
  EXPECT_FALSE(scene.app->startProgress);
  EXPECT_EQ(p->messageDisaply->text, "Your video is almost ready!");
  scene.frames(5);
  EXPECT_EQ(p->displayPer->text, "100") << "stopped";
}

TEST_F(Progress, WaitsForTheFlagAndCompletesAtOnceWithoutALength) {
  dontDestroyScript::VideoMinutes = 1;
  dontDestroyScript::VideoSeconds = 0;
  auto p = display();
  scene.frames(10);
  EXPECT_EQ(p->displayPer->text, "00") << "not counting before the recording starts";
  scene.app->startProgress = true;
  scene.player.runFor(6.05);
  // One minute is 60 s, so 6.05 s is 10.08 percent, shown as a whole number.
  EXPECT_EQ(p->displayPer->text, "10");

  dontDestroyScript::VideoMinutes = 0;
  dontDestroyScript::VideoSeconds = 0;
  // startProgress is still set from the display above, so this one may count at once. A length of
  // 0 must lead straight to 100 in the first frame.
  auto empty = display();
  scene.frames(1);
  EXPECT_EQ(empty->displayPer->text, "100") << "nothing to count";
  EXPECT_EQ(empty->messageDisaply->text, "Your video is almost ready!");
}

}  // namespace
}  // namespace vantrel::moduletest
