// The preview screen's seek bar: a total-time label, an elapsed-time label and a bar that fills
// over the theme's length, counted with the frame time.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "module/published.h"

namespace vantrel {

class videoPreviewTimeManager : public RoutineBehaviour, public Published<videoPreviewTimeManager> {
  VANTREL_OBJECT(videoPreviewTimeManager, RoutineBehaviour)
 public:

  float TotalSecond = 0;
  /// Remaining time, counts down.
  float CurrentSecond = 0;
  /// Elapsed time, counts up.
  float CurrentTimer = 0;
  /// Counting is on.
  bool startCalculation = false;
  /// Elapsed-time label.
  Ref<Text> CurrentTime;
  /// Total-time label.
  Ref<Text> TotalTime;
  /// The bar; its fill amount shows the progress.
  Ref<Image> FillSeekBar;

  void Awake() override;
  void Update() override;

  /// Shows the bar and both labels and counts `total` seconds from zero.
  void StartSeekBaars(float total);
  /// Hides the bar and both labels.
  void Disapear();
  /// Host message: seconds per photo; the theme then restarts with it.
  void ChangeDuration(std::string seconds);
};

}  // namespace vantrel
