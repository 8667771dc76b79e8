#pragma once
// The audio system: the output format, the voices it mixes, and how the mix is driven.
//
// Two ways to drive it, matching the player's two clocks:
// - fixed step: the frame loop calls advanceSeconds(frame duration) once per frame, which renders
//   exactly the sample frames that fall into that duration (rounded on the accumulated time, so
//   nothing drifts), on the calling thread. Taps see those samples and nothing else, which makes
//   an offline export bit-for-bit repeatable.
// - real time: startRealtime() opens the platform's audio device (see setDeviceOpener) that pulls the mix on its own thread,
//   or, where no device opens, a null device paced by the real clock. advanceSeconds does nothing
//   then.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/audio_format.h"
#include "engine/audio/output_device.h"
#include "engine/audio/voice.h"

namespace vantrel::audio {

class AudioSystem {
 public:
  enum class Output { FixedStep, Device, Null };

  explicit AudioSystem(int sampleRate = kDefaultSampleRate);
  ~AudioSystem();  // stops any real-time output; every voice must be gone by then
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  // The process's audio system (48 kHz stereo, fixed step until startRealtime). Never destroyed,
  // so voices held in static fields may outlive everything else; call shutdown() before exit to
  // stop a real-time output.
  static AudioSystem& instance();

  int outputSampleRate() const { return rate_; }
  SpeakerMode speakerMode() const { return SpeakerMode::Stereo; }
  int outputChannels() const { return kOutputChannels; }
  // Changes the output rate (44100 or 48000). Refused (false) while a real-time output runs.
  // Clips already decoded at another rate keep playing, resampled as they play.
  bool setOutputSampleRate(int hz);

  // Fixed step: renders the frames due in `seconds` more of output time; returns how many.
  std::int64_t advanceSeconds(double seconds);
  // Renders exactly `frames` frames now (fixed step); nothing while a real-time output runs.
  void renderFrames(int frames);
  // Total frames rendered so far, by any driver.
  std::int64_t renderedFrames() const;

  // Taps on the whole mix (after every gain), called like source taps.
  int addOutputTap(AudioTap tap);
  void removeOutputTap(int id);

  // Starts real-time output: the platform's device when `tryDevice` and one opens, else the null device.
  // Already running: returns the current output.
  Output startRealtime(bool tryDevice = true);
  // Pauses or resumes a real-time output (the app went to the background and came back): while
  // paused the device plays silence and nothing is mixed, so every source keeps its position.
  void setOutputPaused(bool paused) { outputPaused_.store(paused, std::memory_order_relaxed); }
  bool outputPaused() const { return outputPaused_.load(std::memory_order_relaxed); }
  // Back to fixed step; the fixed-step clock restarts from the frames rendered so far.
  void stopRealtime();
  Output output() const;
  std::string outputName() const;
  // Stops real-time output (for the end of the process).
  void shutdown() { stopRealtime(); }

  // The pull: renders `frames` frames of the mix into `out` (interleaved stereo). Devices call it;
  // so do renderFrames and advanceSeconds.
  void render(float* out, int frames);

  std::mutex& mutex() const { return mutex_; }

 private:
  friend class Voice;
  void registerVoice(Voice* v);
  void unregisterVoice(Voice* v);
  // `wait`: streamed clips wait for their decoder (fixed step) instead of playing silence.
  void renderLocked(float* out, int frames, bool wait);

  mutable std::mutex mutex_;
  int rate_;
  std::vector<Voice*> voices_;  // in creation order, which is the mixing order
  std::vector<float> block_;    // one voice's block
  std::vector<float> fixedOut_;
  std::vector<std::pair<int, AudioTap>> outputTaps_;
  int nextTapId_ = 1;
  std::int64_t rendered_ = 0;
  // Fixed-step clock: seconds accumulated since `fixedBase_` frames had been rendered.
  double fixedSeconds_ = 0.0;
  std::int64_t fixedBase_ = 0;
  std::int64_t fixedDone_ = 0;

  mutable std::mutex outputMutex_;  // guards device_ and output_ (never taken while mixing)
  std::unique_ptr<OutputDevice> device_;
  Output output_ = Output::FixedStep;
  std::atomic<bool> outputPaused_{false};
};

}  // namespace vantrel::audio
