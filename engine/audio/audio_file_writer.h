// Writing sound to an audio file with FFmpeg's encoders: generated songs, test sounds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vantrel::audio {

struct AudioFileSettings {
  /// FFmpeg encoder name ("aac", "libmp3lame", "flac", "pcm_s16le", ...).
  std::string encoder = "aac";
  /// FFmpeg muxer name ("ipod" for M4A); empty: chosen from the file name.
  std::string format;
  /// Asked-for rate; an encoder that cannot take it gets its first supported rate instead.
  int sampleRate = 48000;
  int channels = 2;
  /// Bits per second; 0: the encoder's default.
  int bitRate = 0;
};

/// The value of sample frame `frame` on `channel` at `rate` Hz, in -1..1.
using SampleFunction = std::function<float(std::int64_t frame, int channel, int rate)>;

/// Encodes `seconds` of sound into `path`. Returns an error text, or empty on success; a file
/// that could not be written completely is removed.
std::string writeAudioFile(const std::string& path, const AudioFileSettings& settings, double seconds,
                           const SampleFunction& sample);

}  // namespace vantrel::audio
