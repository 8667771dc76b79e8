/*
 * Simulates particles on the CPU: it starts and stops emission, ages and moves the living
 * particles, spawns new ones and works out their current size and colour. Frame updates and manual
 * simulation both end in step(), which spawns through Emit() and emitOne(). Play() reseeds the
 * generator and resets the clocks that step() advances, so it has to come before timed emission.
 * Emission ending and playback ending are separate states: after the last cycle the system keeps
 * playing until its particles have died.
 */
#include "engine/scene2d/particle_system.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/player.h"
#include "engine/core/random.h"
#include "engine/core/time.h"

namespace vantrel {

namespace {

constexpr double kGravity = 9.81;
/// Shortest cycle; a zero or negative duration would otherwise wrap forever within one step.
constexpr double kMinDuration = 0.05;
/// Rounding slack when turning accumulated emission into whole particles, so that 60 steps of
/// 1/60 s at 10 per second give 10 particles and not 9.
constexpr double kEmitSlack = 1e-4;

// Spreads the keys evenly over 0..1 and blends the two nearest. With three keys and t = 0.75, x is
// 1.5, so the result lies halfway between keys 1 and 2.
template <class T>
T sampleKeys(const std::vector<T>& keys, float t, T fallback) {
  if (keys.empty()) return fallback;
  if (keys.size() == 1) return keys.front();
  float x = Mathf::Clamp01(t) * static_cast<float>(keys.size() - 1);
  // Capping the index at the second-last key keeps i + 1 in range: at t = 1 with three keys, i is
  // 1 and f is 1, which gives the last key. Single-key lists have returned already, so size - 2
  // cannot wrap.
  size_t i = std::min(static_cast<size_t>(x), keys.size() - 2);
  float f = x - static_cast<float>(i);
  return keys[i] + (keys[i + 1] - keys[i]) * f;
}

// Mixes a lattice point and a seed into repeatable bits. The rotations between coordinates make
// their order matter, and the unsigned arithmetic wraps by definition.
uint32_t hash3(int x, int y, int z, uint32_t seed) {
  uint32_t h = seed ^ 0x9e3779b9u;
  h ^= static_cast<uint32_t>(x) * 0x85ebca6bu;
  h = (h << 13) | (h >> 19);
  h ^= static_cast<uint32_t>(y) * 0xc2b2ae35u;
  h = (h << 17) | (h >> 15);
  h ^= static_cast<uint32_t>(z) * 0x27d4eb2fu;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

/// Smooth value noise in -1..1.
float valueNoise(float x, float y, float z, uint32_t seed) {
  // floor rather than a plain cast keeps cells continuous below zero: -0.3 falls in cell -1 at
  // fraction 0.7.
  float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
  // This curve is flat at 0 and 1, so the noise has no kinks where cells meet.
  auto smooth = [](float t) { return t * t * (3 - 2 * t); };
  float tx = smooth(x - fx), ty = smooth(y - fy), tz = smooth(z - fz);
  auto corner = [&](int dx, int dy, int dz) {
    // Dropping 8 bits leaves 0..16777215, which a float holds exactly; the division maps it to
    // 0..2 and the subtraction to -1..1.
    return static_cast<float>(hash3(ix + dx, iy + dy, iz + dz, seed) >> 8) / 8388607.5f - 1.0f;
  };
  auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  float x00 = lerp(corner(0, 0, 0), corner(1, 0, 0), tx), x10 = lerp(corner(0, 1, 0), corner(1, 1, 0), tx);
  float x01 = lerp(corner(0, 0, 1), corner(1, 0, 1), tx), x11 = lerp(corner(0, 1, 1), corner(1, 1, 1), tx);
  return lerp(lerp(x00, x10, ty), lerp(x01, x11, ty), tz);
}

bool finite(float v) { return std::isfinite(v); }

}  // namespace

// A particle with 4 of its 5 seconds left returns 0.2. A lifetime of zero or less counts as fully
// aged, which avoids the division.
float Particle::normalizedAge() const {
  if (startLifetime <= 0) return 1;
  return Mathf::Clamp01(1.0f - remainingLifetime / startLifetime);
}

// ---------------------------------------------------------------- control

void ParticleSystem::Play() {
  // Resuming a paused run keeps its clocks, seed and generator state; only a system that was not
  // playing goes on to a fresh start.
  if (paused_) {
    paused_ = false;
    if (playing_) return;
  }
  // A run that has finished emitting may be restarted while its last particles still live; they
  // are kept, not cleared.
  if (playing_ && !finished_) return;
  seed_ = useAutoRandomSeed ? static_cast<uint32_t>(Random::Range(0, std::numeric_limits<int>::max())) : randomSeed;
  rng_.seed(seed_);
  playing_ = true;
  finished_ = false;
  cycleTime_ = 0;
  totalTime_ = 0;
  emitCarry_ = 0;
}

// Only LateUpdate() checks this flag, so Simulate() and Emit() still act on a paused system.
void ParticleSystem::Pause() { paused_ = true; }

// Without clear, the particles stay in the list.
void ParticleSystem::Stop(bool clear) {
  playing_ = false;
  paused_ = false;
  finished_ = false;
  if (clear) Clear();
}

void ParticleSystem::Clear() { particles_.clear(); }

// The cap is tested before each particle, so a large count fills the list up to maxParticles and
// drops the rest. It works in any play state.
void ParticleSystem::Emit(int count) {
  for (int i = 0; i < count && particleCount() < main.maxParticles; ++i) emitOne();
}

// Restarting stops first because Play() ignores a system that is already running. The time is cut
// into steps of at most 1/30 s so that motion and noise stay fine-grained: 0.05 s runs as one step
// of 1/30 and one of about 1/60.
void ParticleSystem::Simulate(float seconds, bool restart) {
  if (restart) {
    Stop(true);
    Play();
  }
  if (!finite(seconds) || seconds <= 0) return;
  double left = seconds;
  while (left > 1e-9) {
    double dt = std::min(left, 1.0 / 30.0);
    step(dt);
    left -= dt;
  }
}

void ParticleSystem::OnEnable() {
  if (main.playOnAwake && isStopped()) Play();
}

void ParticleSystem::LateUpdate() {
  if (paused_ || isStopped()) return;
  float speed = main.simulationSpeed;
  if (!finite(speed) || speed <= 0) return;
  step(static_cast<double>(Time::deltaTime()) * speed);
}

// ---------------------------------------------------------------- simulation

float ParticleSystem::random01() { return static_cast<float>(rng_() >> 8) / 16777215.0f; }

// Draws come from the seeded generator in a fixed order, so adding, removing or reordering them
// changes the pattern a given seed produces.
void ParticleSystem::emitOne() {
  Particle p;
  Vector3 dir{0, 0, 1};
  if (shape.enabled) {
    float theta = random01() * shape.arc * kDeg2Rad;
    float c = std::cos(theta), s = std::sin(theta);
    switch (shape.shapeType) {
      case ParticleShapeType::Circle: {
        // The square root spreads particles evenly over the disc: a draw of 0.25 gives half the
        // radius, and that inner circle holds a quarter of the area.
        float r = shape.radius * std::sqrt(random01());
        p.position = {c * r, s * r, 0};
        dir = {c, s, 0};
        break;
      }
      case ParticleShapeType::Cone: {
        // For radius 2, angle 25 and a draw of 0.25, u is 0.5, so the particle starts 1 unit out
        // and tilts by 12.5 degrees. With no radius, the tilt gets a draw of its own.
        float u = std::sqrt(random01());
        float r = shape.radius * u;
        // Particles from the rim leave at the full angle, from the centre straight along +z.
        float tilt = shape.angle * kDeg2Rad * (shape.radius > 0 ? u : random01());
        p.position = {c * r, s * r, 0};
        dir = {c * std::sin(tilt), s * std::sin(tilt), std::cos(tilt)};
        break;
      }
      case ParticleShapeType::Box:
        p.position = {(random01() - 0.5f) * shape.scale.x, (random01() - 0.5f) * shape.scale.y,
                      (random01() - 0.5f) * shape.scale.z};
        break;
    }
  }
  p.velocity = dir * main.startSpeed;
  // Start values are copied into the particle, so later changes to main affect new particles only.
  p.startLifetime = p.remainingLifetime = main.startLifetime;
  p.startSize = main.startSize;
  p.startColor = main.startColor;
  p.randomSeed = static_cast<uint32_t>(rng_());
  particles_.push_back(p);
}

// Samples three noise fields, one per axis, with neighbouring seeds so the axes drift differently.
// The particle's own seed separates it from others at the same place, and the total time, which
// does not wrap with the cycle, scrolls the fields without a jump.
Vector3 ParticleSystem::noiseVelocity(const Particle& p) const {
  if (!noise.enabled) return {};
  Vector3 strength = noise.separateAxes ? Vector3{noise.strengthX, noise.strengthY, noise.strengthZ}
                                        : Vector3{noise.strength, noise.strength, noise.strength};
  float f = noise.frequency;
  float t = static_cast<float>(totalTime_) * noise.scrollSpeed;
  Vector3 q = p.position * f;
  uint32_t s = p.randomSeed;
  return {valueNoise(q.x + t, q.y, q.z, s) * strength.x, valueNoise(q.x, q.y + t, q.z, s + 1) * strength.y,
          valueNoise(q.x, q.y, q.z + t, s + 2) * strength.z};
}

void ParticleSystem::step(double dt) {
  // Written as a negation so that NaN is rejected along with zero and negative steps.
  if (!(dt > 0)) return;
  totalTime_ += dt;
  float fdt = static_cast<float>(dt);

  // Existing particles age, die and move before emission, so the dead free room under maxParticles
  // and new particles first move in the next step.
  for (auto& p : particles_) p.remainingLifetime -= fdt;
  std::erase_if(particles_, [](const Particle& p) { return p.remainingLifetime <= 0; });
  float fall = static_cast<float>(kGravity * main.gravityModifier * dt);
  for (auto& p : particles_) {
    p.velocity.y -= fall;
    // Noise is added to the displacement only and never stored in the velocity, so it does not
    // build up from step to step.
    p.position += (p.velocity + noiseVelocity(p)) * fdt;
  }

  if (playing_ && !finished_) {
    double duration = std::max(static_cast<double>(main.duration), kMinDuration);
    double rate = emission.enabled && finite(emission.rateOverTime) ? std::max(0.0f, emission.rateOverTime) : 0.0;
    double t0 = cycleTime_, left = dt;
    // Splits the step at cycle ends. With duration 1, cycle time 0.9 and a step of 0.3, the first
    // pass covers 0.9 to 1.0 and the second 0 to 0.2 of the next cycle.
    while (left > 0) {
      double t1 = std::min(t0 + left, duration);
      double span = t1 - t0;
      // Fractions carry over between steps: 10 per second at 1/60 s adds about 0.167 each time, so
      // a particle appears every sixth step.
      emitCarry_ += rate * span;
      double whole = std::floor(emitCarry_ + kEmitSlack);
      emitCarry_ -= whole;
      // Emission beyond maxParticles is dropped, never queued.
      Emit(static_cast<int>(std::min(whole, static_cast<double>(std::max(main.maxParticles, 0)))));
      if (emission.enabled) {
        for (const auto& b : emission.bursts) {
          if (b.count <= 0 || b.cycleCount <= 0) continue;
          // Without a positive interval the repeats would all fall on one moment, so the burst
          // fires once.
          int cycles = b.repeatInterval > 0 ? b.cycleCount : 1;
          double first = 0;
          // Jumps to the first repeat not yet past. For time 0, interval 0.5 and t0 = 0.6 the
          // quotient is 1.2, so it starts at repeat 2, due at 1.0. The small subtraction keeps
          // rounding from skipping a repeat that is due exactly at t0.
          if (b.repeatInterval > 0 && t0 > b.time) first = std::ceil((t0 - b.time) / b.repeatInterval - 1e-9);
          // Tested before the cast to int, so a huge or NaN value never reaches it.
          if (!(first < cycles)) continue;
          for (int c = static_cast<int>(first); c < cycles; ++c) {
            double tb = b.time + c * static_cast<double>(b.repeatInterval);
            // The window includes t0 but not t1, so a burst on the border of two steps fires once,
            // in the later one. A burst timed at or after the duration never fires.
            if (tb >= t1) break;
            if (tb >= t0) Emit(b.count);
            if (particleCount() >= main.maxParticles) break;
          }
        }
      }
      left -= span;
      t0 = t1;
      if (t1 >= duration) {
        if (!main.loop) {
          finished_ = true;
          break;
        }
        t0 = 0;
      } else if (span <= 0) {
        break;  // what is left is below the precision of the cycle time
      }
    }
    cycleTime_ = t0;
  }
  // Playback ends only when emission is over and the last particle has died.
  if (finished_ && particles_.empty()) playing_ = false;
}

// Scales the size stored at birth by the curve at the particle's age. For start size 2, curve
// value 0.5 and xMultiplier 3 with joined axes, each axis is 3.
Vector3 ParticleSystem::currentSize(const Particle& p) const {
  float base = p.startSize;
  if (!sizeOverLifetime.enabled) return {base, base, base};
  base *= sampleKeys(sizeOverLifetime.curve, p.normalizedAge(), 1.0f);
  if (!sizeOverLifetime.separateAxes) {
    float s = base * sizeOverLifetime.xMultiplier;
    return {s, s, s};
  }
  return {base * sizeOverLifetime.xMultiplier, base * sizeOverLifetime.yMultiplier, base * sizeOverLifetime.zMultiplier};
}

// Multiplies each channel, alpha included, so a gradient that ends at alpha 0 fades the particle
// out whatever its start colour.
Color ParticleSystem::currentColor(const Particle& p) const {
  if (!colorOverLifetime.enabled) return p.startColor;
  Color k = sampleKeys(colorOverLifetime.gradient, p.normalizedAge(), Color::white());
  return {p.startColor.r * k.r, p.startColor.g * k.g, p.startColor.b * k.b, p.startColor.a * k.a};
}

Ref<ParticleSystemRenderer> ParticleSystem::renderer() const {
  auto go = gameObject();
  if (!go.get() || go->isDestroyed()) return {};
  return go->GetComponent<ParticleSystemRenderer>();
}

// Creates this renderer's own material on first use and keeps it until sharedMaterial changes;
// changes made to the old instance are then left behind. With no shared material both references
// are empty and compare equal, so the default instance is also made just once.
Ref<Material> ParticleSystemRenderer::material() {
  if (!instance_.get() || !(instanceOf_ == sharedMaterial)) {
    if (sharedMaterial.get()) {
      instance_ = sharedMaterial->Instance();
    } else {
      instance_ = makeObject<Material>("Particles/Additive");
      instance_->name = "Default-Particle (Instance)";
      instance_->SetColor(kTintColor, Color{0.5f, 0.5f, 0.5f, 0.5f});
    }
    instanceOf_ = sharedMaterial;
  }
  return instance_;
}

// ---------------------------------------------------------------- registration

VANTREL_REGISTER_RECORD(ParticleMainModule) {
  t.field("duration", &ParticleMainModule::duration);
  t.field("loop", &ParticleMainModule::loop);
  t.field("startLifetime", &ParticleMainModule::startLifetime);
  t.field("startSpeed", &ParticleMainModule::startSpeed);
  t.field("startSize", &ParticleMainModule::startSize);
  t.field("startColor", &ParticleMainModule::startColor);
  t.field("gravityModifier", &ParticleMainModule::gravityModifier);
  t.field("simulationSpeed", &ParticleMainModule::simulationSpeed);
  t.field("maxParticles", &ParticleMainModule::maxParticles);
  t.field("playOnAwake", &ParticleMainModule::playOnAwake);
}

VANTREL_REGISTER_RECORD(ParticleBurst) {
  t.field("time", &ParticleBurst::time);
  t.field("count", &ParticleBurst::count);
  t.field("cycleCount", &ParticleBurst::cycleCount);
  t.field("repeatInterval", &ParticleBurst::repeatInterval);
}

VANTREL_REGISTER_RECORD(ParticleEmissionModule) {
  t.field("enabled", &ParticleEmissionModule::enabled);
  t.field("rateOverTime", &ParticleEmissionModule::rateOverTime);
  t.field("bursts", &ParticleEmissionModule::bursts);
}

VANTREL_REGISTER_RECORD(ParticleShapeModule) {
  t.field("enabled", &ParticleShapeModule::enabled);
  t.field("shapeType", &ParticleShapeModule::shapeType);
  t.field("radius", &ParticleShapeModule::radius);
  t.field("angle", &ParticleShapeModule::angle);
  t.field("arc", &ParticleShapeModule::arc);
  t.field("scale", &ParticleShapeModule::scale);
}

VANTREL_REGISTER_RECORD(ParticleNoiseModule) {
  t.field("enabled", &ParticleNoiseModule::enabled);
  t.field("strength", &ParticleNoiseModule::strength);
  t.field("separateAxes", &ParticleNoiseModule::separateAxes);
  t.field("strengthX", &ParticleNoiseModule::strengthX);
  t.field("strengthY", &ParticleNoiseModule::strengthY);
  t.field("strengthZ", &ParticleNoiseModule::strengthZ);
  t.field("frequency", &ParticleNoiseModule::frequency);
  t.field("scrollSpeed", &ParticleNoiseModule::scrollSpeed);
}

VANTREL_REGISTER_RECORD(ParticleSizeOverLifetimeModule) {
  t.field("enabled", &ParticleSizeOverLifetimeModule::enabled);
  t.field("separateAxes", &ParticleSizeOverLifetimeModule::separateAxes);
  t.field("curve", &ParticleSizeOverLifetimeModule::curve);
  t.field("xMultiplier", &ParticleSizeOverLifetimeModule::xMultiplier);
  t.field("yMultiplier", &ParticleSizeOverLifetimeModule::yMultiplier);
  t.field("zMultiplier", &ParticleSizeOverLifetimeModule::zMultiplier);
}

VANTREL_REGISTER_RECORD(ParticleColorOverLifetimeModule) {
  t.field("enabled", &ParticleColorOverLifetimeModule::enabled);
  t.field("gradient", &ParticleColorOverLifetimeModule::gradient);
}

// Each module is registered as a nested record, and the last four entries expose playback control
// by name.
VANTREL_REGISTER(ParticleSystem) {
  t.field("main", &ParticleSystem::main);
  t.field("emission", &ParticleSystem::emission);
  t.field("shape", &ParticleSystem::shape);
  t.field("noise", &ParticleSystem::noise);
  t.field("sizeOverLifetime", &ParticleSystem::sizeOverLifetime);
  t.field("colorOverLifetime", &ParticleSystem::colorOverLifetime);
  t.field("useAutoRandomSeed", &ParticleSystem::useAutoRandomSeed);
  t.field("randomSeed", &ParticleSystem::randomSeed);
  t.op("Play", &ParticleSystem::Play);
  t.op("Pause", &ParticleSystem::Pause);
  t.op("Stop", &ParticleSystem::Stop);
  t.op("Clear", &ParticleSystem::Clear);
}

VANTREL_REGISTER(ParticleSystemRenderer) {
  // The key "material" sets the shared material, not the instance, so the next material() call
  // sees the difference and builds a new instance.
  t.field("material", &ParticleSystemRenderer::sharedMaterial);
  t.field("minParticleSize", &ParticleSystemRenderer::minParticleSize);
  t.field("maxParticleSize", &ParticleSystemRenderer::maxParticleSize);
  t.field("sortingOrder", &ParticleSystemRenderer::sortingOrder);
}

}  // namespace vantrel
