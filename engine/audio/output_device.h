#pragma once
// Real-time output devices. A device pulls the mix through a render callback on its own thread,
// in blocks, at the pace of its clock, from open until it is destroyed.

#include <functional>
#include <memory>
#include <string>

namespace vantrel::audio {

// Fills `frames` frames of interleaved float samples. Called on the device's thread.
using RenderCallback = std::function<void(float* interleaved, int frames)>;

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;  // stops pulling before returning
  virtual std::string name() const = 0;
};

// An SDL2 audio device (float samples, `channels` channels at `sampleRate`; SDL converts when the
// hardware differs). Honours SDL_AUDIODRIVER (the "dummy" driver works without sound hardware).
// Returns null and sets `error` when no device can be opened.
std::unique_ptr<OutputDevice> openSdlDevice(int sampleRate, int channels, RenderCallback render,
                                            std::string& error);

// A device without hardware: a thread that pulls the samples that the real clock says are due,
// in blocks of at most `blockFrames`, and throws them away.
std::unique_ptr<OutputDevice> openNullDevice(int sampleRate, int channels, RenderCallback render,
                                             int blockFrames = 1024);

}  // namespace vantrel::audio
