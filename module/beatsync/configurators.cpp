/*
 * Publishes the configurators' fields to the reflection system and holds the one Start body that
 * is not in the header. The synchronizer configurators share one field helper, so a field added
 * there reaches all but AddInSynchronizeVibration, which lists its own.
 */
#include "module/beatsync/configurators.h"

#include "engine/core/reflect.h"

namespace vantrel {

namespace {

/// A synchronizer configurator's fields as templates name them: its threshold and time step, the
/// settings of the synchronizer it adds, and the template's record.
template <class C>
void configuratorFields(TypeBuilder<C>& t) {
  t.field("Beats", &C::Beats);
  t.field("timeStep", &C::timeStep);
  // Puts the settings record's fields beside the others rather than nesting them, so a template
  // names them directly on the configurator.
  t.template flatten<typename C::Settings>();
  t.field("_TemplateData", &C::_TemplateData);
}

}  // namespace

VANTREL_REGISTER(AddInSpectrolizer) { t.flatten<SpectrolizerSettings>(); }

void AddInSpectrolizer::Start() {
  added_ = gameObject()->AddComponent<Spectrolizer>();
  // The cast narrows the assignment to the settings base; the sampler's remaining state is left as
  // AddComponent made it.
  static_cast<SpectrolizerSettings&>(*added_) = *this;
}

VANTREL_REGISTER(AddInSynchronizeColor) { configuratorFields(t); }

VANTREL_REGISTER(AddInSynchronizeFlare) { configuratorFields(t); }

VANTREL_REGISTER(AddInSynchronizeImageFill) { configuratorFields(t); }

VANTREL_REGISTER(AddInSynchronizeLight) { configuratorFields(t); }

VANTREL_REGISTER(AddInSynchronizeParticle) { configuratorFields(t); }

VANTREL_REGISTER(AddInSynchronizeParticleNoice) { configuratorFields(t); }

VANTREL_REGISTER(AddInSynchronizeParticleSize) { configuratorFields(t); }

VANTREL_REGISTER(AddInSynchronizePosition) { configuratorFields(t); }

VANTREL_REGISTER(AddInSynchronizeRotation) { configuratorFields(t); }

VANTREL_REGISTER(AddInSynchronizeScale) { configuratorFields(t); }

VANTREL_REGISTER(AddInSynchronizeUIGradient) { configuratorFields(t); }

VANTREL_REGISTER(AddInSynchronizeUiEffectToneMode) { configuratorFields(t); }

// Written out because the threshold is named Beat here; the inherited Beats is not registered for
// this type.
VANTREL_REGISTER(AddInSynchronizeVibration) {
  t.field("Beat", &AddInSynchronizeVibration::Beat);
  t.field("timeStep", &AddInSynchronizeVibration::timeStep);
  t.flatten<SynchronizeVibrationSettings>();
  t.field("_TemplateData", &AddInSynchronizeVibration::_TemplateData);
}

}  // namespace vantrel
