#pragma once
// AudioClipRequest: the engine's URL loader for audio. Reads a local file named by a "file://" URL
// on a worker thread (a short file decoded whole, a long song opened to stream as it plays; see
// AudioLoadJob); the main thread polls isDone once per frame (or waits for it in a routine, since
// it is an AsyncOperation) and then takes the clip.

#include <memory>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/audio/load_request.h"
#include "engine/core/routine.h"

namespace vantrel {

class AudioClipRequest : public AsyncOperation {
 public:
  /// Starts reading `url`: "file://" followed by a path, used unchanged and unescaped. The clip
  /// is decoded to the output format (float stereo at AudioSettings::outputSampleRate()).
  static std::shared_ptr<AudioClipRequest> GetAudioClip(std::string url);

  explicit AudioClipRequest(std::string url);
  ~AudioClipRequest() override;  // a load still running is cancelled

  const std::string& url() const { return job_->url(); }
  bool isDone() const override { return job_->done(); }
  /// Empty while running and after success; otherwise why the load failed (missing, unreadable
  /// or non-audio file, or a URL that is not file://).
  std::string error() const;
  /// The decoded clip, always the same object for one request. A file that broke off part-way
  /// gives the part that decoded. Throws std::runtime_error (with error() as its message) when
  /// the load failed, and when it is not done yet.
  Ref<AudioClip> GetContent();

 private:
  std::unique_ptr<audio::AudioLoadJob> job_;
  Ref<AudioClip> content_;
};

}  // namespace vantrel
