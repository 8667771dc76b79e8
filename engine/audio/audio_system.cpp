/*
 * Mixes the registered voices into stereo blocks, driven either by the frame loop or by a device's
 * pull. Both paths end in renderLocked, which runs under mutex_ and counts the frames.
 * outputMutex_ guards the choice of driver; where both locks are held, it is taken first. The
 * fixed-step clock restarts from the rendered count whenever the rate changes or a real-time
 * output stops.
 */
#include "engine/audio/audio_system.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vantrel::audio {

AudioSystem::AudioSystem(int sampleRate)
    : rate_(isSupportedSampleRate(sampleRate) ? sampleRate : kDefaultSampleRate) {}

AudioSystem::~AudioSystem() { stopRealtime(); }

AudioSystem& AudioSystem::instance() {
  // Deliberately never destroyed: components holding voices may be released during static
  // destruction, after a function-local static would already be gone.
  static AudioSystem* const system = new AudioSystem();
  return *system;
}

bool AudioSystem::setOutputSampleRate(int hz) {
  if (!isSupportedSampleRate(hz)) return false;
  std::lock_guard outLock(outputMutex_);
  if (output_ != Output::FixedStep) return false;
  std::lock_guard lock(mutex_);
  rate_ = hz;
  fixedSeconds_ = 0.0;
  // Without the restart, old seconds would be counted at the new rate: 10 s done at 48000 is
  // 480000 frames but only 441000 at 44100, so nothing would be due until the clock caught up.
  fixedBase_ = fixedDone_ = rendered_;
  return true;
}

std::int64_t AudioSystem::advanceSeconds(double seconds) {
  {
    std::lock_guard outLock(outputMutex_);
    if (output_ != Output::FixedStep) return 0;
  }
  std::int64_t due = 0;
  {
    std::lock_guard lock(mutex_);
    if (seconds > 0) fixedSeconds_ += seconds;
    // Rounds the running total, not each step: at 144 steps a second and 48 kHz the targets are
    // 333, 667 and 1000, so 333, 334 and 333 frames are rendered.
    const std::int64_t target = fixedBase_ + std::llround(fixedSeconds_ * rate_);
    due = target - fixedDone_;
    if (due <= 0) return 0;
    fixedDone_ = target;
  }
  // Called after the lock is released, because renderFrames takes mutex_ itself.
  renderFrames(static_cast<int>(due));
  return due;
}

// Frames asked for directly don't move fixedDone_, so they come on top of what advanceSeconds
// renders later.
void AudioSystem::renderFrames(int frames) {
  if (frames <= 0) return;
  {
    std::lock_guard outLock(outputMutex_);
    if (output_ != Output::FixedStep) return;
  }
  std::lock_guard lock(mutex_);
  fixedOut_.resize(std::max(fixedOut_.size(), static_cast<size_t>(frames) * kOutputChannels));
  renderLocked(fixedOut_.data(), frames, true);
}

std::int64_t AudioSystem::renderedFrames() const {
  std::lock_guard lock(mutex_);
  return rendered_;
}

void AudioSystem::render(float* out, int frames) {
  if (frames <= 0) return;
  // Only mutex_ is taken here: stopRealtime holds outputMutex_ while it joins the device's thread,
  // so waiting for that lock in a pull would deadlock.
  std::lock_guard lock(mutex_);
  renderLocked(out, frames, false);
}

void AudioSystem::renderLocked(float* out, int frames, bool wait) {
  const size_t n = static_cast<size_t>(frames) * kOutputChannels;
  if (block_.size() < n) block_.resize(n);  // grows once to the largest block, then stays
  std::fill(out, out + n, 0.0f);
  for (Voice* v : voices_) v->renderLocked(block_.data(), out, frames, rate_, wait);
  if (!outputTaps_.empty()) {
    const std::span<const float> mix(out, n);
    // Taps run with mutex_ held, so they must not call methods that lock it, such as
    // removeOutputTap or renderedFrames.
    for (auto& [id, tap] : outputTaps_) tap(mix, kOutputChannels, rate_);
  }
  rendered_ += frames;
}

int AudioSystem::addOutputTap(AudioTap tap) {
  std::lock_guard lock(mutex_);
  const int id = nextTapId_++;
  outputTaps_.emplace_back(id, std::move(tap));
  return id;
}

void AudioSystem::removeOutputTap(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(outputTaps_, [id](const auto& t) { return t.first == id; });
}

AudioSystem::Output AudioSystem::startRealtime(bool tryDevice) {
  std::lock_guard outLock(outputMutex_);
  if (output_ != Output::FixedStep) return output_;
  auto pull = [this](float* out, int frames) {
    // Paused, the device plays silence and the mix stands still: sources keep their positions.
    if (outputPaused_.load(std::memory_order_relaxed)) {
      std::fill(out, out + static_cast<size_t>(frames) * kOutputChannels, 0.0f);
      return;
    }
    render(out, frames);
  };
  if (DeviceOpener open = deviceOpener(); tryDevice && open) {
    std::string error;
    device_ = open(rate_, kOutputChannels, pull, error);
    if (device_) return output_ = Output::Device;
  }
  // Reached when no device was wanted, no opener is set or opening failed.
  device_ = openNullDevice(rate_, kOutputChannels, pull);
  return output_ = Output::Null;
}

void AudioSystem::stopRealtime() {
  std::lock_guard outLock(outputMutex_);
  if (output_ == Output::FixedStep) return;
  // Done before mutex_ is taken, since the device's thread may be waiting for it inside render.
  device_.reset();  // joins the device's thread; no render runs after this
  output_ = Output::FixedStep;
  std::lock_guard lock(mutex_);
  fixedSeconds_ = 0.0;
  fixedBase_ = fixedDone_ = rendered_;
}

AudioSystem::Output AudioSystem::output() const {
  std::lock_guard outLock(outputMutex_);
  return output_;
}

std::string AudioSystem::outputName() const {
  std::lock_guard outLock(outputMutex_);
  return device_ ? device_->name() : "fixed-step";
}

void AudioSystem::registerVoice(Voice* v) {
  std::lock_guard lock(mutex_);
  voices_.push_back(v);
}

void AudioSystem::unregisterVoice(Voice* v) {
  // Waits for a running block to finish, so the voice is no longer in use by the mix on return.
  std::lock_guard lock(mutex_);
  std::erase(voices_, v);
}

}  // namespace vantrel::audio
