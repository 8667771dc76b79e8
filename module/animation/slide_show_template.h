// Per-orientation objects of a slideshow template (its transition objects and players), and of a
// particle template.
#pragma once

#include "engine/anim/animator.h"
#include "engine/core/component.h"
#include "module/published.h"

namespace vantrel {

class SlideShowTemplate : public RoutineBehaviour, public Published<SlideShowTemplate> {
  VANTREL_OBJECT(SlideShowTemplate, RoutineBehaviour)
 public:

  /// Transition object and player for orientation codes 1, 2 and 3. The players are not read.
  Ref<GameObject> Portrait_Transaction;
  Ref<Animator> Portrait_Animation;
  Ref<GameObject> InstaPortrait_Transaction;
  Ref<Animator> InstaPortrait_Animation;
  Ref<GameObject> Square_Transaction;
  Ref<Animator> Square_Animator;

  void Awake() override;
};

}  // namespace vantrel
