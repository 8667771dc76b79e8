/*
 * Works out the length of a slideshow and counts through it. RestartVideoTimeBar multiplies the
 * app's per-photo duration by the number of photos, hands the result to the app state, the preview
 * seek bar and the transition, and switches counting on. Update then moves the remaining and
 * elapsed times by the same frame time. ChangeDuration stores a new duration, which reaches the
 * length at the next RestartVideoTimeBar.
 */
#include "module/timing/slide_manager.h"

#include <cmath>

#include "engine/core/reflect.h"
#include "engine/core/time.h"
#include "module/animation/photo_slots.h"
#include "module/animation/slide_show_transition.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/bridge/host_call.h"
#include "module/module.h"
#include "module/timing/video_preview_time_manager.h"

namespace vantrel {

VANTREL_REGISTER(SlideManager) {
  t.staticField("instance", &SlideManager::instance);
  t.field("CurrentSlideSpeed", &SlideManager::CurrentSlideSpeed);
  t.field("TotalSecond", &SlideManager::TotalSecond);
  t.field("CurrentSecond", &SlideManager::CurrentSecond);
  t.field("CurrentTimer", &SlideManager::CurrentTimer);
  t.field("startTimeCalculation", &SlideManager::startTimeCalculation);
  t.field("IsSlideshowStarted", &SlideManager::IsSlideshowStarted);
  t.op("RestartVideoTimeBar", &SlideManager::RestartVideoTimeBar);
  t.op("ChangeDuration", &SlideManager::ChangeDuration);
  t.op("ResetTimeBar", &SlideManager::ResetTimeBar);
}

void SlideManager::Awake() { publish(); }

void SlideManager::RestartVideoTimeBar() {
  const int n = static_cast<int>(photoList().size());
  dontDestroyScript& app = live(dontDestroyScript::instance, "dontDestroyScript");
  const float d = app.Duration;
  const float length = d * static_cast<float>(n);
  CurrentTimer = 0;
  TotalSecond = length;
  CurrentSecond = length;
  // Seven photos of 12.5 seconds make 87.5, stored as 27 seconds here and 1 minute below; the half
  // second is dropped.
  dontDestroyScript::VideoSeconds = std::floor(std::fmod(length, 60.0f));
  // Whole hours are dropped: 3725 seconds give 62 minutes, kept as 2.
  dontDestroyScript::VideoMinutes = std::fmod(std::floor(TotalSecond / 60.0f), 60.0f);
  app.SlideshowVideoLength = TotalSecond;
  live(videoPreviewTimeManager::instance, "videoPreviewTimeManager").StartSeekBaars(app.SlideshowVideoLength);
  live(SlideShowTransition::instance, "SlideShowTransition").TotalDuration = app.SlideshowVideoLength;
  startTimeCalculation = true;
}

void SlideManager::ChangeDuration(std::string seconds) {
  const float value = parseHostFloat(seconds);  // a text that is not a number ends the handler here
  CurrentSlideSpeed = value;
  live(dontDestroyScript::instance, "dontDestroyScript").Duration = value;
}

void SlideManager::ResetTimeBar() {}

void SlideManager::Update() {
  const Ref<dontDestroyScript>& app = dontDestroyScript::instance;
  // The count needs the app's own IsSlideshow flag as well as this class's, so it pauses whenever
  // either is off.
  if (!app || !app->IsSlideshow || !startTimeCalculation) return;
  CurrentSecond = CurrentSecond - Time::deltaTime();
  CurrentTimer = CurrentTimer + Time::deltaTime();
}

}  // namespace vantrel
