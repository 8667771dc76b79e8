/*
 * Registers the references held by the slideshow and particle templates under fixed names, and
 * publishes each holder as it wakes. Neither component does more here than call publish() in
 * Awake; both also register a static `instance`. The two classes share no state, and the particle
 * template is registered here although it is declared in a different header.
 */
#include "module/animation/slide_show_template.h"

#include "engine/core/reflect.h"
#include "module/animation/particle_template.h"
#include "module/module.h"

namespace vantrel {

VANTREL_REGISTER(SlideShowTemplate) {
  t.staticField("instance", &SlideShowTemplate::instance);
  t.field("Portrait_Transaction", &SlideShowTemplate::Portrait_Transaction);
  t.field("Portrait_Animation", &SlideShowTemplate::Portrait_Animation);
  t.field("InstaPortrait_Transaction", &SlideShowTemplate::InstaPortrait_Transaction);
  t.field("InstaPortrait_Animation", &SlideShowTemplate::InstaPortrait_Animation);
  t.field("Square_Transaction", &SlideShowTemplate::Square_Transaction);
  t.field("Square_Animator", &SlideShowTemplate::Square_Animator);
}

void SlideShowTemplate::Awake() { publish(); }

VANTREL_REGISTER(ParticleTemplate) {
  t.staticField("instance", &ParticleTemplate::instance);
  t.field("Portrait_Particle", &ParticleTemplate::Portrait_Particle);
  t.field("InstaPortrait_Particle", &ParticleTemplate::InstaPortrait_Particle);
  t.field("Square_Particle", &ParticleTemplate::Square_Particle);
}

void ParticleTemplate::Awake() { publish(); }

}  // namespace vantrel
