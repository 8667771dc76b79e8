// The play/pause control's look: it shows what pressing it does (the play icon while the preview
// is paused, the pause icon while it plays) and, while the user has paused, a "Paused" label.
// The preview is paused when the time scale is 0 and the replay control is not shown; at the end
// of the preview (the replay control shown) the play icon stays and the label does not show.
//
// With either sprite unset the icon is left as the scene drew it, so a scene that gives the
// control its own art keeps it.
#pragma once

#include "engine/assets/texture.h"
#include "engine/core/component.h"
#include "engine/ui/image.h"

namespace vantrel {

class PlayPauseIndicator : public Behaviour {
  VANTREL_OBJECT(PlayPauseIndicator, Behaviour)
 public:
  Ref<Image> icon;
  Ref<Sprite> playSprite;
  Ref<Sprite> pauseSprite;
  /// Shown while the user has paused.
  Ref<GameObject> pausedLabel;
  /// The preview's replay control: shown at the end of the preview.
  Ref<GameObject> replayButton;

  void LateUpdate() override;

  /// Whether the preview is paused by the user, as the control shows it now.
  bool paused() const { return paused_; }

 private:
  bool paused_ = false;
};

}  // namespace vantrel
