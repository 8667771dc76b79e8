/*
 * Wraps decoded samples as an engine asset. Create checks the caller's samples, moves them into
 * shared ClipData and passes that to the constructor, which checks nothing itself and accepts null
 * data.
 */
#include "engine/audio/audio_clip.h"

#include <limits>
#include <stdexcept>

#include "engine/core/reflect.h"

namespace vantrel {

VANTREL_REGISTER(AudioClip) {}

AudioClip::AudioClip(audio::ClipDataPtr data, std::string clipName) : data_(std::move(data)) {
  name = std::move(clipName);
}

Ref<AudioClip> AudioClip::Create(std::string name, std::vector<float> interleaved, int channels, int frequency) {
  if (channels < 1 || channels > 2) throw std::invalid_argument("AudioClip.Create: channels must be 1 or 2");
  if (frequency <= 0) throw std::invalid_argument("AudioClip.Create: frequency must be positive");
  // Needs the channel check above, which rules out a division by zero. Five samples in stereo
  // would leave half a frame and are refused.
  if (interleaved.size() % static_cast<size_t>(channels) != 0)
    throw std::invalid_argument("AudioClip.Create: sample count is not a multiple of the channel count");
  auto data = std::make_shared<audio::ClipData>();
  data->samples = std::move(interleaved);
  data->channels = channels;
  data->frequency = frequency;
  return makeObject<AudioClip>(std::move(data), std::move(name));
}

int AudioClip::samples() const {
  if (!data_) return 0;
  const auto frames = data_->frames();
  // Compared before the cast, so a clip with more frames than an int can hold reports the largest
  // int instead of a wrapped count.
  return frames > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(frames);
}

}  // namespace vantrel
