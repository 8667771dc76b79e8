// The settings of a particle emitter, grouped as the emitter's modules. Plain records: templates
// nest them as JSON objects ({"main": {"startSpeed": 2}, "noise": {"enabled": true}}) and code
// writes them directly (ps->main.startColor = c; ps->noise.strengthX = 0.5f).
#pragma once

#include <utility>
#include <vector>

#include "engine/core/field_codec.h"
#include "engine/core/math.h"
#include "engine/core/reflect.h"

namespace vantrel {

/// What every particle starts with, and how the emitter runs.
struct ParticleMainModule {
  VANTREL_RECORD(ParticleMainModule)
  /// Length of one emission cycle in seconds.
  float duration = 5;
  /// Start a new cycle after each one ends (otherwise emission stops after one).
  bool loop = true;
  /// Seconds a particle lives.
  float startLifetime = 5;
  /// Units per second along the shape's direction.
  float startSpeed = 5;
  float startSize = 1;
  Color startColor = Color::white();
  /// Multiplies the pull of gravity (9.81 units per second squared, downwards in y).
  float gravityModifier = 0;
  /// How fast the emitter's time runs relative to scaled frame time; 0 freezes it.
  float simulationSpeed = 1;
  /// Emission stops while this many particles are alive.
  int maxParticles = 1000;
  /// Start playing when the emitter's object becomes active.
  bool playOnAwake = true;
};

/// A number of particles emitted at once, `time` seconds into each cycle, repeated
/// `cycleCount` times `repeatInterval` seconds apart.
struct ParticleBurst {
  VANTREL_RECORD(ParticleBurst)
  float time = 0;
  int count = 30;
  int cycleCount = 1;
  float repeatInterval = 0.01f;
};

struct ParticleEmissionModule {
  VANTREL_RECORD(ParticleEmissionModule)
  bool enabled = true;
  /// Particles per second of emitter time.
  float rateOverTime = 10;
  std::vector<ParticleBurst> bursts;
};

/// Circle: from a disc in the xy plane, outwards. Cone: from a disc in the xy plane along +z,
/// spreading by up to `angle` degrees towards the rim. Box: from inside a box of size `scale`,
/// along +z.
enum class ParticleShapeType { Circle = 0, Cone = 1, Box = 2 };

template <>
struct EnumNames<ParticleShapeType> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, ParticleShapeType> v[] = {
        {"Circle", ParticleShapeType::Circle}, {"Cone", ParticleShapeType::Cone}, {"Box", ParticleShapeType::Box}};
    return v;
  }
};

/// Where particles start and which way they go. Disabled: at the emitter's origin along +z.
struct ParticleShapeModule {
  VANTREL_RECORD(ParticleShapeModule)
  bool enabled = true;
  ParticleShapeType shapeType = ParticleShapeType::Cone;
  float radius = 1;
  /// Cone spread in degrees.
  float angle = 25;
  /// Part of the circle used, in degrees from +x.
  float arc = 360;
  /// Box size.
  Vector3 scale{1, 1, 1};
};

/// A smooth random drift added to every particle's velocity, `strength` units per second at
/// most (per axis with `separateAxes`); `frequency` is how fast the drift changes across space,
/// `scrollSpeed` how fast it changes over time.
struct ParticleNoiseModule {
  VANTREL_RECORD(ParticleNoiseModule)
  bool enabled = false;
  float strength = 1;
  bool separateAxes = false;
  float strengthX = 1;
  float strengthY = 1;
  float strengthZ = 1;
  float frequency = 0.5f;
  float scrollSpeed = 0;
};

/// Particle size over its life: startSize times `curve` (evenly spaced keys over the life,
/// linear between them; empty means 1) times the multiplier. Without `separateAxes` the
/// particle keeps its proportions and `xMultiplier` applies to all axes.
struct ParticleSizeOverLifetimeModule {
  VANTREL_RECORD(ParticleSizeOverLifetimeModule)
  bool enabled = false;
  bool separateAxes = false;
  std::vector<float> curve;
  float xMultiplier = 1;
  float yMultiplier = 1;
  float zMultiplier = 1;
};

/// Particle colour over its life: startColor times `gradient` (evenly spaced keys over the life,
/// linear between them; empty means white).
struct ParticleColorOverLifetimeModule {
  VANTREL_RECORD(ParticleColorOverLifetimeModule)
  bool enabled = false;
  std::vector<Color> gradient;
};

}  // namespace vantrel
