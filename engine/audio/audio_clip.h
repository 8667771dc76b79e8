#pragma once
// AudioClip: decoded audio as an engine asset. Always two-dimensional (no 3D positioning).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/clip_data.h"
#include "engine/core/component.h"

namespace vantrel {

class AudioClip : public Object {
  VANTREL_OBJECT(AudioClip, Object)
 public:
  AudioClip() = default;
  explicit AudioClip(audio::ClipDataPtr data, std::string clipName = {});

  /// A clip over `interleaved` samples (`channels` per frame, 1 or 2) at `frequency` Hz.
  static Ref<AudioClip> Create(std::string name, std::vector<float> interleaved, int channels, int frequency);

  /// Length in sample frames (one frame holds a sample per channel).
  int samples() const;
  int channels() const { return data_ ? data_->channels : 0; }
  int frequency() const { return data_ ? data_->frequency : 0; }
  /// Length in seconds.
  float length() const { return data_ ? static_cast<float>(data_->seconds()) : 0.0f; }

  /// The clip's integrated loudness in LUFS (EBU R128) when it was measured: songs read through
  /// AudioClipRequest are measured as they load. Empty when unknown or silent.
  std::optional<double> loudnessLufs() const { return loudness_; }
  void setLoudnessLufs(std::optional<double> lufs) { loudness_ = lufs; }

  /// The samples, shared with the voices that play them; null for an empty clip.
  const audio::ClipDataPtr& data() const { return data_; }

 private:
  audio::ClipDataPtr data_;
  std::optional<double> loudness_;
};

}  // namespace vantrel
