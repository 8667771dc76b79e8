// The end step of a photo theme: the preview freezes at its end; the output scene plays "idel".
#include <gtest/gtest.h>

#include "module/animation/photo_theme.h"
#include "module/animation/test_scene.h"
#include "module/animation/video_image_loop.h"
#include "module/export/stop_capturing.h"

namespace vantrel::moduletest {
namespace {

using Strings = std::vector<std::string>;

// Calls the end step of a photo theme by hand, in the preview and in the output scene, and checks
// what it freezes, resets, plays or leaves alone. heldTheme() builds the theme in the given scene
// and returns its StopCapturing; the test then changes one condition, calls stopCaptur() and reads
// the scene, the log and the recorded host calls. hasPrefix() compares the start of a log line, so
// the text after it may vary.
bool hasPrefix(const LogCapture& log, const std::string& prefix) {
  for (const auto& l : log.lines())
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

// A started photo theme whose animation is held, so that the test calls the end step itself.
Ref<StopCapturing> heldTheme(ModuleScene& scene) {
  scene.preview->Card_GetImages = photos(3);
  Instantiate(photoTheme());
  VideoImageLoop::instance->MainpreviewAnim->SetEnabled(false);
  scene.frames(1);
  // Host calls made while the theme started are dropped, so an empty list later means that the end
  // step made none.
  scene.calls.clear();
  return StopCapturing::instance;
}

TEST(StopCapturing, PreviewFreezesAtTheEndEvenWhenTheHostCallFails) {
  ModuleScene scene;
  auto end = heldTheme(scene);
  // Black is set first so that the white checked below has to come from the end step.
  VideoImageLoop::instance->bgImage->color = Color::black();
  scene.music->audioSourceMp3->Play();
  // With its method removed the host call throws; the step must log that under "E1 : " and still
  // do the rest.
  scene.host->removeMethod("themeplaypause");
  end->stopCaptur();
  EXPECT_TRUE(hasPrefix(scene.log, "E1 : "));
  EXPECT_EQ(Time::timeScale(), 0) << "the step goes on after the failed call";
  EXPECT_TRUE(scene.replayShown());
  EXPECT_FALSE(scene.music->audioSourceMp3->isPlaying());
  EXPECT_EQ(scene.seek->FillSeekBar->fillAmount(), 1);
  EXPECT_EQ(VideoImageLoop::instance->bgImage->color, Color::white());
}

TEST(StopCapturing, WithoutBackgroundLayerNothingHappens) {
  ModuleScene scene;
  auto end = heldTheme(scene);
  // The missing layer has to throw before anything else happens: time keeps running, the replay
  // control stays hidden and the host hears nothing.
  VideoImageLoop::instance->bgImage = {};
  EXPECT_THROW(end->stopCaptur(), NullReferenceException) << "unguarded: the engine logs it";
  EXPECT_EQ(Time::timeScale(), 1);
  EXPECT_FALSE(scene.replayShown());
  EXPECT_TRUE(scene.calls.empty());
}

TEST(StopCapturing, OutputScenePlaysIdleAndLeavesThePreviewAlone) {
  ModuleScene scene(0.1, "CardSlideScene");
  auto end = heldTheme(scene);
  end->stopCaptur();
  scene.frames(1);
  EXPECT_EQ(end->IdelAnim->currentStateName(0), "idel");
  EXPECT_EQ(VideoImageLoop::instance->bgImage->color, Color::white());
  EXPECT_EQ(Time::timeScale(), 1);
  EXPECT_FALSE(scene.replayShown());
  EXPECT_TRUE(scene.calls.empty());
  EXPECT_TRUE(hasPrefix(scene.log, "Stop Cap")) << "no recording controller to stop in this scene";
}

}  // namespace
}  // namespace vantrel::moduletest
