// The desktop program's audio output: an SDL2 device, opened for real-time playback in place of
// the null device (it installs itself as the audio system's device opener when linked in).
#pragma once

#include <memory>
#include <string>

#include "engine/audio/output_device.h"

namespace vantrel::audio {

/// An SDL2 audio device (float samples, `channels` channels at `sampleRate`; SDL converts when the
/// hardware differs). Honours SDL_AUDIODRIVER (the "dummy" driver works without sound hardware).
/// Returns null and sets `error` when no device can be opened.
std::unique_ptr<OutputDevice> openSdlDevice(int sampleRate, int channels, RenderCallback render, std::string& error);

}  // namespace vantrel::audio
