#pragma once
// The output format of the audio engine and the unit conversions every audio file shares.

#include <cmath>

namespace vantrel::audio {

// Channel layout of the output. The engine mixes in stereo; the value is the channel count.
enum class SpeakerMode { Mono = 1, Stereo = 2 };

inline constexpr int kOutputChannels = 2;
inline constexpr int kDefaultSampleRate = 48000;

// True for the two output rates the engine supports (44.1 kHz and 48 kHz).
constexpr bool isSupportedSampleRate(int hz) { return hz == 44100 || hz == 48000; }

// The floor of the mixer's volume range: at or below it a gain is exactly zero, so a parameter
// set to -80 dB silences its group completely instead of leaving 1e-4 of the signal.
inline constexpr float kSilentDb = -80.0f;
// The ceiling of a group's volume, as on the usual mixer faders.
inline constexpr float kMaxDb = 20.0f;

// Linear gain of a level in dB: 0 dB is 1, -80 dB and below are 0, values above +20 dB clamp.
inline float dbToGain(float db) {
  if (!(db > kSilentDb)) return 0.0f;  // also catches NaN
  if (db > kMaxDb) db = kMaxDb;
  return std::pow(10.0f, db / 20.0f);
}

}  // namespace vantrel::audio
