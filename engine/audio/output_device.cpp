#include "engine/audio/output_device.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::audio {
namespace {

class SdlDevice final : public OutputDevice {
 public:
  SdlDevice(RenderCallback render, int channels) : render_(std::move(render)), channels_(channels) {}
  ~SdlDevice() override {
    if (device_) SDL_CloseAudioDevice(device_);  // waits for a running callback
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool open(int sampleRate, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = std::string("SDL audio: ") + SDL_GetError();
      return false;
    }
    initialised_ = true;
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(channels_);
    want.samples = 1024;
    want.callback = &SdlDevice::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to the hardware's format, so the mix keeps our rate.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      error = std::string("SDL audio: ") + SDL_GetError();
      return false;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    name_ = std::string("sdl:") + (driver ? driver : "?");
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  std::string name() const override { return name_; }

 private:
  static void callback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<SdlDevice*>(userdata);
    const int frames = len / static_cast<int>(sizeof(float) * self->channels_);
    self->render_(reinterpret_cast<float*>(stream), frames);
  }

  RenderCallback render_;
  int channels_;
  SDL_AudioDeviceID device_ = 0;
  bool initialised_ = false;
  std::string name_;
};

class NullDevice final : public OutputDevice {
 public:
  NullDevice(int sampleRate, int channels, RenderCallback render, int blockFrames)
      : render_(std::move(render)), rate_(sampleRate), channels_(channels),
        block_(std::max(1, blockFrames)), buffer_(static_cast<size_t>(block_) * channels) {
    thread_ = std::thread([this] { run(); });
  }
  ~NullDevice() override {
    {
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
      const long long due = static_cast<long long>(elapsed * rate_);
      lock.unlock();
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

std::unique_ptr<OutputDevice> openSdlDevice(int sampleRate, int channels, RenderCallback render,
                                            std::string& error) {
  auto device = std::make_unique<SdlDevice>(std::move(render), channels);
  if (!device->open(sampleRate, error)) return nullptr;
  return device;
}

std::unique_ptr<OutputDevice> openNullDevice(int sampleRate, int channels, RenderCallback render,
                                             int blockFrames) {
  return std::make_unique<NullDevice>(sampleRate, channels, std::move(render), blockFrames);
}

}  // namespace vantrel::audio
