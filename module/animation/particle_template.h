// Per-orientation roots of a particle template; stored, not read by the module.
#pragma once

#include "engine/core/component.h"
#include "module/published.h"

namespace vantrel {

class ParticleTemplate : public RoutineBehaviour, public Published<ParticleTemplate> {
  VANTREL_OBJECT(ParticleTemplate, RoutineBehaviour)
 public:

  Ref<GameObject> Portrait_Particle;
  Ref<GameObject> InstaPortrait_Particle;
  Ref<GameObject> Square_Particle;

  void Awake() override;
};

}  // namespace vantrel
