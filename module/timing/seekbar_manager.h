// A second seek bar with the preview seek bar's behaviour, for screens that carry one.
#pragma once

#include "engine/core/component.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "module/published.h"

namespace vantrel {

class SeekbarManager : public RoutineBehaviour, public Published<SeekbarManager> {
  VANTREL_OBJECT(SeekbarManager, RoutineBehaviour)
 public:

  float TotalSecond = 0;
  float CurrentSecond = 0;
  float CurrentTimer = 0;
  bool startTimeCalculation = false;
  Ref<Text> _CurrentTime;
  Ref<Text> _TotalTime;
  Ref<Image> VideoBar;
  /// Set by the scene; not used.
  Ref<Transform> _Point;

  void Awake() override;
  void Update() override;

  /// Like the preview seek bar's; any failure ends it silently.
  void StartSeekBaars(float total);
  void Disapear();
};

}  // namespace vantrel
