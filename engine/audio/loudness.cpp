#include "engine/audio/loudness.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vantrel::audio {
namespace {

// Loudness of a mean square (BS.1770: -0.691 + 10 log10 of the weighted sum of the channels'
// mean squares).
double lufsOf(double power) { return -0.691 + 10.0 * std::log10(power); }

}  // namespace

LoudnessMeter::LoudnessMeter(int sampleRate, int channels) : rate_(sampleRate), channels_(channels) {
  if (sampleRate < 8000 || sampleRate > 768000) throw std::invalid_argument("LoudnessMeter: sample rate out of range");
  if (channels < 1 || channels > 8) throw std::invalid_argument("LoudnessMeter: channel count out of range");
  // The K-weighting filters of BS.1770 re-derived for this rate from their analogue prototypes
  // (at 48 kHz they give the coefficients printed in the recommendation).
  const double pi = std::numbers::pi;
  {
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(pi * f0 / rate_);
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    shelf_ = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
              2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  }
  {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(pi * f0 / rate_);
    const double a0 = 1.0 + k / q + k * k;
    highPass_ = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  }
  shelfState_.resize(static_cast<size_t>(channels_));
  highPassState_.resize(static_cast<size_t>(channels_));
  quarterFrames_ = static_cast<int>(std::lround(rate_ * 0.1));
  const size_t steps = static_cast<size_t>(std::lround((kTopLufs - kAbsoluteGate) / kStepLu)) + 1;
  counts_.assign(steps, 0);
  powers_.assign(steps, 0.0);
}

void LoudnessMeter::add(std::span<const float> interleaved) {
  const size_t frames = interleaved.size() / static_cast<size_t>(channels_);
  const float* s = interleaved.data();
  for (size_t f = 0; f < frames; ++f) {
    double sum = 0;
    for (int c = 0; c < channels_; ++c, ++s) {
      const double x = std::isfinite(*s) ? *s : 0.0;
      State& a = shelfState_[static_cast<size_t>(c)];
      const double y = shelf_.b0 * x + shelf_.b1 * a.x1 + shelf_.b2 * a.x2 - shelf_.a1 * a.y1 - shelf_.a2 * a.y2;
      a.x2 = a.x1, a.x1 = x, a.y2 = a.y1, a.y1 = y;
      State& b = highPassState_[static_cast<size_t>(c)];
      const double z =
          highPass_.b0 * y + highPass_.b1 * b.x1 + highPass_.b2 * b.x2 - highPass_.a1 * b.y1 - highPass_.a2 * b.y2;
      b.x2 = b.x1, b.x1 = y, b.y2 = b.y1, b.y1 = z;
      sum += z * z;
    }
    quarterSum_ += sum;
    if (++inQuarter_ == quarterFrames_) endQuarter();
  }
  frames_ += static_cast<std::int64_t>(frames);
}

void LoudnessMeter::endQuarter() {
  lastQuarters_[static_cast<size_t>(quarters_ % 4)] = quarterSum_;
  ++quarters_;
  quarterSum_ = 0;
  inQuarter_ = 0;
  // A gating block is the last four steps (400 ms), so blocks start every 100 ms.
  if (quarters_ >= 4) {
    const double sum = lastQuarters_[0] + lastQuarters_[1] + lastQuarters_[2] + lastQuarters_[3];
    addBlock(sum / (4.0 * quarterFrames_));
  }
}

void LoudnessMeter::addBlock(double power) {
  if (!(power > 0)) return;
  const double l = lufsOf(power);
  if (!(l > kAbsoluteGate)) return;
  const double at = std::min((l - kAbsoluteGate) / kStepLu, static_cast<double>(counts_.size() - 1));
  const size_t step = static_cast<size_t>(at);
  ++counts_[step];
  powers_[step] += power;
}

std::optional<double> LoudnessMeter::integratedLufs() const {
  double power = 0;
  std::uint64_t n = 0;
  for (size_t i = 0; i < counts_.size(); ++i) {
    n += counts_[i];
    power += powers_[i];
  }
  if (n == 0) return std::nullopt;
  const double relativeGate = lufsOf(power / static_cast<double>(n)) - 10.0;
  // Steps wholly above the relative gate count; the step the gate falls in counts when its lower
  // edge is at or above the gate's step edge (the error is below 0.01 LU).
  const double from = (relativeGate - kAbsoluteGate) / kStepLu;
  const size_t first = from <= 0 ? 0 : static_cast<size_t>(from);
  double gated = 0;
  std::uint64_t m = 0;
  for (size_t i = first; i < counts_.size(); ++i) {
    m += counts_[i];
    gated += powers_[i];
  }
  if (m == 0) return std::nullopt;
  return lufsOf(gated / static_cast<double>(m));
}

std::optional<double> measureLoudness(const ClipData& clip) {
  if (clip.frequency < 8000 || clip.channels < 1 || clip.channels > 8 || clip.samples.empty()) return std::nullopt;
  LoudnessMeter meter(clip.frequency, clip.channels);
  meter.add(clip.samples);
  return meter.integratedLufs();
}

}  // namespace vantrel::audio
