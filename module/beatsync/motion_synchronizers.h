// Synchronizers that move theme elements on every beat: the transform of their own object
// (height, spin, scale, jitter) and the settings of its particle emitter (simulation speed,
// noise, size over lifetime, the renderer's minimum particle size).
#pragma once

#include <utility>

#include "engine/core/field_codec.h"
#include "engine/scene2d/particle_system.h"
#include "module/beatsync/beat_detector.h"

namespace vantrel {

namespace beatsync {
/// The size-over-lifetime multiplier a particle size synchronizer drives.
enum class Axis { x = 0, y = 1, z = 2, XYZ = 3 };
/// The scale axis a scale synchronizer drives during a beat.
enum class Axiss { All = 0, x = 1, y = 2, z = 3 };
}  // namespace beatsync

template <>
struct EnumNames<beatsync::Axis> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, beatsync::Axis> v[] = {
        {"x", beatsync::Axis::x}, {"y", beatsync::Axis::y}, {"z", beatsync::Axis::z}, {"XYZ", beatsync::Axis::XYZ}};
    return v;
  }
};

template <>
struct EnumNames<beatsync::Axiss> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, beatsync::Axiss> v[] = {
        {"All", beatsync::Axiss::All}, {"x", beatsync::Axiss::x}, {"y", beatsync::Axiss::y}, {"z", beatsync::Axiss::z}};
    return v;
  }
};

/// What a template sets on a SynchronizePosition, and on the configurator that adds one.
struct SynchronizePositionSettings {
  VANTREL_RECORD(SynchronizePositionSettings)
  float beatPos = 0;
  float restPos = 0;
  bool _IsAffectedToUserSetting = false;
};

/// The local position's y: "MoveToPosition".
class SynchronizePosition : public SoundSyncer, public SynchronizePositionSettings {
  VANTREL_OBJECT(SynchronizePosition, SoundSyncer)
 public:
  using Settings = SynchronizePositionSettings;

  void OnBeat() override;
  void OnUpdate() override;
};

/// What a template sets on a SynchronizeRotation, and on the configurator that adds one.
struct SynchronizeRotationSettings {
  VANTREL_RECORD(SynchronizeRotationSettings)
  float beatSpeed = 0;
  float restSpeed = 0;
  bool ClockWise = false;
  bool _IsAffectedToUserSetting = false;
};

/// Spins the object about its local z axis at `speed` degrees per second every frame (the other
/// way with `ClockWise`); beats raise `speed` to `beatSpeed` ("RotationSpeed").
class SynchronizeRotation : public SoundSyncer, public SynchronizeRotationSettings {
  VANTREL_OBJECT(SynchronizeRotation, SoundSyncer)
 public:
  using Settings = SynchronizeRotationSettings;
  /// The current spin, degrees per second.
  float speed = 0;

  void OnBeat() override;
  void OnUpdate() override;
};

/// What a template sets on a SynchronizeScale, and on the configurator that adds one.
struct SynchronizeScaleSettings {
  VANTREL_RECORD(SynchronizeScaleSettings)
  Vector3 beatScale{1.01f, 1.01f, 1.01f};
  Vector3 restScale{1, 1, 1};
  beatsync::Axiss _ScaleOnAxis = beatsync::Axiss::All;
  bool _IsAffectedToUserSetting = false;
};

/// The local scale: "MoveToScale". During a beat only the axis of `_ScaleOnAxis` follows the
/// transition (the others take `restScale`); the relaxation moves all three.
class SynchronizeScale : public SoundSyncer, public SynchronizeScaleSettings {
  VANTREL_OBJECT(SynchronizeScale, SoundSyncer)
 public:
  using Settings = SynchronizeScaleSettings;

  void OnBeat() override;
  void OnUpdate() override;

 private:
  Routine MoveToScale(Vector3 target);
};

/// What a template sets on a SynchronizeVibration, and on the configurator that adds one.
struct SynchronizeVibrationSettings {
  VANTREL_RECORD(SynchronizeVibrationSettings)
  float beatVibration = 10;
  float restVibration = 0;
  bool _IsAffectedToUserSetting = false;
};

/// Jitters the object in x and y around the position it had before its first frame, within a
/// radius that beats raise to `beatVibration` ("ObjectVibration"); z is kept.
class SynchronizeVibration : public SoundSyncer, public SynchronizeVibrationSettings {
  VANTREL_OBJECT(SynchronizeVibration, SoundSyncer)
 public:
  using Settings = SynchronizeVibrationSettings;

  void OnStart() override;
  void OnBeat() override;
  void OnUpdate() override;

  float currentVibrationAmount() const { return _currentVibrationAmount; }
  Vector3 originalPosition() const { return OriginalPosition; }

 private:
  float _currentVibrationAmount = 0;
  Vector3 OriginalPosition;
};

/// What a template sets on a SynchronizeParticle, and on the configurator that adds one.
struct SynchronizeParticleSettings {
  VANTREL_RECORD(SynchronizeParticleSettings)
  float beatSimulation = 0;
  float restSimulation = 0;
  bool _IsAffectedToUserSetting = false;
};

/// The simulation speed of the emitter's main settings: "ParticleSimmulation".
class SynchronizeParticle : public SoundSyncer, public SynchronizeParticleSettings {
  VANTREL_OBJECT(SynchronizeParticle, SoundSyncer)
 public:
  using Settings = SynchronizeParticleSettings;

  void OnBeat() override;
  void OnUpdate() override;
};

/// What a template sets on a SynchronizeParticleNoice, and on the configurator that adds one.
struct SynchronizeParticleNoiceSettings {
  VANTREL_RECORD(SynchronizeParticleNoiceSettings)
  float beatNoice = 0;
  float restNoice = 0;
  Vector3 _beatNoice;
  Vector3 _restNoice;
  bool _IsAffectedToUserSetting = false;
};

/// The emitter's noise strength: the single strength, or the three per-axis strengths when the
/// noise has separate axes ("ParticleNoice").
class SynchronizeParticleNoice : public SoundSyncer, public SynchronizeParticleNoiceSettings {
  VANTREL_OBJECT(SynchronizeParticleNoice, SoundSyncer)
 public:
  using Settings = SynchronizeParticleNoiceSettings;

  void OnBeat() override;
  void OnUpdate() override;

 private:
  Routine ParticleNoice(float target, Vector3 target3);
};

/// What a template sets on a SynchronizeParticleSize, and on the configurator that adds one.
struct SynchronizeParticleSizeSettings {
  VANTREL_RECORD(SynchronizeParticleSizeSettings)
  beatsync::Axis _SelectAxis = beatsync::Axis::x;
  float beatSize = 0;
  float restSize = 0;
  bool _IsAffectedToUserSetting = false;
};

/// The emitter's size-over-lifetime multipliers: one axis, or all three one after the other
/// ("ParticleSimmulation").
class SynchronizeParticleSize : public SoundSyncer, public SynchronizeParticleSizeSettings {
  VANTREL_OBJECT(SynchronizeParticleSize, SoundSyncer)
 public:
  using Settings = SynchronizeParticleSizeSettings;

  void OnBeat() override;
  void OnUpdate() override;

 private:
  Routine ParticleSimmulation(float target);
};

/// `size`, copied to the renderer's minimum particle size at the start of every frame:
/// "SpwamSize".
class SynchronizeParticleSpwamedSize : public SoundSyncer {
  VANTREL_OBJECT(SynchronizeParticleSpwamedSize, SoundSyncer)
 public:
  float beatSize = 0;
  float restSize = 0;
  bool _IsAffectedToUserSetting = false;

  void OnBeat() override;
  void OnUpdate() override;

  float currentSize() const { return size; }

 private:
  float size = 0;
};

}  // namespace vantrel
