/*
 * Drives the preview's seek bar through the shared start and step, using this component's three
 * counter fields as their storage. StartSeekBaars resets them and sets startCalculation, without
 * which Update does nothing. A host's ChangeDuration does not touch the counters itself; it stores
 * the duration in the app state and asks the PreviewController to replay.
 */
#include "module/timing/video_preview_time_manager.h"

#include <cmath>

#include "engine/core/reflect.h"
#include "engine/core/time.h"
#include "module/animation/photo_slots.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/bridge/host_call.h"
#include "module/module.h"
#include "module/preview/preview_controller.h"
#include "module/published.h"
#include "module/timing/seekbar_count.h"

namespace vantrel {

VANTREL_REGISTER(videoPreviewTimeManager) {
  t.staticField("instance", &videoPreviewTimeManager::instance);
  t.field("TotalSecond", &videoPreviewTimeManager::TotalSecond);
  t.field("CurrentSecond", &videoPreviewTimeManager::CurrentSecond);
  t.field("CurrentTimer", &videoPreviewTimeManager::CurrentTimer);
  t.field("startCalculation", &videoPreviewTimeManager::startCalculation);
  t.field("CurrentTime", &videoPreviewTimeManager::CurrentTime);
  t.field("TotalTime", &videoPreviewTimeManager::TotalTime);
  t.field("FillSeekBar", &videoPreviewTimeManager::FillSeekBar);
  t.op("StartSeekBaars", &videoPreviewTimeManager::StartSeekBaars);
  t.op("Disapear", &videoPreviewTimeManager::Disapear);
  t.op("ChangeDuration", &videoPreviewTimeManager::ChangeDuration);
}

void videoPreviewTimeManager::Awake() { publish(); }

void videoPreviewTimeManager::StartSeekBaars(float total) {
  // The braces follow the order of Counters: total, remaining, elapsed. CurrentSecond is therefore
  // the time left, and Update must pass the fields in the same order.
  seekbar::start({TotalSecond, CurrentSecond, CurrentTimer}, liveOrNull(CurrentTime), liveOrNull(TotalTime),
                 liveOrNull(FillSeekBar), total);
  // Only whole seconds are kept here: a total of 17.5 is stored as 17, while the bar still counts
  // the full 17.5.
  dontDestroyScript::totalThemeTime = std::trunc(total);
  startCalculation = true;
}

void videoPreviewTimeManager::Update() {
  if (!startCalculation) return;
  seekbar::step({TotalSecond, CurrentSecond, CurrentTimer}, liveOrNull(CurrentTime), liveOrNull(FillSeekBar),
                Time::deltaTime());
}

void videoPreviewTimeManager::Disapear() {
  live(CurrentTime, "CurrentTime").gameObject()->SetActive(false);
  live(TotalTime, "TotalTime").gameObject()->SetActive(false);
  live(FillSeekBar, "FillSeekBar").gameObject()->SetActive(false);
}

void videoPreviewTimeManager::ChangeDuration(std::string seconds) {
  const float value = parseHostFloat(seconds);  // a text that is not a number ends the handler here
  // Stored before the replay starts, so the replay finds the new duration.
  live(dontDestroyScript::instance, "dontDestroyScript").Duration = value;
  live(PreviewController::instance, "PreviewController").replayTheme();
}

}  // namespace vantrel
