/*
 * Wraps a load job as a request that the main thread can poll. The constructor creates the job for
 * the audio system's output rate, and GetContent turns the finished result into a clip that it
 * keeps.
 */
#include "engine/audio/audio_clip_request.h"

#include <filesystem>
#include <stdexcept>

#include "engine/audio/audio_system.h"

namespace vantrel {

std::shared_ptr<AudioClipRequest> AudioClipRequest::GetAudioClip(std::string url) {
  return std::make_shared<AudioClipRequest>(std::move(url));
}

AudioClipRequest::AudioClipRequest(std::string url)
    : job_(std::make_unique<audio::AudioLoadJob>(std::move(url), audio::AudioSystem::instance().outputSampleRate())) {}

AudioClipRequest::~AudioClipRequest() = default;

std::string AudioClipRequest::error() const { return isDone() ? job_->result().error : std::string(); }

Ref<AudioClip> AudioClipRequest::GetContent() {
  // Returning the kept clip makes repeated calls yield the same object.
  if (content_.get()) return content_;
  if (!isDone()) throw std::runtime_error("the audio request is not done yet");
  const audio::DecodeResult& r = job_->result();
  // The clip decides success, not the error text, so a result that has both still yields its clip.
  if (!r.clip) throw std::runtime_error(r.error.empty() ? "no audio clip" : r.error);
  std::string path;
  audio::filePathOfUrl(url(), path);
  content_ = makeObject<AudioClip>(r.clip, std::filesystem::path(path).stem().string());
  content_->setLoudnessLufs(job_->loudnessLufs());
  return content_;
}

}  // namespace vantrel
