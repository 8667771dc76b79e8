#pragma once
// The playback state of one audio source: which clip, where in it, whether it plays, how loud,
// into which mixer group; the history of what it played (for the spectrum) and its taps.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "engine/audio/clip_data.h"
#include "engine/audio/clip_stream.h"
#include "engine/audio/mixer_graph.h"
#include "engine/audio/spectrum.h"

namespace vantrel::audio {

class AudioSystem;

// Receives a block of samples as they are rendered: interleaved, `channels` per frame, at
// `sampleRate`. Called on the thread that renders the mix (the main thread in fixed-step runs,
// the device's thread in real-time runs), under the audio system's lock: a tap must be quick and
// must not call back into the audio system.
using AudioTap = std::function<void(std::span<const float> samples, int channels, int sampleRate)>;

enum class PlayState { Stopped, Playing, Paused };

// One source's voice. Registered with its audio system for its whole life; every member may be
// called from the main thread while the mix renders on another (they take the system's lock).
//
// Play rules: play() resumes a paused voice, plays a stopped one from its current position (the
// start after stop() or a new clip, or wherever setTimeSamples put it) and restarts a playing
// one from the start. Reaching the end without loop stops the voice and rewinds it.
class Voice {
 public:
  explicit Voice(AudioSystem& system);
  ~Voice();
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  AudioSystem& system() const { return system_; }

  // Sets the clip (null for none); stops the voice and rewinds it. A streamed clip gets a stream
  // of this voice's own, which starts decoding at once.
  void setClip(ClipDataPtr clip);
  ClipDataPtr clip() const;

  void play();
  void pause();    // playing -> paused; otherwise nothing
  void unpause();  // paused -> playing; otherwise nothing
  void stop();     // -> stopped, rewound to the start, spectrum history cleared
  PlayState state() const;
  bool isPlaying() const { return state() == PlayState::Playing; }

  // Play position in sample frames of the clip, and in seconds. Setting clamps to the clip
  // (0 .. frames - 1) and keeps the play state.
  std::int64_t timeSamples() const;
  void setTimeSamples(std::int64_t frames);
  double timeSeconds() const;
  void setTimeSeconds(double seconds);

  bool loop() const;
  void setLoop(bool on);
  float volume() const;
  void setVolume(float v);  // clamped to 0 .. 1
  // A muted voice keeps playing (its position advances, its taps and spectrum see its samples)
  // but adds nothing to the mix.
  bool mute() const;
  void setMute(bool on);
  MixerGroupPtr outputGroup() const;
  void setOutputGroup(MixerGroupPtr group);  // null: straight to the output

  // Taps see exactly the voice's output of each rendered block (after volume, before mute and
  // mixer gains), one call per block, silence while the voice does not play.
  int addTap(AudioTap tap);
  void removeTap(int id);

  // The spectrum of the last 2048 sample frames the voice played on `channel` (0 or 1), through
  // `window`: see SpectrumAnalyzer for bands and normalisation. Allocates nothing. An invalid
  // channel gives zeros.
  void getSpectrumData(std::span<float> out, int channel, FFTWindow window);
  // The last out.size() (at most 2048) samples played on `channel`, oldest first.
  void getOutputData(std::span<float> out, int channel) const;

 private:
  friend class AudioSystem;
  static constexpr int kHistory = SpectrumAnalyzer::kDefaultWindow;

  // Renders `frames` frames of this voice into `block` (interleaved stereo, overwritten), feeds
  // the history and the taps, and adds the block to `mix` unless muted. Caller holds the lock.
  // With `wait` a streamed clip blocks until its samples are decoded (fixed step); without it,
  // samples not decoded yet play as silence and the position waits for them (real time).
  void renderLocked(float* block, float* mix, int frames, int outRate, bool wait);
  int fillLocked(float* block, int frames, int outRate);
  int fillStreamLocked(float* block, int frames, int outRate, bool wait);
  void finishLocked();
  void clearHistoryLocked();
  void copyHistoryLocked(int channel, std::span<float> out) const;

  AudioSystem& system_;
  ClipDataPtr clip_;
  std::unique_ptr<ClipStream> stream_;  // for a streamed clip_
  std::vector<float> streamBlock_;      // frames read from stream_, interleaved stereo
  PlayState state_ = PlayState::Stopped;
  std::int64_t pos_ = 0;  // next clip frame to play
  double frac_ = 0.0;     // position between pos_ and pos_ + 1 when the clip's rate differs
  bool loop_ = false;
  float volume_ = 1.0f;
  bool mute_ = false;
  MixerGroupPtr group_;
  std::array<std::array<float, kHistory>, 2> history_{};
  int historyPos_ = 0;  // where the next played frame goes
  std::vector<std::pair<int, AudioTap>> taps_;
  int nextTapId_ = 1;
  std::mutex spectrumMutex_;  // guards analyzer_ (used outside the system's lock)
  SpectrumAnalyzer analyzer_;
};

}  // namespace vantrel::audio
