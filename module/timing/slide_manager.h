// The time counter of slideshow themes: the slideshow length from the per-photo duration and the
// number of photos, published to the app state and the preview seek bar.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "module/published.h"

namespace vantrel {

class SlideManager : public RoutineBehaviour, public Published<SlideManager> {
  VANTREL_OBJECT(SlideManager, RoutineBehaviour)
 public:

  /// The last per-photo duration received.
  float CurrentSlideSpeed = 0;
  float TotalSecond = 0;
  /// Remaining time, counts down.
  float CurrentSecond = 0;
  /// Elapsed time, counts up.
  float CurrentTimer = 0;
  bool startTimeCalculation = false;
  /// Declared, not used (the app state has its own flag).
  bool IsSlideshowStarted = false;

  void Awake() override;
  void Update() override;

  /// Slideshow length, app-state times, preview seek bar and the transition's countdown.
  void RestartVideoTimeBar();
  /// Host message: seconds per photo; stored only.
  void ChangeDuration(std::string seconds);
  /// Does nothing.
  void ResetTimeBar();
};

}  // namespace vantrel
