// The slideshow's transition driver: counts the slideshow length down with the frame time,
// switches the transition slides on the transition player and ends the slideshow at zero.
#pragma once

#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/component.h"
#include "engine/core/reflect.h"
#include "engine/ui/image.h"
#include "module/published.h"

namespace vantrel {

/// The images of one transition slide.
struct ImagesList {
  VANTREL_RECORD(ImagesList)

  std::vector<Ref<Image>> ImageList;
};

class SlideShowTransition : public RoutineBehaviour, public Published<SlideShowTransition> {
  VANTREL_OBJECT(SlideShowTransition, RoutineBehaviour)
 public:

  /// Image groups of the transition slides, in slide order.
  std::vector<ImagesList> ImageList;
  /// The transition player: booleans "Image 0" ... "Image N", states "0" and "Repeat".
  Ref<Animator> _Animator;
  /// N, the number of transition slides.
  int TotalNoOfImage = 0;
  /// Copy of the per-photo duration; not read.
  float Duration = 0;
  /// Per-photo duration at the last reset; not read elsewhere.
  float CurrentDuration = 0;
  /// Next transition slide to switch on, 1 ... N.
  int CurrentSlide = 1;
  /// Remaining slideshow time; counts down.
  float TotalDuration = 0;
  /// Remaining-time value at which the next slide change fires.
  float NextTimeToChangeSlide = 0;

  void Awake() override;
  void Update() override;

  void RestartAnimation();
  void ResetDuration();

 private:
  void changeSlide_();
  void setAllImageBools(bool value);

  float VideoDuration = 0;
  bool repeatOnce = false;
  bool resetDuration = false;
  bool changeSlide = false;
};

}  // namespace vantrel
