// The slideshow's photo feeder: puts the next photo into the next slide's images when the
// transition animation asks for it, and ends the slideshow.
#pragma once

#include "engine/core/component.h"
#include "module/animation/slide_show_transition.h"
#include "module/published.h"

namespace vantrel {

class ImagesLoop : public RoutineBehaviour, public Published<ImagesLoop> {
  VANTREL_OBJECT(ImagesLoop, RoutineBehaviour)
 public:

  /// The transition driver whose image groups and player are used.
  Ref<SlideShowTransition> _MySlideShowManager;
  /// Number of photos, written by the callers; not read.
  int TotalNoOfImage = 0;
  /// Index of the next photo to place.
  int CurrentImage = 0;
  bool IsSlideShowCompleted = false;
  /// Index of the next image group to fill.
  int CurrentSlide = 0;
  bool CalledSlideshowOver = false;

  void Awake() override;

  void RestartSlideshow();
  /// Animation event; the argument is ignored.
  void SetNextImage(int ignored);
  /// Animation event: the image groups are filled again from the first.
  void RepeatAnimation();
  /// The end of the slideshow; acts once.
  void SlideShowOver();
  void StartCapture();
};

}  // namespace vantrel
