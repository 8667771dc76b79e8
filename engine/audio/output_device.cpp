/*
 * Provides an output device that only keeps time, and a process-wide slot for the function that
 * opens a real one. The null device's thread compares the clock with the frames pulled so far,
 * renders the difference and sleeps briefly, until the destructor stops it.
 */
#include "engine/audio/output_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::audio {
namespace {


class NullDevice final : public OutputDevice {
 public:
  NullDevice(int sampleRate, int channels, RenderCallback render, int blockFrames)
      : render_(std::move(render)), rate_(sampleRate), channels_(channels),
        block_(std::max(1, blockFrames)), buffer_(static_cast<size_t>(block_) * channels) {
    // Started last, because run() uses the other members at once.
    thread_ = std::thread([this] { run(); });
  }
  ~NullDevice() override {
    {
      // Setting stop_ under the mutex keeps the wake-up from slipping in between the thread's
      // check and its wait.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  std::string name() const override { return "null"; }

 private:
  void run() {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    long long pulled = 0;
    std::unique_lock lock(mutex_);
    while (!stop_) {
      const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
      // Counted from the start rather than per wake-up, so rounding and late wake-ups do not add
      // up.
      const long long due = static_cast<long long>(elapsed * rate_);
      lock.unlock();
      // Runs unlocked so that a slow render does not hold up the destructor's lock. A backlog of
      // 2,500 frames with blocks of 1,024 is pulled as 1,024, 1,024 and 452; stop_ is looked at
      // again only after that.
      while (pulled < due) {
        const int n = static_cast<int>(std::min<long long>(block_, due - pulled));
        render_(buffer_.data(), n);
        pulled += n;
      }
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stop_; });
    }
  }

  RenderCallback render_;
  int rate_;
  int channels_;
  int block_;
  std::vector<float> buffer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

namespace {
std::atomic<DeviceOpener> opener{nullptr};
}  // namespace

void setDeviceOpener(DeviceOpener open) { opener.store(open); }
DeviceOpener deviceOpener() { return opener.load(); }

std::unique_ptr<OutputDevice> openNullDevice(int sampleRate, int channels, RenderCallback render,
                                             int blockFrames) {
  return std::make_unique<NullDevice>(sampleRate, channels, std::move(render), blockFrames);
}

}  // namespace vantrel::audio
