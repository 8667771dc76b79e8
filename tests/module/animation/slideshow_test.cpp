// The slideshow: its countdown under the frame time, the slide changes on the transition player,
// the photos its animation asks for, and its end in the preview and in the output scene.
#include <gtest/gtest.h>

#include "module/animation/images_loop.h"
#include "module/animation/slide_show_template.h"
#include "module/animation/slide_show_transition.h"
#include "module/animation/slideshow_theme.h"
#include "module/animation/test_scene.h"

namespace vantrel::moduletest {
namespace {

using Strings = std::vector<std::string>;

class Slideshow : public ::testing::Test {
 protected:
  // A quarter is exact in binary, so the countdown gathers no rounding error: 2 s are exactly
  // eight frames.
  static constexpr double kStep = 0.25;
  ModuleScene scene{kStep};

  // The preview's start sequence, as a replay of a slideshow theme runs it.
  void start(int photoCount, float duration) {
    // The inputs go in before replayTheme, which starts the theme from them. No frame is run here,
    // so a test still finds the countdown at its full length: 5 photos of 2 s give 10.
    scene.preview->Card_GetImages = photos(photoCount);
    scene.app->Duration = duration;
    scene.app->IsParticleRemove = true;
    scene.app->instantiateObj = slideshowTheme();
    scene.preview->replayTheme();
  }
  Animator& player() const { return *SlideShowTransition::instance->_Animator; }
  // One entry per slide, its picture names joined by a plus sign: "P3+P3" when both images show
  // P3, "-+-" for a slide not filled yet. Valid only once a theme has been started, as it reads
  // the transition's instance.
  Strings groups() const {
    Strings out;
    for (const auto& g : SlideShowTransition::instance->ImageList) {
      std::string s;
      for (const auto& img : g.ImageList) s += (s.empty() ? "" : "+") + shown(img);
      out.push_back(s);
    }
    return out;
  }
  // Runs frames, noting the countdown time (seconds of it that had passed when the frame began)
  // at which the transition player changed.
  Strings runAndNote(int frames) {
    Strings notes;
    // The starting values are read first, so a flag that is already on is not noted as a change.
    // Later only a switch from off to on counts; a flag going off passes without a note.
    bool b1 = player().GetBool("Image 1"), b2 = player().GetBool("Image 2");
    std::string state(player().currentStateName(0));
    for (int k = 0; k < frames && Time::timeScale() != 0; ++k) {
      scene.frames(1);
      // The integer division leaves whole seconds: 2.25 becomes 225 / 100 = 2.
      const std::string at = std::to_string(static_cast<int>(elapsed_ * 100 + 0.5) / 100);
      // Advanced after the stamp is made, so notes carry the time at which the frame began. The
      // value is kept between calls, and a test that runs the show twice must set it back to 0.
      elapsed_ += kStep;
      if (player().GetBool("Image 1") && !b1) notes.push_back(at + " Image 1");
      if (player().GetBool("Image 2") && !b2) notes.push_back(at + " Image 2");
      if (player().currentStateName(0) == "Repeat" && state != "Repeat") notes.push_back(at + " Repeat");
      if (Time::timeScale() == 0) notes.push_back(at + " end");
      b1 = player().GetBool("Image 1");
      b2 = player().GetBool("Image 2");
      state = player().currentStateName(0);
    }
    return notes;
  }
  double elapsed_ = 0;
};

TEST_F(Slideshow, CountdownChangesSlidesEveryDurationAndEndsOnce) {
  start(5, 2);
  EXPECT_EQ(SlideShowTransition::instance->TotalDuration, 10);
  EXPECT_EQ(ImagesLoop::instance->TotalNoOfImage, 5);
  EXPECT_TRUE(scene.app->IsSlideshowStarted);
  // P0 fills slide 0 at the start, P1 slide 1 at 2 s and P2 slide 2 at 4 s. The repeat at 6 s puts
  // P3 into slide 0, and P4 goes into slide 1 at 8 s, which gives the groups checked next.
  EXPECT_EQ(runAndNote(60), (Strings{"2 Image 1", "4 Image 2", "6 Repeat", "8 Image 1", "10 end"}));
  EXPECT_EQ(groups(), (Strings{"P3+P3", "P4+P4", "P2+P2"})) << "slide 0 filled again after the repeat";
  EXPECT_FALSE(ImagesLoop::instance->IsSlideShowCompleted);
  EXPECT_TRUE(scene.replayShown());
  EXPECT_FALSE(scene.music->audioSourceMp3->isPlaying());
  EXPECT_EQ(scene.seek->FillSeekBar->fillAmount(), 1);
  EXPECT_EQ(scene.seek->TotalTime->text, "00:10");
  EXPECT_EQ(scene.seek->CurrentTime->text, "00:10");

  // Every later frame repeats the end call; it acts once.
  scene.preview->ReplayButton->SetActive(false);
  // With the button hidden and time running again, a second effect of the end call would show up
  // as a visible button or a time scale of 0.
  Time::setTimeScale(1);
  scene.frames(5);
  EXPECT_FALSE(scene.replayShown());
  EXPECT_EQ(Time::timeScale(), 1);
}

TEST_F(Slideshow, ReplayAfterTheEndStartsFromTheBeginning) {
  start(5, 2);
  runAndNote(60);
  ASSERT_EQ(Time::timeScale(), 0);
  scene.calls.clear();
  scene.preview->resume();
  EXPECT_EQ(scene.calls, Strings{"themeplaypause(true)"});
  // The replay has to take this flag back; the run below then reaches an end of its own.
  EXPECT_FALSE(ImagesLoop::instance->CalledSlideshowOver);
  elapsed_ = 0;
  EXPECT_EQ(runAndNote(60), (Strings{"2 Image 1", "4 Image 2", "6 Repeat", "8 Image 1", "10 end"}));
}

TEST_F(Slideshow, PauseFreezesTheCountdown) {
  start(3, 1);
  scene.frames(2);
  const float left = SlideShowTransition::instance->TotalDuration;
  Time::setTimeScale(0);
  // At full speed these ten frames would take 2.5 s off the countdown.
  scene.frames(10);
  EXPECT_EQ(SlideShowTransition::instance->TotalDuration, left);
}

TEST_F(Slideshow, PhotosRunOutOnlyMarkTheShowCompleted) {
  start(2, 2);
  scene.frames(1);
  ImagesLoop& loop = *ImagesLoop::instance;
  // The first frame has filled slide 0 with P0, so this call puts P1 into slide 1. The argument 0
  // does not choose the slide; the order of the calls does.
  loop.SetNextImage(0);
  EXPECT_EQ(groups(), (Strings{"P0+P0", "P1+P1", "-+-"}));
  loop.SetNextImage(0);
  EXPECT_TRUE(loop.IsSlideShowCompleted);
  EXPECT_EQ(groups(), (Strings{"P0+P0", "P1+P1", "-+-"}));
  EXPECT_EQ(loop.CurrentSlide, 2);

  // Past the template's groups the operation fails and changes nothing.
  loop.CurrentImage = 0;
  loop.IsSlideShowCompleted = false;
  // The theme has slides 0 to 2. With photos available again, only the slide index is out of
  // range, and the unchanged CurrentImage shows that the failed call used up no photo.
  loop.CurrentSlide = 3;
  EXPECT_THROW(loop.SetNextImage(0), std::out_of_range);
  EXPECT_EQ(loop.CurrentImage, 0);
}

TEST_F(Slideshow, OrientationShowsItsTransitionObject) {
  scene.app->ThemeOrientation = 2;
  start(3, 1);
  SlideShowTemplate& t = *SlideShowTemplate::instance;
  EXPECT_FALSE(t.Portrait_Transaction->activeSelf());
  EXPECT_TRUE(t.InstaPortrait_Transaction->activeSelf());
  EXPECT_FALSE(t.Square_Transaction->activeSelf());
}

TEST(SlideshowOutput, EndInTheOutputSceneStopsThePlayerNotThePreview) {
  // Builds its own scene instead of using the fixture, whose scene runs under the preview's name.
  ModuleScene scene(0.25, "CardSlideScene");
  scene.preview->Card_GetImages = photos(2);
  scene.app->Duration = 1.5f;
  scene.app->SlideshowVideoLength = 3;
  scene.app->IsLoadedAllSlideshowData = true;
  Instantiate(slideshowTheme());
  // The output scene's start sequence.
  scene.app->IsSlideshow = true;
  SlideShowTransition::instance->TotalDuration = scene.app->SlideshowVideoLength;
  ImagesLoop::instance->TotalNoOfImage = 2;
  SlideShowTransition::instance->Duration = scene.app->Duration;
  SlideShowTransition::instance->RestartAnimation();
  ImagesLoop::instance->RestartSlideshow();
  // The 3 s take twelve frames and the end comes in the frame after. Eleven frames stop short of
  // it, and the two that follow reach the thirteenth.
  scene.frames(11);
  EXPECT_TRUE(SlideShowTransition::instance->_Animator->enabled()) << "2.5 s in: still running";
  scene.frames(2);
  EXPECT_FALSE(SlideShowTransition::instance->_Animator->enabled());
  EXPECT_TRUE(ImagesLoop::instance->CalledSlideshowOver);
  // Unlike in the preview, time keeps running after the end, so a loop that waits for time scale 0
  // would not stop here.
  EXPECT_EQ(Time::timeScale(), 1);
  EXPECT_FALSE(scene.replayShown());
  EXPECT_TRUE(scene.calls.empty());
}

}  // namespace
}  // namespace vantrel::moduletest
