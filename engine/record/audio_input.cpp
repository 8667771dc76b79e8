#include "engine/record/audio_input.h"

#include <stdexcept>

#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/record/recorder_core.h"

namespace vantrel::media {

AudioInput::AudioInput(MP4Recorder& recorder, std::shared_ptr<RecordingClock> clock, Ref<AudioSource> source,
                       bool mute)
    : source_(std::move(source)), mute_(mute) {
  if (!clock) throw std::invalid_argument("Audio input: no clock");
  if (!source_) throw std::invalid_argument("Audio input: no audio source");
  std::shared_ptr<RecorderCore> core = recorder.core();
  // Runs on the mixing thread under the audio system's lock: stamp, copy, return.
  tap_ = source_->addTap([core, clock](std::span<const float> samples, int channels, int sampleRate) {
    if (channels <= 0 || sampleRate <= 0 || clock->paused()) return;
    // A block is rendered after the frame's updates and goes out from there: its first sample
    // belongs to the clock's reading now, the time of the picture this frame captures. (Under a
    // fixed step a source started in a frame plays its first sample in that frame's block, which
    // must line up with that frame's picture.)
    core->commitSamples(samples, channels, sampleRate, clock->timestampNs());
  });
  if (mute_) {
    wasMuted_ = source_->mute();
    source_->setMute(true);
  }
}

AudioInput::~AudioInput() { dispose(); }

void AudioInput::dispose() {
  if (tap_ == 0) return;
  // The object stays readable while held, even when destroyed; its voice is what the tap is on.
  source_.get()->removeTap(tap_);
  tap_ = 0;
  if (mute_) source_.get()->setMute(wasMuted_);
}

}  // namespace vantrel::media
