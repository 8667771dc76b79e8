#pragma once
// Decoded PCM shared between a clip and the voices that play it, or, for a song too long to hold,
// the file the voices decode as they play.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::audio {

// A song file that voices decode while they play it (see ClipStream): float stereo at the clip's
// frequency. Its length is what the container states until a decode reaches the real end, which
// then replaces it.
struct StreamedFile {
  StreamedFile(std::string filePath, std::int64_t lengthFrames) : path(std::move(filePath)), frames(lengthFrames) {}
  const std::string path;
  std::atomic<std::int64_t> frames;
};

// Immutable once built: interleaved float samples, `channels` per frame, at `frequency` Hz; or,
// when `streamed` is set, no samples and the file they come from as the clip plays.
// Shared through std::shared_ptr<const ClipData> so that the mixing thread can keep playing a
// clip that the main thread has already let go of.
struct ClipData {
  std::vector<float> samples;  // interleaved, frames() * channels values; empty when streamed
  int channels = 2;
  int frequency = 0;
  std::shared_ptr<StreamedFile> streamed;

  // Length in sample frames (one frame holds one sample per channel).
  std::int64_t frames() const {
    if (streamed) return streamed->frames.load(std::memory_order_relaxed);
    return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0;
  }
  // Length in seconds; 0 for an empty clip.
  double seconds() const { return frequency > 0 ? static_cast<double>(frames()) / frequency : 0.0; }
};

using ClipDataPtr = std::shared_ptr<const ClipData>;

}  // namespace vantrel::audio
