// Configurators: the template author's way of putting a spectrum sampler or a synchronizer on a
// scene object. When a configurator starts it adds the real component to its own object, copies
// its settings onto it (everything else keeps the component's defaults) and registers it in the
// template's record: always in `AllUsedSynchronizablePlugins`, and also in
// `_SynchronizablePlugins` when `_IsAffectedToUserSetting` is set. Afterwards it does nothing.
//
// A configurator's `Beats` defaults to 0, not to the synchronizer's 10.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "module/beatsync/beat_detector.h"
#include "module/beatsync/look_synchronizers.h"
#include "module/beatsync/motion_synchronizers.h"
#include "module/beatsync/particle_data.h"

namespace vantrel {

/// Adds a Spectrolizer with this gain; registers nothing.
class AddInSpectrolizer : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSpectrolizer, RoutineBehaviour)
 public:
  float speed = 0;

  void Start() override;
  /// The sampler it added; empty before it started.
  const Ref<Spectrolizer>& added() const { return added_; }

 private:
  Ref<Spectrolizer> added_;
};

/// Adds a SynchronizeColor. It gets no 2D-light list, so in list mode it never drives 2D lights.
class AddInSynchronizeColor : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizeColor, RoutineBehaviour)
 public:
  float Beats = 0;
  bool UseWithoutSelf = false;
  std::vector<Color> beatColors;
  Color restColor{0, 0, 0, 0};
  std::vector<Ref<Image>> _ImageList;
  std::vector<Ref<Text>> _TextList;
  std::vector<Ref<ParticleSystem>> _ParticleSystem;
  std::vector<Ref<Light>> _Lights;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizeColor>& added() const { return added_; }

 private:
  Ref<SynchronizeColor> added_;
};

/// Adds a SynchronizeFlare.
class AddInSynchronizeFlare : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizeFlare, RoutineBehaviour)
 public:
  float Beats = 0;
  float beatBrightness = 10;
  float restBrightness = 0;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizeFlare>& added() const { return added_; }

 private:
  Ref<SynchronizeFlare> added_;
};

/// Adds a SynchronizeImageFill.
class AddInSynchronizeImageFill : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizeImageFill, RoutineBehaviour)
 public:
  float Beats = 0;
  float BeatAmount = 1;
  float RestAmount = 0.1f;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizeImageFill>& added() const { return added_; }

 private:
  Ref<SynchronizeImageFill> added_;
};

/// Adds a SynchronizeLight; it keeps `_LigthType` `_2D` and so drives the object's 2D light.
class AddInSynchronizeLight : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizeLight, RoutineBehaviour)
 public:
  float Beats = 0;
  float beatIntensity = 0;
  float restIntensity = 0;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizeLight>& added() const { return added_; }

 private:
  Ref<SynchronizeLight> added_;
};

/// Adds a SynchronizeParticle.
class AddInSynchronizeParticle : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizeParticle, RoutineBehaviour)
 public:
  float Beats = 0;
  float beatSimulation = 0;
  float restSimulation = 0;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizeParticle>& added() const { return added_; }

 private:
  Ref<SynchronizeParticle> added_;
};

/// Adds a SynchronizeParticleNoice.
class AddInSynchronizeParticleNoice : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizeParticleNoice, RoutineBehaviour)
 public:
  float Beats = 0;
  float beatNoice = 0;
  float restNoice = 0;
  Vector3 _beatNoice;
  Vector3 _restNoice;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizeParticleNoice>& added() const { return added_; }

 private:
  Ref<SynchronizeParticleNoice> added_;
};

/// Adds a SynchronizeParticleSize.
class AddInSynchronizeParticleSize : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizeParticleSize, RoutineBehaviour)
 public:
  float Beats = 0;
  beatsync::Axis _SelectAxis = beatsync::Axis::x;
  float beatSize = 0;
  float restSize = 0;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizeParticleSize>& added() const { return added_; }

 private:
  Ref<SynchronizeParticleSize> added_;
};

/// Adds a SynchronizePosition.
class AddInSynchronizePosition : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizePosition, RoutineBehaviour)
 public:
  float Beats = 0;
  float beatPos = 0;
  float restPos = 0;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizePosition>& added() const { return added_; }

 private:
  Ref<SynchronizePosition> added_;
};

/// Adds a SynchronizeRotation; its spin starts at 0.
class AddInSynchronizeRotation : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizeRotation, RoutineBehaviour)
 public:
  float Beats = 0;
  float beatSpeed = 0;
  float restSpeed = 0;
  bool ClockWise = false;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizeRotation>& added() const { return added_; }

 private:
  Ref<SynchronizeRotation> added_;
};

/// Adds a SynchronizeScale.
class AddInSynchronizeScale : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizeScale, RoutineBehaviour)
 public:
  float Beats = 0;
  Vector3 beatScale{1.01f, 1.01f, 1.01f};
  Vector3 restScale{1, 1, 1};
  beatsync::Axiss _ScaleOnAxis = beatsync::Axiss::All;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizeScale>& added() const { return added_; }

 private:
  Ref<SynchronizeScale> added_;
};

/// Adds a SynchronizeUIGradient.
class AddInSynchronizeUIGradient : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizeUIGradient, RoutineBehaviour)
 public:
  float Beats = 0;
  bool IsSynchronizeOffset = false;
  bool IsSynchronizeVerticleHorizontalOffset = false;
  bool IsSynchronizeRotation = false;
  bool IsSynchronizeTwoColor = false;
  bool IsSynchronizeFourColor = false;
  float beatOffset = 0;
  float restOffset = 0;
  Vector2 VAndHBeatOffset;
  Vector2 VAndHRestOffset;
  beatsync::RotationType Type = beatsync::RotationType::BySpeed;
  float beatRotation = 0;
  float restRotation = 0;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizeUIGradient>& added() const { return added_; }

 private:
  Ref<SynchronizeUIGradient> added_;
};

/// Adds a SynchronizeUiEffectToneMode.
class AddInSynchronizeUiEffectToneMode : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizeUiEffectToneMode, RoutineBehaviour)
 public:
  float Beats = 0;
  float BeatAmount = 1;
  float RestAmount = 0.1f;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizeUiEffectToneMode>& added() const { return added_; }

 private:
  Ref<SynchronizeUiEffectToneMode> added_;
};

/// Adds a SynchronizeVibration. `Beat` is stored but not applied: the synchronizer keeps the
/// threshold 10.
class AddInSynchronizeVibration : public RoutineBehaviour {
  VANTREL_OBJECT(AddInSynchronizeVibration, RoutineBehaviour)
 public:
  float Beat = 0;
  float beatVibration = 10;
  float restVibration = 0;
  bool _IsAffectedToUserSetting = false;
  Ref<ParticleData> _TemplateData;

  void Start() override;
  /// The synchronizer it added; empty before it started.
  const Ref<SynchronizeVibration>& added() const { return added_; }

 private:
  Ref<SynchronizeVibration> added_;
};

}  // namespace vantrel
