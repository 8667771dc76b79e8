#pragma once
// Decoded PCM shared between a clip and the voices that play it.

#include <cstdint>
#include <memory>
#include <vector>

namespace vantrel::audio {

// Immutable once built: interleaved float samples, `channels` per frame, at `frequency` Hz.
// Shared through std::shared_ptr<const ClipData> so that the mixing thread can keep playing a
// clip that the main thread has already let go of.
struct ClipData {
  std::vector<float> samples;  // interleaved, frames() * channels values
  int channels = 2;
  int frequency = 0;

  // Length in sample frames (one frame holds one sample per channel).
  std::int64_t frames() const {
    return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0;
  }
  // Length in seconds; 0 for an empty clip.
  double seconds() const { return frequency > 0 ? static_cast<double>(frames()) / frequency : 0.0; }
};

using ClipDataPtr = std::shared_ptr<const ClipData>;

}  // namespace vantrel::audio
