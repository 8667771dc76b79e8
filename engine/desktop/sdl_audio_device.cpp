/*
 * Plays the engine's mix through SDL2. A static initializer registers openSdlDevice as the device
 * opener; each successful call returns a running device whose SDL callback pulls samples from the
 * render function on SDL's audio thread until the device is destroyed.
 */
#include "engine/desktop/sdl_audio_device.h"

#include <SDL.h>

namespace vantrel::audio {
namespace {

class SdlDevice final : public OutputDevice {
 public:
  SdlDevice(RenderCallback render, int channels) : render_(std::move(render)), channels_(channels) {}
  // The device closes before the members go, because the callback reaches render_ and channels_
  // through this. Both checks let a half-opened object be destroyed.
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
    // SDL opens devices paused; the callback starts only here, once name_ is set.
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  std::string name() const override { return name_; }

 private:
  static void callback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<SdlDevice*>(userdata);
    // SDL gives the length in bytes: with two channels, 8192 / (4 * 2) = 1024 frames.
    const int frames = len / static_cast<int>(sizeof(float) * self->channels_);
    self->render_(reinterpret_cast<float*>(stream), frames);
  }

  RenderCallback render_;
  int channels_;
  SDL_AudioDeviceID device_ = 0;
  bool initialised_ = false;
  std::string name_;
};

}  // namespace

std::unique_ptr<OutputDevice> openSdlDevice(int sampleRate, int channels, RenderCallback render, std::string& error) {
  auto device = std::make_unique<SdlDevice>(std::move(render), channels);
  // The destructor undoes whatever open() had started; error already holds SDL's message.
  if (!device->open(sampleRate, error)) return nullptr;
  return device;
}

namespace {
[[maybe_unused]] const bool kInstalled = (setDeviceOpener(&openSdlDevice), true);
}  // namespace

}  // namespace vantrel::audio
