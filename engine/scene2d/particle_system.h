// Particle emitters: behaviour and data. Drawing reads the particles and the renderer's settings.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/assets/material.h"
#include "engine/core/component.h"
#include "engine/scene2d/particle_modules.h"

namespace vantrel {

/// One live particle. Positions are in the emitter's local space.
struct Particle {
  Vector3 position;
  Vector3 velocity;
  float startLifetime = 0;
  float remainingLifetime = 0;
  float startSize = 0;
  Color startColor;
  /// Decorrelates the noise each particle sees.
  uint32_t randomSeed = 0;

  /// 0 at birth, 1 at death.
  float normalizedAge() const;
};

class ParticleSystemRenderer;

/// A particle emitter. It advances after the frame's per-frame updates (LateUpdate) by the
/// scaled frame time times `main.simulationSpeed`, so a time scale of 0 or a simulation speed of
/// 0 freezes it. With the same seed and the same frame times it produces the same particles:
/// `useAutoRandomSeed` takes a new seed from the engine's Random at each (re)start, otherwise
/// `randomSeed` is used.
class ParticleSystem : public Component {
  VANTREL_OBJECT(ParticleSystem, Component)
 public:
  ParticleMainModule main;
  ParticleEmissionModule emission;
  ParticleShapeModule shape;
  ParticleNoiseModule noise;
  ParticleSizeOverLifetimeModule sizeOverLifetime;
  ParticleColorOverLifetimeModule colorOverLifetime;
  bool useAutoRandomSeed = true;
  uint32_t randomSeed = 0;

  /// Starts emitting (from the start of a cycle, with a fresh seed, when stopped); resumes when
  /// paused.
  void Play();
  /// Freezes the particles and the emission clock until Play.
  void Pause();
  /// Stops emitting; live particles run out their lives (or vanish with `clear`).
  void Stop(bool clear = false);
  /// Removes every live particle.
  void Clear();
  /// Emits `count` particles now (within maxParticles).
  void Emit(int count);
  /// Advances by `seconds` of emitter time (not scaled by simulationSpeed) in steps of at most
  /// 1/30 s; with `restart` it first stops, clears and plays from the start.
  void Simulate(float seconds, bool restart = true);

  bool isPlaying() const { return playing_ && !paused_; }
  bool isPaused() const { return paused_; }
  bool isEmitting() const { return playing_ && !paused_ && !finished_; }
  /// Not playing and no particles left.
  bool isStopped() const { return !playing_ && particles_.empty(); }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  /// Seconds into the current cycle.
  float time() const { return static_cast<float>(cycleTime_); }
  /// The seed of the current run.
  uint32_t seed() const { return seed_; }
  const std::vector<Particle>& particles() const { return particles_; }

  /// A particle's size now, per axis.
  Vector3 currentSize(const Particle& p) const;
  /// A particle's colour now.
  Color currentColor(const Particle& p) const;
  /// The renderer on the same object; empty when there is none.
  Ref<ParticleSystemRenderer> renderer() const;

  void OnEnable() override;
  void LateUpdate() override;

 private:
  /// One step of `dt` seconds of emitter time.
  void step(double dt);
  void emitOne();
  float random01();
  Vector3 noiseVelocity(const Particle& p) const;

  std::vector<Particle> particles_;
  std::mt19937 rng_;
  uint32_t seed_ = 0;
  bool playing_ = false;
  bool paused_ = false;
  bool finished_ = false;  // a non-looping cycle has ended
  double cycleTime_ = 0;
  double totalTime_ = 0;
  double emitCarry_ = 0;
};

/// How an emitter's particles are drawn: with its material (every renderer works on its own
/// instance of the shared material, so changing its colour "_TintColor" changes only this
/// emitter; its texture is the material's "_MainTex"), between a minimum and a maximum size as
/// fractions of the view's height.
class ParticleSystemRenderer : public Behaviour {
  VANTREL_OBJECT(ParticleSystemRenderer, Behaviour)
 public:
  static constexpr const char* kTintColor = "_TintColor";
  static constexpr const char* kMainTexture = "_MainTex";

  /// The material as the template gave it (called "material" in templates).
  Ref<Material> sharedMaterial;
  float minParticleSize = 0;
  float maxParticleSize = 0.5f;
  /// Drawing order among renderers; higher draws later.
  int sortingOrder = 0;

  /// This renderer's own instance of `sharedMaterial`, made on first use (and again when
  /// `sharedMaterial` is replaced). Without a shared material it is a new particle material with
  /// "_TintColor" (0.5, 0.5, 0.5, 0.5).
  Ref<Material> material();

 private:
  Ref<Material> instance_;
  Ref<Material> instanceOf_;
};

}  // namespace vantrel
