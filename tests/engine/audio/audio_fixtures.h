#pragma once
// Test and benchmark fixtures: audio files written with FFmpeg's own encoders and muxers, so no
// binary files are kept in the tree. Header-only so that bench/ can use it too.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "engine/audio/audio_file_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace vantrel::audio::fixtures {

// A signal: the value of `channel` at sample frame `frame` of a `rate` Hz stream.
using Signal = std::function<float(std::int64_t frame, int channel, int rate)>;

inline Signal sine(double hz, float amplitude) {
  return [=](std::int64_t frame, int, int rate) {
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame) / rate));
  };
}

struct SoundFixture {
  std::string encoder = "pcm_s16le";  // libavcodec encoder name
  int sampleRate = 44100;             // used when the encoder supports it, else its first rate
  int channels = 2;
  double seconds = 1.0;
  Signal signal = sine(440.0, 0.5);
  std::int64_t bitRate = 0;  // 0: the encoder's default
};

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes away (tests keep one in a function-local static).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline bool hasEncoder(const std::string& name) {
  return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

// Writes `sound` to `path` (container chosen from the extension). Returns an error text, or
// empty on success.
inline std::string writeFixture(const std::filesystem::path& path, const SoundFixture& sound) {
  AudioFileSettings settings;
  settings.encoder = sound.encoder;
  settings.sampleRate = sound.sampleRate;
  settings.channels = sound.channels;
  settings.bitRate = sound.bitRate;
  return writeAudioFile(path.string(), settings, sound.seconds, sound.signal);
}

}  // namespace vantrel::audio::fixtures
