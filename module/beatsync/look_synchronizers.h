// Synchronizers that change how theme elements look on every beat: colours of UI images, texts,
// particle materials and lights, light intensity, lens-flare brightness, the fill amount of a UI
// image, and the gradient and tone effects of UI elements.
#pragma once

#include <utility>
#include <vector>

#include "engine/core/field_codec.h"
#include "engine/scene2d/lights.h"
#include "engine/scene2d/particle_system.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_effects.h"
#include "module/beatsync/beat_detector.h"

namespace vantrel {

namespace beatsync {
/// Which light a light synchronizer drives: the 2D light or the light of its object.
enum class LightType { _2D = 0, _3D = 1 };
/// How a gradient's rotation follows the beat: as a spin rate or as the angle itself.
enum class RotationType { BySpeed = 0, Inherent = 1 };
}  // namespace beatsync

template <>
struct EnumNames<beatsync::LightType> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, beatsync::LightType> v[] = {{"_2D", beatsync::LightType::_2D},
                                                                    {"_3D", beatsync::LightType::_3D}};
    return v;
  }
};

template <>
struct EnumNames<beatsync::RotationType> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, beatsync::RotationType> v[] = {
        {"BySpeed", beatsync::RotationType::BySpeed}, {"Inherent", beatsync::RotationType::Inherent}};
    return v;
  }
};

/// What a template sets on a SynchronizeColor, and on the configurator that adds one.
struct SynchronizeColorSettings {
  VANTREL_RECORD(SynchronizeColorSettings)
  bool UseWithoutSelf = false;
  std::vector<Color> beatColors;
  Color restColor{0, 0, 0, 0};
  std::vector<Ref<Image>> _ImageList;
  std::vector<Ref<Text>> _TextList;
  std::vector<Ref<ParticleSystem>> _ParticleSystem;
  std::vector<Ref<Light>> _Lights;
  bool _IsAffectedToUserSetting = false;
};

/// Moves colours to a random colour of `beatColors` on every beat ("MoveToColor") and relaxes
/// them toward `restColor` between beats. Own-object mode drives the first of: the UI image, the
/// UI text, the particle material, the light, the 2D light of its object. List mode
/// (`UseWithoutSelf`) drives the images, texts, particle materials (one after the other), lights
/// and 2D lights of its lists.
class SynchronizeColor : public SoundSyncer, public SynchronizeColorSettings {
  VANTREL_OBJECT(SynchronizeColor, SoundSyncer)
 public:
  using Settings = SynchronizeColorSettings;
  /// Stored; not read.
  beatsync::LightType _LigthType = beatsync::LightType::_2D;
  std::vector<Ref<Light2D>> _light2D;

  /// Finds the own-object target and the list-mode materials (instead of OnStart).
  void Start() override;
  void OnBeat() override;
  void OnUpdate() override;

  /// The colour of the last beat.
  Color lastBeatColor() const { return lastBeatColor_; }
  const std::vector<Ref<Material>>& particleMaterials() const { return _m_particleMaterial; }
  const Ref<Material>& ownParticleMaterial() const { return m_ParticleMaterial; }

 private:
  enum class Own { None, Image, Text, Particle, Light, Light2D };
  /// The first kind of element on the own object, in the order of the preparation.
  Own ownKind() const;
  Routine MoveToColor(Color target);

  Ref<Image> m_img;
  Ref<Text> m_txt;
  Ref<Material> m_ParticleMaterial;
  Ref<Light> m_Light;
  Ref<Light2D> m_Light2D;
  std::vector<Ref<Material>> _m_particleMaterial;
  Color lastBeatColor_;
};

/// What a template sets on a SynchronizeLight, and on the configurator that adds one.
struct SynchronizeLightSettings {
  VANTREL_RECORD(SynchronizeLightSettings)
  float beatIntensity = 0;
  float restIntensity = 0;
  bool _IsAffectedToUserSetting = false;
};

/// Intensity of the object's light (`_3D`) or 2D light (anything else): "LightIntensity".
class SynchronizeLight : public SoundSyncer, public SynchronizeLightSettings {
  VANTREL_OBJECT(SynchronizeLight, SoundSyncer)
 public:
  using Settings = SynchronizeLightSettings;
  beatsync::LightType _LigthType = beatsync::LightType::_2D;

  void OnBeat() override;
  void OnUpdate() override;
};

/// What a template sets on a SynchronizeFlare, and on the configurator that adds one.
struct SynchronizeFlareSettings {
  VANTREL_RECORD(SynchronizeFlareSettings)
  float beatBrightness = 10;
  float restBrightness = 0;
  bool _IsAffectedToUserSetting = false;
};

/// Brightness of the object's lens flare: "FlareBrightness".
class SynchronizeFlare : public SoundSyncer, public SynchronizeFlareSettings {
  VANTREL_OBJECT(SynchronizeFlare, SoundSyncer)
 public:
  using Settings = SynchronizeFlareSettings;

  void OnBeat() override;
  void OnUpdate() override;
};

/// What a template sets on a SynchronizeImageFill, and on the configurator that adds one.
struct SynchronizeImageFillSettings {
  VANTREL_RECORD(SynchronizeImageFillSettings)
  float BeatAmount = 0;
  float RestAmount = 0;
  bool _IsAffectedToUserSetting = false;
};

/// Fill amount of the object's UI image: "ImageFill".
class SynchronizeImageFill : public SoundSyncer, public SynchronizeImageFillSettings {
  VANTREL_OBJECT(SynchronizeImageFill, SoundSyncer)
 public:
  using Settings = SynchronizeImageFillSettings;
  /// Stored; not read.
  std::string Speed;

  void OnStart() override {}
  void OnBeat() override;
  void OnUpdate() override;
};

/// What a template sets on a SynchronizeUiEffectToneMode, and on the configurator that adds one.
struct SynchronizeUiEffectToneModeSettings {
  VANTREL_RECORD(SynchronizeUiEffectToneModeSettings)
  float BeatAmount = 1;
  float RestAmount = 0.1f;
  bool _IsAffectedToUserSetting = false;
};

/// Tone level of the object's tone effect: "UIEffectToneLevel".
class SynchronizeUiEffectToneMode : public SoundSyncer, public SynchronizeUiEffectToneModeSettings {
  VANTREL_OBJECT(SynchronizeUiEffectToneMode, SoundSyncer)
 public:
  using Settings = SynchronizeUiEffectToneModeSettings;

  void OnBeat() override;
  void OnUpdate() override;
};

/// What a template sets on a SynchronizeUIGradient, and on the configurator that adds one.
struct SynchronizeUIGradientSettings {
  VANTREL_RECORD(SynchronizeUIGradientSettings)
  bool IsSynchronizeOffset = false;
  bool IsSynchronizeVerticleHorizontalOffset = false;
  bool IsSynchronizeRotation = false;
  /// Stored; not read.
  bool IsSynchronizeTwoColor = false;
  /// Stored; not read.
  bool IsSynchronizeFourColor = false;
  float beatOffset = 0;
  float restOffset = 0;
  Vector2 VAndHBeatOffset;
  Vector2 VAndHRestOffset;
  beatsync::RotationType Type = beatsync::RotationType::BySpeed;
  float beatRotation = 0;
  float restRotation = 0;
  bool _IsAffectedToUserSetting = false;
};

/// Offset ("UIGradientOffset"), two-dimensional offset ("UIGradientVerticleAndHorizontalOffset")
/// and rotation ("UIGradientRotation") of the object's gradient effect, each behind its flag.
/// A `BySpeed` gradient spins at `speed` degrees per second all the time, wrapping from above
/// 180 to `startRotation`; beats raise the spin rate.
class SynchronizeUIGradient : public SoundSyncer, public SynchronizeUIGradientSettings {
  VANTREL_OBJECT(SynchronizeUIGradient, SoundSyncer)
 public:
  using Settings = SynchronizeUIGradientSettings;

  void OnBeat() override;
  void OnUpdate() override;

  float currentSpeed() const { return speed; }
  void setCurrentSpeed(float s) { speed = s; }
  float wrapRotation() const { return startRotation; }

 private:
  Routine UIGradientOffset(float target);
  Routine UIGradientVerticleAndHorizontalOffset(Vector2 target);
  Routine UIGradientRotation(float target);

  float speed = 0;
  float startRotation = -180;
};

}  // namespace vantrel
