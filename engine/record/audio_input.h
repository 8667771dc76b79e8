// The audio input: feeds a recorder with everything an audio source plays.
#pragma once

#include <memory>

#include "engine/core/object.h"
#include "engine/record/mp4_recorder.h"
#include "engine/record/recording_clock.h"

namespace vantrel {
class AudioSource;
}

namespace vantrel::media {

class RecorderCore;

/// Taps `source` (see AudioSource::addTap) and commits each block it plays, its first sample
/// stamped with the clock's reading when the block is rendered: under a fixed step, the time of
/// the frame whose picture is captured after it, so a song started with the recording starts
/// with its first picture. Blocks played while the clock is paused are not committed:
/// the paused time is not part of the recording. With `mute` the source is silenced in the mix
/// while the input runs (it still plays into the recording) and gets its own mute setting back
/// on dispose; without it the source stays audible.
class AudioInput {
 public:
  /// Throws std::invalid_argument for an empty source or clock.
  AudioInput(MP4Recorder& recorder, std::shared_ptr<RecordingClock> clock, Ref<AudioSource> source, bool mute);
  ~AudioInput();
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  /// Stops committing; once it returns no block reaches the recorder. Further calls do nothing.
  void dispose();

 private:
  Ref<AudioSource> source_;
  int tap_ = 0;
  bool mute_ = false;
  bool wasMuted_ = false;
};

}  // namespace vantrel::media
