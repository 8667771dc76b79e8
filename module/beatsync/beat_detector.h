// The beat detector: the spectrum sampler that turns the playing song into one number per frame,
// the base of every beat-driven component (the beat rule, the beat transition and the rest
// relaxation they all share), and a level meter that follows a UI image's fill amount.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/reflect.h"
#include "engine/core/math.h"
#include "engine/core/routine.h"
#include "engine/core/time.h"

namespace vantrel {

/// What a template sets on a Spectrolizer, and on the configurator that adds one.
struct SpectrolizerSettings {
  VANTREL_RECORD(SpectrolizerSettings)
  /// Gain applied to the sampled band; with 0 the value stays 0 and no beat fires.
  float speed = 0;
  /// When set, the spectrum is read as if the playing song were mastered at the reference
  /// loudness (Spectrolizer::kReferenceLufs): the bands are scaled by the gain that brings the
  /// clip's measured loudness there, so one threshold fits quiet and loud songs alike. Off by
  /// default: a clip of unknown loudness, or this field left false, publishes band 0 times
  /// `speed` exactly.
  bool normalizeLoudness = false;
};

/// Samples the spectrum of the song's audio source every frame and publishes band 0 (the energy
/// below 1/128 of half the output rate: 187.5 Hz at 48 kHz) times `speed` in `spectrumValue`.
/// In `MainMenuScene` the source is the published music player's `audioSourceMp3`; in every
/// other scene (the output scene) the published recording controller's `microphoneSource`.
/// Without a source nothing is published. docs/beats.md gives the value's scale.
class Spectrolizer : public RoutineBehaviour, public SpectrolizerSettings {
  VANTREL_OBJECT(Spectrolizer, RoutineBehaviour)
 public:
  using Settings = SpectrolizerSettings;
  /// The loudness a song is brought to when `normalizeLoudness` is set (LUFS).
  static constexpr double kReferenceLufs = -14.0;
  /// The most a song is raised or lowered to reach it (dB): a nearly silent song is not blown up.
  static constexpr double kMaxGainDb = 20.0;

  /// The last published value, read by every synchronizer. Written only here; it keeps its
  /// value when nothing samples.
  static float spectrumValue;

  void Awake() override;
  void Update() override;

  const std::vector<float>& spectrum() const { return m_audioSpectrum; }

  /// The linear gain that brings a song of `lufs` to kReferenceLufs, within kMaxGainDb; 1 when
  /// the loudness is unknown.
  static float loudnessGain(std::optional<double> lufs);

 private:
  std::vector<float> m_audioSpectrum;
};

namespace beatsync {

/// The squared distance below which two colours or vectors match (1e-5 squared, in single
/// precision).
inline constexpr float kMatchSquared = 9.99999944e-11f;

inline float lerp(float a, float b, float t) { return Mathf::Lerp(a, b, t); }
inline Vector2 lerp(Vector2 a, Vector2 b, float t) { return Vector2::Lerp(a, b, t); }
inline Vector3 lerp(Vector3 a, Vector3 b, float t) { return Vector3::Lerp(a, b, t); }
inline Color lerp(Color a, Color b, float t) { return Color::Lerp(a, b, t); }

/// Numbers are the same only when exactly equal; colours and vectors when they match.
inline bool same(float a, float b) { return a == b; }
inline bool same(Vector2 a, Vector2 b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy < kMatchSquared;
}
inline bool same(Vector3 a, Vector3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz < kMatchSquared;
}
inline bool same(Color a, Color b) {
  const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b, da = a.a - b.a;
  return dr * dr + dg * dg + db * db + da * da < kMatchSquared;
}

}  // namespace beatsync

/// Base of every synchronizer. Every frame the beat rule compares `Spectrolizer::spectrumValue`
/// with `Beats` and calls OnBeat when the value crosses it, upward or downward, more than
/// `timeStep` seconds after the previous beat.
///
/// A synchronizer's OnBeat restarts its beat transition: a routine, named by the synchronizer,
/// that carries one property from its present value to the beat value within `timeToBeat`
/// seconds and clears `m_isBeat` when it arrives. Its OnUpdate runs the beat rule and, while
/// `m_isBeat` is false, relaxes the property toward its rest value by `restSmoothTime` times the
/// frame time.
class SoundSyncer : public RoutineBehaviour {
  VANTREL_OBJECT(SoundSyncer, RoutineBehaviour)
 public:
  float Beats = 10;
  float timeStep = 0.005f;
  float timeToBeat = 0.025f;
  float restSmoothTime = 7;

  /// Default: restarts the beat clock and enters the beat state.
  virtual void OnBeat();
  /// Default: the beat rule.
  virtual void OnUpdate();
  /// Default: nothing.
  virtual void OnStart() {}

  void Start() override { OnStart(); }
  void Update() override { OnUpdate(); }

  bool isBeat() const { return m_isBeat; }
  float beatTimer() const { return m_timer; }
  float previousAudioValue() const { return m_previousAudioValue; }
  float audioValue() const { return m_audioValue; }

 protected:
  /// The relaxation factor of this frame.
  float restFactor() const { return restSmoothTime * Time::deltaTime(); }
  /// How far along a transition is after `timer` seconds. A `timeToBeat` of 0 (or not a number)
  /// arrives at once instead of producing a value that is not a number.
  float progress(float timer) const {
    const float t = timer / timeToBeat;
    return std::isnan(t) ? 1.0f : t;
  }

  /// Stops the routines of this component named `name` and launches `r` under that name; its
  /// first step runs before this returns.
  void restart(const char* name, Routine r);

  /// Moves a value from what `get()` reads now to `target`, one interpolation step per frame,
  /// writing each step with `set`, until it is the same as the target. Leaves `m_isBeat` alone.
  ///
  /// The step that completes the interpolation writes the target itself: lerp(a, b, 1) evaluated
  /// in single precision can land one rounding step beside b (from 1 toward 0.1 it gives
  /// 0.100000024), and a number must equal its target exactly for the transition to end, so
  /// without this the routine would rewrite that value forever and the beat state would never end.
  template <class V, class Get, class Set>
  Routine approach(V target, Get get, Set set) {
    V current = get();
    const V initial = current;
    float timer = 0;
    while (!beatsync::same(current, target)) {
      const float t = progress(timer);
      current = t >= 1.0f ? target : beatsync::lerp(initial, target, t);
      timer += Time::deltaTime();
      set(current);
      co_await NextFrame();
    }
  }

  /// The beat transition of one field of `element`: approach, then leave the beat state. When
  /// the element is missing there is nothing to move and the beat state ends at once.
  template <class E, class F, class V>
  Routine transition(Ref<E> element, V F::*field, V target) {
    if (!element) {
      m_isBeat = false;
      co_return;
    }
    E* e = element.get();
    co_await approach(target, [e, field] { return e->*field; }, [e, field](V v) { e->*field = v; });
    m_isBeat = false;
  }

  /// The beat transition of a value read and written through `get` and `set`.
  template <class V, class Get, class Set>
  Routine transition(V target, Get get, Set set) {
    co_await approach(target, get, set);
    m_isBeat = false;
  }

  /// A beat transition with nothing to move: leaves the beat state at once.
  Routine nothingToMove() {
    m_isBeat = false;
    co_return;
  }

  /// One rest-relaxation step of one field of `element` (nothing when it is missing).
  template <class E, class F, class V>
  void relax(const Ref<E>& element, V F::*field, V rest) {
    if (E* e = element.get(); e && element) e->*field = beatsync::lerp(e->*field, rest, restFactor());
  }

  float m_previousAudioValue = 0;
  float m_audioValue = 0;
  float m_timer = 0;
  bool m_isBeat = false;
};

/// A level meter: segment i of `_Object` is shown exactly when its threshold (i + 1) / n is below
/// the fill amount of the UI image on this object.
class ImageFill : public RoutineBehaviour {
  VANTREL_OBJECT(ImageFill, RoutineBehaviour)
 public:
  /// The meter's segments, lowest first.
  std::vector<Ref<GameObject>> _Object;

  void Start() override;
  void Update() override;

  const std::vector<float>& thresholds() const { return _value; }

 private:
  std::vector<float> _value;
};

}  // namespace vantrel
