/*
 * Runs a seek bar of its own through the shared start and step, with the three counter fields as
 * their storage. Awake publishes the component; StartSeekBaars then resets the counters and sets
 * startTimeCalculation, and Update adds one frame's time for as long as that flag is set. Nothing
 * in this class clears the flag again.
 */
#include "module/timing/seekbar_manager.h"

#include "engine/core/log.h"
#include "engine/core/reflect.h"
#include "engine/core/time.h"
#include "module/animation/photo_slots.h"
#include "module/module.h"
#include "module/published.h"
#include "module/timing/seekbar_count.h"
#include "module/timing/time_text.h"

namespace vantrel {

VANTREL_REGISTER(SeekbarManager) {
  t.staticField("instance", &SeekbarManager::instance);
  t.field("TotalSecond", &SeekbarManager::TotalSecond);
  t.field("CurrentSecond", &SeekbarManager::CurrentSecond);
  t.field("CurrentTimer", &SeekbarManager::CurrentTimer);
  t.field("startTimeCalculation", &SeekbarManager::startTimeCalculation);
  t.field("_CurrentTime", &SeekbarManager::_CurrentTime);
  t.field("_TotalTime", &SeekbarManager::_TotalTime);
  t.field("VideoBar", &SeekbarManager::VideoBar);
  t.field("_Point", &SeekbarManager::_Point);
  t.op("StartSeekBaars", &SeekbarManager::StartSeekBaars);
  t.op("Disapear", &SeekbarManager::Disapear);
}

void SeekbarManager::Awake() { publish(); }

void SeekbarManager::StartSeekBaars(float total) {
  logLine("SEEK BAR LENGTH === " + floatText(total));
  try {
    seekbar::start({TotalSecond, CurrentSecond, CurrentTimer}, liveOrNull(_CurrentTime), liveOrNull(_TotalTime),
                   liveOrNull(VideoBar), total);
    // Set only once start has returned: if start throws, the flag keeps the value it had, so a
    // first start that fails leaves Update idle.
    startTimeCalculation = true;
  } catch (...) {
    // A seek bar the screen does not fully carry stays as it is.
  }
}

void SeekbarManager::Update() {
  if (!startTimeCalculation) return;
  seekbar::step({TotalSecond, CurrentSecond, CurrentTimer}, liveOrNull(_CurrentTime), liveOrNull(VideoBar),
                Time::deltaTime());
}

void SeekbarManager::Disapear() {
  // Hides the objects without touching the counters or startTimeCalculation.
  live(_CurrentTime, "_CurrentTime").gameObject()->SetActive(false);
  live(_TotalTime, "_TotalTime").gameObject()->SetActive(false);
  live(VideoBar, "VideoBar").gameObject()->SetActive(false);
}

}  // namespace vantrel
