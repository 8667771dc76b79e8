/*
 * Shows how far a timed recording should be by now, from the clock alone. Start takes the length
 * from the app's static minutes and seconds, so these must be set before it runs. Update counts
 * down while the app's startProgress flag is set and clears the flag itself when the display
 * reaches 100.
 */
#include "module/timing/video_progress_manager.h"

#include <cmath>
#include <string>

#include "engine/core/reflect.h"
#include "engine/core/time.h"
#include "module/animation/photo_slots.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/module.h"

namespace vantrel {

Ref<VideoProgressManager> VideoProgressManager::instance;

namespace {
const bool kReset = module::addResetStep([] { VideoProgressManager::instance = {}; });
}

VANTREL_REGISTER(VideoProgressManager) {
  t.staticField("instance", &VideoProgressManager::instance);
  t.field("displayPer", &VideoProgressManager::displayPer);
  t.field("messageDisaply", &VideoProgressManager::messageDisaply);
}

void VideoProgressManager::Awake() {
  live(displayPer, "displayPer").text = "00";
  live(messageDisaply, "messageDisaply").text = "Please wait! While your video is Ready.";
}

void VideoProgressManager::Start() {
  // Joins the parts again: 1 minute and 27 seconds give 87.
  TotalLength = dontDestroyScript::VideoMinutes * 60.0f + dontDestroyScript::VideoSeconds;
  CurrentTime = TotalLength;
}

void VideoProgressManager::Update() {
  const Ref<dontDestroyScript>& app = dontDestroyScript::instance;
  if (!app || !app->startProgress) return;
  CurrentTime = CurrentTime - Time::deltaTime();
  int percent = 100;
  // Nothing to count (no length was timed): the display is complete at once instead of dividing
  // by zero.
  if (TotalLength > 0) {
    // With a length of 80 and 60 left, this is 20 * 100 / 80 = 25.
    const float p = (TotalLength - CurrentTime) * 100.0f / TotalLength;
    // The cap keeps the cast within the range of int.
    percent = p >= 100.0f ? static_cast<int>(std::fmin(p, 1e9f)) : static_cast<int>(p);
  }
  live(displayPer, "displayPer").text = std::to_string(percent);
  if (percent >= 100) {
    app->startProgress = false;
    live(messageDisaply, "messageDisaply").text = "Your video is almost ready!";
  }
}

}  // namespace vantrel
