#include "module/preview/play_pause_indicator.h"

#include "engine/core/reflect.h"
#include "engine/core/time.h"

namespace vantrel {

VANTREL_REGISTER(PlayPauseIndicator) {
  t.field("icon", &PlayPauseIndicator::icon);
  t.field("playSprite", &PlayPauseIndicator::playSprite);
  t.field("pauseSprite", &PlayPauseIndicator::pauseSprite);
  t.field("pausedLabel", &PlayPauseIndicator::pausedLabel);
  t.field("replayButton", &PlayPauseIndicator::replayButton);
}

// After Update and the animations, so the look follows every change this frame made (a message,
// a control, the end of the theme).
void PlayPauseIndicator::LateUpdate() {
  const bool stopped = Time::timeScale() == 0;
  const bool atEnd = replayButton && replayButton->activeSelf();
  paused_ = stopped && !atEnd;
  if (icon && playSprite && pauseSprite) icon->sprite = stopped ? playSprite : pauseSprite;
  if (pausedLabel && pausedLabel->activeSelf() != paused_) pausedLabel->SetActive(paused_);
}

}  // namespace vantrel
