// Per-orientation roots of a particle template; stored, not read by the module.
#pragma once

#include "engine/core/component.h"

namespace vantrel {

class ParticleTemplate : public RoutineBehaviour {
  VANTREL_OBJECT(ParticleTemplate, RoutineBehaviour)
 public:
  static Ref<ParticleTemplate> instance;

  Ref<GameObject> Portrait_Particle;
  Ref<GameObject> InstaPortrait_Particle;
  Ref<GameObject> Square_Particle;

  void Awake() override;
};

}  // namespace vantrel
