// Configurators: the template author's way of putting a spectrum sampler or a synchronizer on a
// scene object. When a configurator starts it adds the real component to its own object, copies
// its settings onto it (everything else keeps the component's defaults) and registers it in the
// template's record: always in `AllUsedSynchronizablePlugins`, and also in
// `_SynchronizablePlugins` when `_IsAffectedToUserSetting` is set. Afterwards it does nothing.
//
// A configurator holds the same settings record as the component it adds (SynchronizeFlareSettings
// for AddInSynchronizeFlare, ...), so a field is declared and registered once and copied in one
// assignment. A configurator's `Beats` defaults to 0, not to the synchronizer's 10; its `timeStep`
// defaults to the synchronizer's 0.005.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "module/beatsync/beat_detector.h"
#include "module/beatsync/look_synchronizers.h"
#include "module/beatsync/motion_synchronizers.h"
#include "module/beatsync/particle_data.h"

namespace vantrel {

/// What every synchronizer configurator is: the settings of a synchronizer S, the threshold it
/// gives it, and the template record it registers S in.
template <class S>
class SynchronizerConfigurator : public RoutineBehaviour, public S::Settings {
 public:
  using Settings = typename S::Settings;

  float Beats = 0;
  /// The least time between two beats of the synchronizer it adds (SoundSyncer::timeStep), in
  /// seconds. Not one of the stored configurator fields: this program's addition, defaulting to
  /// the synchronizer's own 0.005, so a template that does not set it behaves as written.
  float timeStep = 0.005f;
  Ref<ParticleData> _TemplateData;

  /// The synchronizer it added; empty before it started.
  const Ref<S>& added() const { return added_; }

 protected:
  /// Adds S with these settings and this threshold and registers it in `list` of the record.
  void configure(std::vector<Ref<S>> SynchronizablePlugins::*list, bool applyBeats = true) {
    added_ = gameObject()->template AddComponent<S>();
    static_cast<Settings&>(*added_) = static_cast<const Settings&>(*this);
    if (applyBeats) added_->Beats = Beats;
    added_->timeStep = timeStep;
    if (!_TemplateData) return;
    if (this->_IsAffectedToUserSetting) (_TemplateData->_SynchronizablePlugins.*list).push_back(added_);
    (_TemplateData->AllUsedSynchronizablePlugins.*list).push_back(added_);
  }

  Ref<S> added_;
};

/// Adds a Spectrolizer with this gain and loudness setting; registers nothing.
class AddInSpectrolizer : public RoutineBehaviour, public SpectrolizerSettings {
  VANTREL_OBJECT(AddInSpectrolizer, RoutineBehaviour)
 public:
  void Start() override;
  /// The sampler it added; empty before it started.
  const Ref<Spectrolizer>& added() const { return added_; }

 private:
  Ref<Spectrolizer> added_;
};

/// Adds a SynchronizeColor. It gets no 2D-light list, so in list mode it never drives 2D lights.
class AddInSynchronizeColor : public SynchronizerConfigurator<SynchronizeColor> {
  VANTREL_OBJECT(AddInSynchronizeColor, RoutineBehaviour)
 public:
  void Start() override { configure(&SynchronizablePlugins::_SynchronizeColors); }
};

/// Adds a SynchronizeFlare.
class AddInSynchronizeFlare : public SynchronizerConfigurator<SynchronizeFlare> {
  VANTREL_OBJECT(AddInSynchronizeFlare, RoutineBehaviour)
 public:
  void Start() override { configure(&SynchronizablePlugins::_SynchronizeFlare); }
};

/// Adds a SynchronizeImageFill.
class AddInSynchronizeImageFill : public SynchronizerConfigurator<SynchronizeImageFill> {
  VANTREL_OBJECT(AddInSynchronizeImageFill, RoutineBehaviour)
 public:
  // A configurator's own defaults, not the synchronizer's 0 and 0.
  AddInSynchronizeImageFill() { BeatAmount = 1, RestAmount = 0.1f; }
  void Start() override { configure(&SynchronizablePlugins::_SynchronizeImageFill); }
};

/// Adds a SynchronizeLight; it keeps `_LigthType` `_2D` and so drives the object's 2D light.
class AddInSynchronizeLight : public SynchronizerConfigurator<SynchronizeLight> {
  VANTREL_OBJECT(AddInSynchronizeLight, RoutineBehaviour)
 public:
  void Start() override { configure(&SynchronizablePlugins::_SynchronizeLight); }
};

/// Adds a SynchronizeParticle.
class AddInSynchronizeParticle : public SynchronizerConfigurator<SynchronizeParticle> {
  VANTREL_OBJECT(AddInSynchronizeParticle, RoutineBehaviour)
 public:
  void Start() override { configure(&SynchronizablePlugins::_SynchronizeParticle); }
};

/// Adds a SynchronizeParticleNoice.
class AddInSynchronizeParticleNoice : public SynchronizerConfigurator<SynchronizeParticleNoice> {
  VANTREL_OBJECT(AddInSynchronizeParticleNoice, RoutineBehaviour)
 public:
  void Start() override { configure(&SynchronizablePlugins::_SynchronizeParticleNoice); }
};

/// Adds a SynchronizeParticleSize.
class AddInSynchronizeParticleSize : public SynchronizerConfigurator<SynchronizeParticleSize> {
  VANTREL_OBJECT(AddInSynchronizeParticleSize, RoutineBehaviour)
 public:
  void Start() override { configure(&SynchronizablePlugins::_SynchronizeParticleSize); }
};

/// Adds a SynchronizePosition.
class AddInSynchronizePosition : public SynchronizerConfigurator<SynchronizePosition> {
  VANTREL_OBJECT(AddInSynchronizePosition, RoutineBehaviour)
 public:
  void Start() override { configure(&SynchronizablePlugins::_SynchronizePosition); }
};

/// Adds a SynchronizeRotation; its spin starts at 0.
class AddInSynchronizeRotation : public SynchronizerConfigurator<SynchronizeRotation> {
  VANTREL_OBJECT(AddInSynchronizeRotation, RoutineBehaviour)
 public:
  void Start() override { configure(&SynchronizablePlugins::_SynchronizeRotation); }
};

/// Adds a SynchronizeScale.
class AddInSynchronizeScale : public SynchronizerConfigurator<SynchronizeScale> {
  VANTREL_OBJECT(AddInSynchronizeScale, RoutineBehaviour)
 public:
  void Start() override { configure(&SynchronizablePlugins::_SynchronizeScale); }
};

/// Adds a SynchronizeUIGradient.
class AddInSynchronizeUIGradient : public SynchronizerConfigurator<SynchronizeUIGradient> {
  VANTREL_OBJECT(AddInSynchronizeUIGradient, RoutineBehaviour)
 public:
  void Start() override { configure(&SynchronizablePlugins::_SynchronizeUIGradient); }
};

/// Adds a SynchronizeUiEffectToneMode.
class AddInSynchronizeUiEffectToneMode : public SynchronizerConfigurator<SynchronizeUiEffectToneMode> {
  VANTREL_OBJECT(AddInSynchronizeUiEffectToneMode, RoutineBehaviour)
 public:
  void Start() override { configure(&SynchronizablePlugins::_SynchronizeUiEffectToneMode); }
};

/// Adds a SynchronizeVibration. `Beat` is stored but not applied: the synchronizer keeps the
/// threshold 10.
class AddInSynchronizeVibration : public SynchronizerConfigurator<SynchronizeVibration> {
  VANTREL_OBJECT(AddInSynchronizeVibration, RoutineBehaviour)
 public:
  float Beat = 0;

  void Start() override { configure(&SynchronizablePlugins::_SynchronizeVibration, false); }
};

}  // namespace vantrel
