// The end step of a photo theme, called by the theme's own animation at its end: in the output
// scene it ends the recording, in the preview it freezes the preview at its end.
#pragma once

#include "engine/anim/animator.h"
#include "engine/core/component.h"
#include "module/published.h"

namespace vantrel {

class StopCapturing : public RoutineBehaviour, public Published<StopCapturing> {
  VANTREL_OBJECT(StopCapturing, RoutineBehaviour)
 public:

  /// Plays "idel" at the end of a recording.
  Ref<Animator> IdelAnim;
  /// Stored with the template; not read.
  bool StopVideo = false;

  void Awake() override;

  /// Animation event at the end of the theme.
  void stopCaptur();
};

}  // namespace vantrel
