// The photo theme's animation events: its clips call these at fixed frames to count the photos
// the slots play, load the next photos into the slots after each cycle, move the theme's player
// on once every photo has been shown, and keep the background layer on the current photo.
#pragma once

#include "engine/anim/animator.h"
#include "engine/core/component.h"

namespace vantrel {

class Anim_event : public RoutineBehaviour {
  VANTREL_OBJECT(Anim_event, RoutineBehaviour)
 public:
  /// Resets the theme's player and the counters for a new pass.
  void falseValue();
  /// Ends a theme that has no photos.
  void DefaultImagePreview();
  /// Counts one shown photo, switches slot cycles, ends the photo sequence.
  void CheckImageCount();
  /// Shows the current photo in the background layer.
  void BGChange();
  /// Sets "isFinish" on the own animation player.
  void isVideoFinish();

  int shownInCycle() const { return cntImageCount; }
  int shownSoFar() const { return totalImage; }
  bool lastCycleLoaded() const { return isAnimationFinish; }

 private:
  Animator& ownPlayer() const;

  int cntImageCount = 1;
  int totalImage = 1;
  bool isAnimationFinish = false;
};

}  // namespace vantrel
