/*
 * Feeds photos to the slide groups one call at a time and closes the show once. RestartSlideshow
 * zeroes both indexes and plays state "0"; each SetNextImage then fills one group and advances
 * both, while RepeatAnimation rewinds only the group index, so the groups are reused for later
 * photos. SlideShowOver either freezes the preview or, in the output scene, stops the player and
 * the recording.
 */
#include "module/animation/images_loop.h"

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "engine/core/time.h"
#include "module/animation/photo_slots.h"
#include "module/animation/player_names.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/export/replay_cam.h"
#include "module/module.h"
#include "module/preview/preview_controller.h"

namespace vantrel {

namespace {
bool inOutputScene() { return SceneManager::activeSceneName() == "CardSlideScene"; }
}  // namespace

VANTREL_REGISTER(ImagesLoop) {
  t.check([](const ImagesLoop& s, const CheckReport& report) {
    if (s._MySlideShowManager.get())
      requirePlayerNames(s._MySlideShowManager->_Animator, "_MySlideShowManager", {"0"}, {},
                         "the slideshow starts over with state \"0\"", report);
  });
  t.staticField("instance", &ImagesLoop::instance);
  t.field("_MySlideShowManager", &ImagesLoop::_MySlideShowManager);
  t.field("TotalNoOfImage", &ImagesLoop::TotalNoOfImage);
  t.field("CurrentImage", &ImagesLoop::CurrentImage);
  t.field("IsSlideShowCompleted", &ImagesLoop::IsSlideShowCompleted);
  t.field("CurrentSlide", &ImagesLoop::CurrentSlide);
  t.field("CalledSlideshowOver", &ImagesLoop::CalledSlideshowOver);
  t.op("RestartSlideshow", &ImagesLoop::RestartSlideshow);
  t.op("SetNextImage", &ImagesLoop::SetNextImage);
  t.op("RepeatAnimation", &ImagesLoop::RepeatAnimation);
  t.op("SlideShowOver", &ImagesLoop::SlideShowOver);
  t.op("StartCapture", &ImagesLoop::StartCapture);
}

void ImagesLoop::Awake() { publish(); }

void ImagesLoop::RestartSlideshow() {
  // Undoes the time scale of 0 that SlideShowOver leaves behind in the preview.
  Time::setTimeScale(1);
  CalledSlideshowOver = false;
  live(dontDestroyScript::instance, "dontDestroyScript").IsSlideshowStarted = true;
  CurrentImage = 0;
  CurrentSlide = 0;
  live(live(_MySlideShowManager, "_MySlideShowManager")._Animator, "_Animator").Play("0");
}

void ImagesLoop::SetNextImage(int /*ignored*/) {
  const std::vector<Ref<Sprite>>& photos = photoList();
  // Completion is noticed on the call after the last photo. With 5 photos and 3 groups, calls one
  // to three fill groups 0 to 2, RepeatAnimation rewinds, calls four and five fill groups 0 and 1,
  // and the sixth sets the flag.
  if (CurrentImage < 0 || CurrentImage >= static_cast<int>(photos.size())) {
    IsSlideShowCompleted = true;
    return;
  }
  std::vector<ImagesList>& groups = live(_MySlideShowManager, "_MySlideShowManager").ImageList;
  if (CurrentSlide < 0 || CurrentSlide >= static_cast<int>(groups.size()))
    throw std::out_of_range("no image group " + std::to_string(CurrentSlide) + " among " +
                            std::to_string(groups.size()));
  for (const auto& image : groups[static_cast<size_t>(CurrentSlide)].ImageList)
    live(image, "slide image").sprite = photos[static_cast<size_t>(CurrentImage)];
  // Both indexes move only after the whole group is filled, so a call that throws leaves them on
  // the same photo and group.
  CurrentSlide = CurrentSlide + 1;
  CurrentImage = CurrentImage + 1;
}

void ImagesLoop::RepeatAnimation() { CurrentSlide = 0; }

void ImagesLoop::SlideShowOver() {
  const Ref<dontDestroyScript>& app = dontDestroyScript::instance;
  // Returning before the latch is set lets a later call still end the show once the slideshow data
  // is loaded.
  if (!app || !app->IsLoadedAllSlideshowData || CalledSlideshowOver) return;
  CalledSlideshowOver = true;
  guarded("SlideShowOver : ", [&] {
    if (inOutputScene()) {
      live(live(_MySlideShowManager, "_MySlideShowManager")._Animator, "_Animator").SetEnabled(false);
    } else {
      PreviewController& preview = live(PreviewController::instance, "PreviewController");
      live(preview.ReplayButton, "ReplayButton").SetActive(true);
      Time::setTimeScale(0);
      preview.PausedSound();
    }
  });
  // Guarded separately so that a failure while stopping the player does not keep the recording
  // from being stopped.
  guarded("SlideShowOver : ", [&] {
    if (inOutputScene()) live(ReplayCam::instance, "ReplayCam").StopRecording();
  });
}

void ImagesLoop::StartCapture() {
  if (inOutputScene()) logLine("StartCapture call");
}

}  // namespace vantrel
