/*
 * Drives transform and particle emitter values between a beat value and a rest value. On a beat,
 * the synchronizer calls SoundSyncer::OnBeat and then restarts a named routine that steps the
 * value towards its beat target. On every frame OnUpdate eases the same value back to rest, but
 * only while m_isBeat is false. That flag decides which of the two may write, so a routine and the
 * relaxation never pull one value in opposite directions. Particle components are looked up again
 * on each use, and an object without one is simply left alone.
 */
#include "module/beatsync/motion_synchronizers.h"

#include "engine/core/random.h"
#include "engine/core/reflect.h"

namespace vantrel {

using beatsync::lerp;

namespace {

/// A uniformly random point inside the unit sphere.
Vector3 insideUnitSphere() {
  // Rejection sampling: draw from the enclosing cube and retry when the point falls outside the
  // sphere. Scaling outside points down to the surface instead would make the result uneven. The
  // sphere fills about 52% of the cube, so two draws are enough on average.
  for (;;) {
    Vector3 p{Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f)};
    // The squared length can be compared directly because the radius is 1: (0.9, 0.9, 0) gives
    // 1.62 and is drawn again, (0.5, 0.5, 0.5) gives 0.75 and is returned.
    if (p.sqrMagnitude() <= 1.0f) return p;
  }
}

// Together with setStrengths this presents three separate floats as one vector, so a single
// approach or lerp can move all axes at once.
Vector3 strengths(const ParticleNoiseModule& n) { return {n.strengthX, n.strengthY, n.strengthZ}; }
void setStrengths(ParticleNoiseModule& n, Vector3 v) {
  n.strengthX = v.x;
  n.strengthY = v.y;
  n.strengthZ = v.z;
}

// Returns a reference into the module, so callers read and write the emitter's own value through
// it. XYZ has no single multiplier and would fall through to x, which is why callers handle XYZ
// before they get here.
float& multiplier(ParticleSizeOverLifetimeModule& s, beatsync::Axis a) {
  switch (a) {
    case beatsync::Axis::y: return s.yMultiplier;
    case beatsync::Axis::z: return s.zMultiplier;
    default: return s.xMultiplier;
  }
}

}  // namespace

// ---------------------------------------------------------------- SynchronizePosition

VANTREL_REGISTER_RECORD(SynchronizePositionSettings) {
  // The registered name is a string of its own, so renaming the member does not change it.
  t.field("beatPos", &SynchronizePositionSettings::beatPos);
  t.field("restPos", &SynchronizePositionSettings::restPos);
  t.field("_IsAffectedToUserSetting", &SynchronizePositionSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizePosition) {
  t.flatten<SynchronizePositionSettings>();
}

void SynchronizePosition::OnBeat() {
  SoundSyncer::OnBeat();
  // The setter reads x and z afresh at each write and replaces only y, so sideways movement made
  // by other code during the beat is kept.
  Transform* tr = &transform();
  restart("MoveToPosition", transition(
                                beatPos, [tr] { return tr->localPosition.y; },
                                [tr](float y) { tr->localPosition = {tr->localPosition.x, y, tr->localPosition.z}; }));
}

void SynchronizePosition::OnUpdate() {
  SoundSyncer::OnUpdate();
  // During a beat the routine owns the height; easing here as well would drag it back towards
  // restPos.
  if (m_isBeat) return;
  Vector3& p = transform().localPosition;
  // Each frame covers a share of the remaining distance, so the return slows as it nears restPos:
  // with a factor of 0.1, a gap of 10 shrinks to 9 and then to 8.1.
  p = {p.x, lerp(p.y, restPos, restFactor()), p.z};
}

// ---------------------------------------------------------------- SynchronizeRotation

VANTREL_REGISTER_RECORD(SynchronizeRotationSettings) {
  t.field("beatSpeed", &SynchronizeRotationSettings::beatSpeed);
  t.field("restSpeed", &SynchronizeRotationSettings::restSpeed);
  t.field("ClockWise", &SynchronizeRotationSettings::ClockWise);
  t.field("_IsAffectedToUserSetting", &SynchronizeRotationSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizeRotation) {
  t.flatten<SynchronizeRotationSettings>();
  t.field("speed", &SynchronizeRotation::speed);
}

void SynchronizeRotation::OnBeat() {
  SoundSyncer::OnBeat();
  // The transition starts from whatever speed is current, so a beat that arrives during the
  // relaxation continues from there without a jump.
  restart("RotationSpeed", transition(beatSpeed, [this] { return speed; }, [this](float v) { speed = v; }));
}

void SynchronizeRotation::OnUpdate() {
  // Turns with the speed left by the previous frame, before the base update and the relaxation can
  // change it. At 90 degrees per second and a frame of 0.02 s the angle is 1.8, or -1.8 with
  // ClockWise.
  const float angle = Time::deltaTime() * speed;
  transform().Rotate({0, 0, ClockWise ? -angle : angle});
  SoundSyncer::OnUpdate();
  if (!m_isBeat) speed = lerp(speed, restSpeed, restFactor());
}

// ---------------------------------------------------------------- SynchronizeScale

VANTREL_REGISTER_RECORD(SynchronizeScaleSettings) {
  t.field("beatScale", &SynchronizeScaleSettings::beatScale);
  t.field("restScale", &SynchronizeScaleSettings::restScale);
  t.field("_ScaleOnAxis", &SynchronizeScaleSettings::_ScaleOnAxis);
  t.field("_IsAffectedToUserSetting", &SynchronizeScaleSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizeScale) {
  t.flatten<SynchronizeScaleSettings>();
}

void SynchronizeScale::OnBeat() {
  SoundSyncer::OnBeat();
  restart("MoveToScale", MoveToScale(beatScale));
}

// The target is taken by value so that it lives in the coroutine's frame across suspensions.
Routine SynchronizeScale::MoveToScale(Vector3 target) {
  Transform* tr = &transform();
  // The end test compares all three interpolated axes with the target, whichever axis is shown.
  co_await transition(
      target, [tr] { return tr->localScale; },
      [this, tr](Vector3 c) {
        // The axis is read at each write, so changing it takes effect within a running beat. With
        // x chosen, restScale (1, 1, 1) and an interpolated (1.1, 1.1, 1.1), the object gets (1.1,
        // 1, 1).
        switch (_ScaleOnAxis) {
          case beatsync::Axiss::x: tr->localScale = {c.x, restScale.y, restScale.z}; break;
          case beatsync::Axiss::y: tr->localScale = {restScale.x, c.y, restScale.z}; break;
          case beatsync::Axiss::z: tr->localScale = {restScale.x, restScale.y, c.z}; break;
          default: tr->localScale = c; break;
        }
      });
}

void SynchronizeScale::OnUpdate() {
  SoundSyncer::OnUpdate();
  if (m_isBeat) return;
  Transform& tr = transform();
  tr.localScale = lerp(tr.localScale, restScale, restFactor());
}

// ---------------------------------------------------------------- SynchronizeVibration

VANTREL_REGISTER_RECORD(SynchronizeVibrationSettings) {
  t.field("beatVibration", &SynchronizeVibrationSettings::beatVibration);
  t.field("restVibration", &SynchronizeVibrationSettings::restVibration);
  t.field("_IsAffectedToUserSetting", &SynchronizeVibrationSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizeVibration) {
  t.readOnly<float>("_currentVibrationAmount", &SynchronizeVibration::currentVibrationAmount);
  t.readOnly<Vector3>("OriginalPosition", &SynchronizeVibration::originalPosition);
  t.flatten<SynchronizeVibrationSettings>();
}

// Must be recorded before the first OnUpdate, which places the object relative to this point.
void SynchronizeVibration::OnStart() { OriginalPosition = transform().localPosition; }

void SynchronizeVibration::OnBeat() {
  SoundSyncer::OnBeat();
  restart("ObjectVibration", transition(beatVibration, [this] { return _currentVibrationAmount; },
                                        [this](float v) { _currentVibrationAmount = v; }));
}

void SynchronizeVibration::OnUpdate() {
  // The offset is added to the stored origin and not to the current position, so the jitter cannot
  // drift. An amount of 10 keeps x and y within 10 units of the origin, and an amount of 0 puts
  // them exactly on it.
  const Vector3 p = OriginalPosition + insideUnitSphere() * _currentVibrationAmount;
  Vector3& local = transform().localPosition;
  // The random z is dropped and the live z kept, so depth can still be changed by other code.
  // Flattening a sphere this way makes small x and y offsets more frequent than large ones.
  local = {p.x, p.y, local.z};
  SoundSyncer::OnUpdate();
  if (!m_isBeat) _currentVibrationAmount = lerp(_currentVibrationAmount, restVibration, restFactor());
}

// ---------------------------------------------------------------- SynchronizeParticle

VANTREL_REGISTER_RECORD(SynchronizeParticleSettings) {
  t.field("beatSimulation", &SynchronizeParticleSettings::beatSimulation);
  t.field("restSimulation", &SynchronizeParticleSettings::restSimulation);
  t.field("_IsAffectedToUserSetting", &SynchronizeParticleSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizeParticle) {
  t.flatten<SynchronizeParticleSettings>();
}

void SynchronizeParticle::OnBeat() {
  SoundSyncer::OnBeat();
  Ref<ParticleSystem> ps = GetComponent<ParticleSystem>();
  // Without an emitter the named routine is still restarted, with nothingToMove() in place of a
  // transition that would dereference a null ps.
  if (!ps) return restart("ParticleSimmulation", nothingToMove());
  // ps is captured by value because the local is gone by the time later steps of the routine call
  // these lambdas.
  restart("ParticleSimmulation", transition(beatSimulation, [ps] { return ps->main.simulationSpeed; },
                                            [ps](float v) { ps->main.simulationSpeed = v; }));
}

void SynchronizeParticle::OnUpdate() {
  SoundSyncer::OnUpdate();
  if (m_isBeat) return;
  if (Ref<ParticleSystem> ps = GetComponent<ParticleSystem>())
    ps->main.simulationSpeed = lerp(ps->main.simulationSpeed, restSimulation, restFactor());
}

// ---------------------------------------------------------------- SynchronizeParticleNoice

VANTREL_REGISTER_RECORD(SynchronizeParticleNoiceSettings) {
  // Two pairs that differ only by the underscore: the plain floats serve the single strength, the
  // underscored vectors serve the separate axes.
  t.field("beatNoice", &SynchronizeParticleNoiceSettings::beatNoice);
  t.field("restNoice", &SynchronizeParticleNoiceSettings::restNoice);
  t.field("_beatNoice", &SynchronizeParticleNoiceSettings::_beatNoice);
  t.field("_restNoice", &SynchronizeParticleNoiceSettings::_restNoice);
  t.field("_IsAffectedToUserSetting", &SynchronizeParticleNoiceSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizeParticleNoice) {
  t.flatten<SynchronizeParticleNoiceSettings>();
}

void SynchronizeParticleNoice::OnBeat() {
  SoundSyncer::OnBeat();
  // Both targets are handed over because the routine itself finds out which one applies.
  restart("ParticleNoice", ParticleNoice(beatNoice, _beatNoice));
}

Routine SynchronizeParticleNoice::ParticleNoice(float target, Vector3 target3) {
  Ref<ParticleSystem> ps = GetComponent<ParticleSystem>();
  if (ps) {
    // A raw pointer into the emitter; ps stays in the coroutine's frame for as long as the pointer
    // is used.
    ParticleNoiseModule* noise = &ps->noise;
    // The separate-axes switch, as it is when the routine starts, picks the property.
    if (noise->separateAxes)
      co_await approach(target3, [noise] { return strengths(*noise); }, [noise](Vector3 v) { setStrengths(*noise, v); });
    else
      co_await approach(target, [noise] { return noise->strength; }, [noise](float v) { noise->strength = v; });
  }
  // Placed after the if so that a missing emitter also ends the beat. While the flag stays set,
  // OnUpdate returns early and nothing relaxes.
  m_isBeat = false;
}

void SynchronizeParticleNoice::OnUpdate() {
  SoundSyncer::OnUpdate();
  if (m_isBeat) return;
  Ref<ParticleSystem> ps = GetComponent<ParticleSystem>();
  if (!ps) return;
  ParticleNoiseModule& noise = ps->noise;
  // Here the switch is read every frame, so the relaxation follows a change at once, while a
  // running beat finishes on the property it picked.
  if (noise.separateAxes) setStrengths(noise, lerp(strengths(noise), _restNoice, restFactor()));
  else noise.strength = lerp(noise.strength, restNoice, restFactor());
}

// ---------------------------------------------------------------- SynchronizeParticleSize

VANTREL_REGISTER_RECORD(SynchronizeParticleSizeSettings) {
  t.field("_SelectAxis", &SynchronizeParticleSizeSettings::_SelectAxis);
  t.field("beatSize", &SynchronizeParticleSizeSettings::beatSize);
  t.field("restSize", &SynchronizeParticleSizeSettings::restSize);
  t.field("_IsAffectedToUserSetting", &SynchronizeParticleSizeSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizeParticleSize) {
  t.flatten<SynchronizeParticleSizeSettings>();
}

void SynchronizeParticleSize::OnBeat() {
  SoundSyncer::OnBeat();
  restart("ParticleSimmulation", ParticleSimmulation(beatSize));
}

Routine SynchronizeParticleSize::ParticleSimmulation(float target) {
  Ref<ParticleSystem> ps = GetComponent<ParticleSystem>();
  if (!ps) {
    // With nothing to animate the beat ends at once, which lets OnUpdate go on to its relaxation
    // branch.
    m_isBeat = false;
    co_return;
  }
  ParticleSizeOverLifetimeModule* s = &ps->sizeOverLifetime;
  // Copied once, so changing _SelectAxis during a beat does not redirect the running routine.
  const beatsync::Axis axis = _SelectAxis;
  if (axis != beatsync::Axis::XYZ) {
    float* m = &multiplier(*s, axis);
    co_await approach(target, [m] { return *m; }, [m](float v) { *m = v; });
    m_isBeat = false;
    co_return;
  }
  // Three phases, x then y then z, sharing one timer that is never reset between them: once the
  // x phase has moved, the y and z phases take the target at their first step.
  float* axes[3] = {&s->xMultiplier, &s->yMultiplier, &s->zMultiplier};
  // Start values are taken for all three axes before the first phase, and each phase interpolates
  // from its own start value, not from the previous step.
  float initial[3] = {*axes[0], *axes[1], *axes[2]};
  float current[3] = {initial[0], initial[1], initial[2]};
  float timer = 0;
  for (int i = 0; i < 3; ++i) {
    // An axis that already equals the target is skipped without using a frame: if x starts at the
    // target, y is the first to move and does so from timer 0.
    while (!(current[i] == target)) {
      // Progress is taken before the timer advances, so the first step of the beat uses time 0.
      current[i] = lerp(initial[i], target, progress(timer));
      timer += Time::deltaTime();
      *axes[i] = current[i];
      co_await NextFrame();
    }
  }
  m_isBeat = false;
}

void SynchronizeParticleSize::OnUpdate() {
  SoundSyncer::OnUpdate();
  if (m_isBeat) return;
  Ref<ParticleSystem> ps = GetComponent<ParticleSystem>();
  if (!ps) return;
  // One factor for the whole frame, so in XYZ mode the three axes relax at the same rate.
  const float k = restFactor();
  ParticleSizeOverLifetimeModule& s = ps->sizeOverLifetime;
  // XYZ has to be dealt with here because multiplier() would treat it as x.
  if (_SelectAxis == beatsync::Axis::XYZ) {
    s.xMultiplier = lerp(s.xMultiplier, restSize, k);
    s.yMultiplier = lerp(s.yMultiplier, restSize, k);
    s.zMultiplier = lerp(s.zMultiplier, restSize, k);
  } else {
    float& m = multiplier(s, _SelectAxis);
    m = lerp(m, restSize, k);
  }
}

// ---------------------------------------------------------------- SynchronizeParticleSpwamedSize

VANTREL_REGISTER(SynchronizeParticleSpwamedSize) {
  // This class has no separate settings record, so its fields are registered directly.
  t.field("beatSize", &SynchronizeParticleSpwamedSize::beatSize);
  t.field("restSize", &SynchronizeParticleSpwamedSize::restSize);
  t.readOnly<float>("size", &SynchronizeParticleSpwamedSize::currentSize);
  t.field("_IsAffectedToUserSetting", &SynchronizeParticleSpwamedSize::_IsAffectedToUserSetting);
}

void SynchronizeParticleSpwamedSize::OnBeat() {
  SoundSyncer::OnBeat();
  restart("SpwamSize", transition(beatSize, [this] { return size; }, [this](float v) { size = v; }));
}

void SynchronizeParticleSpwamedSize::OnUpdate() {
  // Passes on the size left by the previous frame, before this frame's update changes it. Without
  // a renderer the size still follows the beats.
  if (Ref<ParticleSystemRenderer> r = GetComponent<ParticleSystemRenderer>()) r->minParticleSize = size;
  SoundSyncer::OnUpdate();
  if (!m_isBeat) size = lerp(size, restSize, restFactor());
}

}  // namespace vantrel
