#pragma once
// Programme loudness of a song: EBU R128 integrated loudness (ITU-R BS.1770-4), in LUFS.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/audio/clip_data.h"

namespace vantrel::audio {

// Measures the integrated loudness of a stream fed in blocks of interleaved float samples:
// K-weighting (the BS.1770 shelf and high-pass, designed for the stream's rate), mean square per
// 400 ms gating block with 75 % overlap, the absolute gate at -70 LUFS and the relative gate
// 10 LU below the loudness of the blocks above the absolute gate.
//
// Every channel has weight 1 (BS.1770 gives the surround channels of a 5.1 mix 1.41; songs here
// are mono or stereo). Memory is fixed, whatever the length: gated blocks are kept as a
// histogram of 0.01 LU steps holding each step's sum of block powers, so the gates only lose
// the position of blocks inside the one step that a gate falls into.
class LoudnessMeter {
 public:
  // `sampleRate` in Hz (8000 and up), `channels` 1 to 8; out-of-range values throw
  // std::invalid_argument.
  LoudnessMeter(int sampleRate, int channels);

  // Adds whole frames of interleaved samples (a trailing partial frame is ignored). Samples that
  // are not finite count as silence.
  void add(std::span<const float> interleaved);

  // The integrated loudness of everything added so far, in LUFS; empty when no gating block
  // reached the absolute gate (silence, or less than 400 ms of sound).
  std::optional<double> integratedLufs() const;

  std::int64_t framesAdded() const { return frames_; }
  int sampleRate() const { return rate_; }
  int channels() const { return channels_; }

 private:
  struct Biquad {
    double b0, b1, b2, a1, a2;
  };
  struct State {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  static constexpr double kAbsoluteGate = -70.0;
  static constexpr double kStepLu = 0.01;
  static constexpr double kTopLufs = 10.0;  // a block above this (clipping square waves) is counted here

  void endQuarter();
  void addBlock(double power);

  int rate_;
  int channels_;
  Biquad shelf_{}, highPass_{};
  std::vector<State> shelfState_, highPassState_;
  int quarterFrames_ = 0;                 // frames in a 100 ms step (a quarter of a block)
  int inQuarter_ = 0;                     // frames added to the current step
  double quarterSum_ = 0;                 // weighted sum of squares of the current step
  std::array<double, 4> lastQuarters_{};  // the last four complete steps
  int quarters_ = 0;                      // complete steps so far
  std::int64_t frames_ = 0;
  std::vector<std::uint32_t> counts_;  // gated blocks per histogram step
  std::vector<double> powers_;         // sum of their powers per step
};

// The integrated loudness of a whole decoded clip (empty for an empty or silent one).
std::optional<double> measureLoudness(const ClipData& clip);

}  // namespace vantrel::audio
