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

// Opens the platform's audio device (float samples, `channels` channels at `sampleRate`); returns
// null and sets `error` when none opens. The engine itself brings none: a program that plays
// sound links one (the desktop program's is an SDL2 device, engine/desktop), and a program
// without one plays through the null device.
using DeviceOpener = std::unique_ptr<OutputDevice> (*)(int sampleRate, int channels, RenderCallback render,
                                                       std::string& error);
// Process-wide; set from a static initialiser of the library that brings the device.
void setDeviceOpener(DeviceOpener open);
DeviceOpener deviceOpener();

// A device without hardware: a thread that pulls the samples that the real clock says are due,
// in blocks of at most `blockFrames`, and throws them away.
std::unique_ptr<OutputDevice> openNullDevice(int sampleRate, int channels, RenderCallback render,
                                             int blockFrames = 1024);

}  // namespace vantrel::audio
