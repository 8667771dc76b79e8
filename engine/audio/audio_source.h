#pragma once
// AudioSource: the component that plays an audio clip into the mix.
//
// Play rules: Play resumes after Pause, starts from the beginning after Stop (or from wherever
// time/timeSamples were set while stopped), and restarts a source that is playing. Reaching the
// end of the clip without loop stops and rewinds. The time scale does not touch playback.
// Disabling the source (or deactivating its object, destroying it, leaving its scene) stops it;
// enabling it plays the clip when playOnAwake is set.

#include <memory>
#include <span>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/voice.h"
#include "engine/core/component.h"

namespace vantrel {

using audio::AudioTap;
using audio::FFTWindow;

class AudioSource : public Behaviour {
  VANTREL_OBJECT(AudioSource, Behaviour)
 public:
  AudioSource();
  ~AudioSource() override;

  /// Played when the source is enabled (as on wake). Default true.
  bool playOnAwake = true;

  Ref<AudioClip> clip() const { return clip_; }
  /// Sets the clip; the source stops and rewinds.
  void setClip(Ref<AudioClip> c);

  /// Plays; refused with the log line "Can not play a disabled audio source" when the source is
  /// not active and enabled. Nothing happens without a clip.
  void Play();
  void Pause();
  void UnPause();
  void Stop();
  bool isPlaying() const;

  /// Play position in seconds and in sample frames of the clip; settable (clamped to the clip).
  float time() const;
  void setTime(float seconds);
  int timeSamples() const;
  void setTimeSamples(int frames);

  bool loop() const;
  void setLoop(bool on);
  /// 0 .. 1.
  float volume() const;
  void setVolume(float v);
  /// A muted source keeps playing (its time advances, its spectrum and taps see it) but adds
  /// nothing to the mix.
  bool mute() const;
  void setMute(bool on);
  /// The mixer group the source plays into; empty: straight to the output.
  Ref<AudioMixerGroup> outputAudioMixerGroup() const { return group_; }
  void setOutputAudioMixerGroup(Ref<AudioMixerGroup> g);

  /// Fills `samples` with the spectrum of the last 2048 sample frames the source played on
  /// `channel` (43 ms at 48 kHz): 128 linear band magnitudes (band k covers k to k+1 of 128 equal
  /// bands from 0 Hz to half the output rate), each the energy of its band, scaled so that a sine
  /// of amplitude A inside a band reads A/2 (see audio::SpectrumAnalyzer, docs/beats.md). Entries
  /// beyond 128 are zeroed. Allocates nothing.
  void GetSpectrumData(std::span<float> samples, int channel, FFTWindow window);
  /// The last samples.size() (at most 2048) samples played on `channel`, oldest first.
  void GetOutputData(std::span<float> samples, int channel) const;

  /// Taps receive every rendered block of the source's output (after volume, before mute and
  /// mixer gains), on the mixing thread; see audio::AudioTap. Returns an id for removeTap.
  int addTap(AudioTap tap);
  void removeTap(int id);

  audio::Voice& voice() { return *voice_; }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  std::unique_ptr<audio::Voice> voice_;
  Ref<AudioClip> clip_;
  Ref<AudioMixerGroup> group_;
};

}  // namespace vantrel
