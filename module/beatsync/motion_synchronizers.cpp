#include "module/beatsync/motion_synchronizers.h"

#include "engine/core/random.h"
#include "engine/core/reflect.h"

namespace vantrel {

using beatsync::lerp;

namespace {

/// A uniformly random point inside the unit sphere.
Vector3 insideUnitSphere() {
  for (;;) {
    Vector3 p{Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f)};
    if (p.sqrMagnitude() <= 1.0f) return p;
  }
}

Vector3 strengths(const ParticleNoiseModule& n) { return {n.strengthX, n.strengthY, n.strengthZ}; }
void setStrengths(ParticleNoiseModule& n, Vector3 v) {
  n.strengthX = v.x;
  n.strengthY = v.y;
  n.strengthZ = v.z;
}

float& multiplier(ParticleSizeOverLifetimeModule& s, beatsync::Axis a) {
  switch (a) {
    case beatsync::Axis::y: return s.yMultiplier;
    case beatsync::Axis::z: return s.zMultiplier;
    default: return s.xMultiplier;
  }
}

}  // namespace

// ---------------------------------------------------------------- SynchronizePosition

VANTREL_REGISTER(SynchronizePosition) {
  t.field("beatPos", &SynchronizePosition::beatPos);
  t.field("restPos", &SynchronizePosition::restPos);
  t.field("_IsAffectedToUserSetting", &SynchronizePosition::_IsAffectedToUserSetting);
}

void SynchronizePosition::OnBeat() {
  SoundSyncer::OnBeat();
  Transform* tr = &transform();
  restart("MoveToPosition", transition(
                                beatPos, [tr] { return tr->localPosition.y; },
                                [tr](float y) { tr->localPosition = {tr->localPosition.x, y, tr->localPosition.z}; }));
}

void SynchronizePosition::OnUpdate() {
  SoundSyncer::OnUpdate();
  if (m_isBeat) return;
  Vector3& p = transform().localPosition;
  p = {p.x, lerp(p.y, restPos, restFactor()), p.z};
}

// ---------------------------------------------------------------- SynchronizeRotation

VANTREL_REGISTER(SynchronizeRotation) {
  t.field("beatSpeed", &SynchronizeRotation::beatSpeed);
  t.field("restSpeed", &SynchronizeRotation::restSpeed);
  t.field("speed", &SynchronizeRotation::speed);
  t.field("ClockWise", &SynchronizeRotation::ClockWise);
  t.field("_IsAffectedToUserSetting", &SynchronizeRotation::_IsAffectedToUserSetting);
}

void SynchronizeRotation::OnBeat() {
  SoundSyncer::OnBeat();
  restart("RotationSpeed", transition(beatSpeed, [this] { return speed; }, [this](float v) { speed = v; }));
}

void SynchronizeRotation::OnUpdate() {
  const float angle = Time::deltaTime() * speed;
  transform().Rotate({0, 0, ClockWise ? -angle : angle});
  SoundSyncer::OnUpdate();
  if (!m_isBeat) speed = lerp(speed, restSpeed, restFactor());
}

// ---------------------------------------------------------------- SynchronizeScale

VANTREL_REGISTER(SynchronizeScale) {
  t.field("beatScale", &SynchronizeScale::beatScale);
  t.field("restScale", &SynchronizeScale::restScale);
  t.field("_ScaleOnAxis", &SynchronizeScale::_ScaleOnAxis);
  t.field("_IsAffectedToUserSetting", &SynchronizeScale::_IsAffectedToUserSetting);
}

void SynchronizeScale::OnBeat() {
  SoundSyncer::OnBeat();
  restart("MoveToScale", MoveToScale(beatScale));
}

Routine SynchronizeScale::MoveToScale(Vector3 target) {
  Transform* tr = &transform();
  // The end test compares all three interpolated axes with the target, whichever axis is shown.
  co_await transition(
      target, [tr] { return tr->localScale; },
      [this, tr](Vector3 c) {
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

VANTREL_REGISTER(SynchronizeVibration) {
  t.readOnly<float>("_currentVibrationAmount", &SynchronizeVibration::currentVibrationAmount);
  t.readOnly<Vector3>("OriginalPosition", &SynchronizeVibration::originalPosition);
  t.field("beatVibration", &SynchronizeVibration::beatVibration);
  t.field("restVibration", &SynchronizeVibration::restVibration);
  t.field("_IsAffectedToUserSetting", &SynchronizeVibration::_IsAffectedToUserSetting);
}

void SynchronizeVibration::OnStart() { OriginalPosition = transform().localPosition; }

void SynchronizeVibration::OnBeat() {
  SoundSyncer::OnBeat();
  restart("ObjectVibration", transition(beatVibration, [this] { return _currentVibrationAmount; },
                                        [this](float v) { _currentVibrationAmount = v; }));
}

void SynchronizeVibration::OnUpdate() {
  const Vector3 p = OriginalPosition + insideUnitSphere() * _currentVibrationAmount;
  Vector3& local = transform().localPosition;
  local = {p.x, p.y, local.z};
  SoundSyncer::OnUpdate();
  if (!m_isBeat) _currentVibrationAmount = lerp(_currentVibrationAmount, restVibration, restFactor());
}

// ---------------------------------------------------------------- SynchronizeParticle

VANTREL_REGISTER(SynchronizeParticle) {
  t.field("beatSimulation", &SynchronizeParticle::beatSimulation);
  t.field("restSimulation", &SynchronizeParticle::restSimulation);
  t.field("_IsAffectedToUserSetting", &SynchronizeParticle::_IsAffectedToUserSetting);
}

void SynchronizeParticle::OnBeat() {
  SoundSyncer::OnBeat();
  Ref<ParticleSystem> ps = GetComponent<ParticleSystem>();
  if (!ps) return restart("ParticleSimmulation", nothingToMove());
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

VANTREL_REGISTER(SynchronizeParticleNoice) {
  t.field("beatNoice", &SynchronizeParticleNoice::beatNoice);
  t.field("restNoice", &SynchronizeParticleNoice::restNoice);
  t.field("_beatNoice", &SynchronizeParticleNoice::_beatNoice);
  t.field("_restNoice", &SynchronizeParticleNoice::_restNoice);
  t.field("_IsAffectedToUserSetting", &SynchronizeParticleNoice::_IsAffectedToUserSetting);
}

void SynchronizeParticleNoice::OnBeat() {
  SoundSyncer::OnBeat();
  restart("ParticleNoice", ParticleNoice(beatNoice, _beatNoice));
}

Routine SynchronizeParticleNoice::ParticleNoice(float target, Vector3 target3) {
  Ref<ParticleSystem> ps = GetComponent<ParticleSystem>();
  if (ps) {
    ParticleNoiseModule* noise = &ps->noise;
    // The separate-axes switch, as it is when the routine starts, picks the property.
    if (noise->separateAxes)
      co_await approach(target3, [noise] { return strengths(*noise); }, [noise](Vector3 v) { setStrengths(*noise, v); });
    else
      co_await approach(target, [noise] { return noise->strength; }, [noise](float v) { noise->strength = v; });
  }
  m_isBeat = false;
}

void SynchronizeParticleNoice::OnUpdate() {
  SoundSyncer::OnUpdate();
  if (m_isBeat) return;
  Ref<ParticleSystem> ps = GetComponent<ParticleSystem>();
  if (!ps) return;
  ParticleNoiseModule& noise = ps->noise;
  if (noise.separateAxes) setStrengths(noise, lerp(strengths(noise), _restNoice, restFactor()));
  else noise.strength = lerp(noise.strength, restNoice, restFactor());
}

// ---------------------------------------------------------------- SynchronizeParticleSize

VANTREL_REGISTER(SynchronizeParticleSize) {
  t.field("_SelectAxis", &SynchronizeParticleSize::_SelectAxis);
  t.field("beatSize", &SynchronizeParticleSize::beatSize);
  t.field("restSize", &SynchronizeParticleSize::restSize);
  t.field("_IsAffectedToUserSetting", &SynchronizeParticleSize::_IsAffectedToUserSetting);
}

void SynchronizeParticleSize::OnBeat() {
  SoundSyncer::OnBeat();
  restart("ParticleSimmulation", ParticleSimmulation(beatSize));
}

Routine SynchronizeParticleSize::ParticleSimmulation(float target) {
  Ref<ParticleSystem> ps = GetComponent<ParticleSystem>();
  if (!ps) {
    m_isBeat = false;
    co_return;
  }
  ParticleSizeOverLifetimeModule* s = &ps->sizeOverLifetime;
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
  float initial[3] = {*axes[0], *axes[1], *axes[2]};
  float current[3] = {initial[0], initial[1], initial[2]};
  float timer = 0;
  for (int i = 0; i < 3; ++i) {
    while (!(current[i] == target)) {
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
  const float k = restFactor();
  ParticleSizeOverLifetimeModule& s = ps->sizeOverLifetime;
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
  if (Ref<ParticleSystemRenderer> r = GetComponent<ParticleSystemRenderer>()) r->minParticleSize = size;
  SoundSyncer::OnUpdate();
  if (!m_isBeat) size = lerp(size, restSize, restFactor());
}

}  // namespace vantrel
