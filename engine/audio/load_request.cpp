#include "engine/audio/load_request.h"

#include "engine/audio/loudness.h"
#include "engine/core/background.h"

#include <cstring>
#include <exception>

namespace vantrel::audio {

bool filePathOfUrl(const std::string& url, std::string& path) {
  const size_t n = std::strlen(kFileUrlPrefix);
  if (url.compare(0, n, kFileUrlPrefix) != 0) return false;
  path = url.substr(n);
  return true;
}

std::optional<double> songLoudness(const DecodeResult& decoded) noexcept {
  // Runs on the worker: nothing may leave it. A song that cannot be measured plays unnormalised.
  try {
    return decoded.clip ? measureLoudness(*decoded.clip) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

AudioLoadJob::AudioLoadJob(std::string url, int sampleRate) : url_(std::move(url)) {
  // The worker writes result_ before publishing done_ (release); readers check done_ (acquire)
  // before reading result_, so no lock is needed.
  BackgroundWork::begin();
  worker_ = std::thread([this, sampleRate] {
    std::string path;
    if (!filePathOfUrl(url_, path)) {
      result_.error = "unsupported URL (only file:// is read): " + url_;
    } else {
      result_ = decodeAudioFile(path, sampleRate, &cancel_);
      loudness_ = songLoudness(result_);
    }
    done_.store(true, std::memory_order_release);
    BackgroundWork::end();
  });
}

AudioLoadJob::~AudioLoadJob() {
  cancel_.store(true, std::memory_order_relaxed);
  if (worker_.joinable()) worker_.join();
}

void AudioLoadJob::wait() {
  if (worker_.joinable()) worker_.join();
}

std::optional<double> AudioLoadJob::loudnessLufs() const {
  return done() ? loudness_ : std::nullopt;
}

const DecodeResult& AudioLoadJob::result() const {
  static const DecodeResult kPending{};
  return done() ? result_ : kPending;
}

}  // namespace vantrel::audio
