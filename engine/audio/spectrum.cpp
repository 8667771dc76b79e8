/*
 * Turns a block of samples into 128 band levels. The constructor prepares four window tables with
 * their scale factors and one real transform. The caller then fills input() and calls compute(),
 * which windows a copy, transforms it and gathers neighbouring bins into bands.
 */
#include "engine/audio/spectrum.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace vantrel::audio {
namespace {

bool validWindow(int n) {
  return n >= SpectrumAnalyzer::kMinWindow && n <= SpectrumAnalyzer::kMaxWindow && n % 256 == 0;
}

}  // namespace

SpectrumAnalyzer::SpectrumAnalyzer(int windowSamples, BandSum sum)
    : n_(validWindow(windowSamples) ? windowSamples : kDefaultWindow), sum_(sum) {
  in_.assign(static_cast<size_t>(n_), 0.0f);
  windowed_.assign(static_cast<size_t>(n_), 0.0f);
  out_.assign(static_cast<size_t>(n_ / 2 + 1), AVComplexFloat{0, 0});
  for (int k = 0; k < 4; ++k) {
    Window& t = windows_[static_cast<size_t>(k)];
    t.w.resize(static_cast<size_t>(n_));
    double s = 0, s2 = 0;
    for (int i = 0; i < n_; ++i) {
      // Dividing by n_ rather than n_ - 1 makes the window periodic over the block.
      const double x = 2.0 * std::numbers::pi * i / n_;
      double v = 1.0;
      switch (static_cast<FFTWindow>(k)) {
        case FFTWindow::Rectangular: v = 1.0; break;
        case FFTWindow::Hamming: v = 0.54 - 0.46 * std::cos(x); break;
        case FFTWindow::Hanning: v = 0.5 - 0.5 * std::cos(x); break;
        case FFTWindow::Blackman: v = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x); break;
      }
      t.w[static_cast<size_t>(i)] = static_cast<float>(v);
      s += v;
      s2 += v * v;
    }
    t.inverseSum = static_cast<float>(1.0 / s);
    // A sine of amplitude A leaves about n * s2 * A^2 / 4 of squared magnitude in the positive
    // bins, so this factor brings the root to A / 2. For the rectangular window at 2048 samples s2
    // is 2048 and the factor is 1 / 2048.
    t.inverseEnergy = static_cast<float>(1.0 / std::sqrt(n_ * s2));
  }
  // The buffers are plain vectors, aligned for floats but not for every SIMD width.
  const float scale = 1.0f;
  if (av_tx_init(&tx_, &fn_, AV_TX_FLOAT_RDFT, 0, n_, &scale, AV_TX_UNALIGNED) < 0 || !tx_) throw std::bad_alloc();
}

SpectrumAnalyzer::~SpectrumAnalyzer() { av_tx_uninit(&tx_); }

const SpectrumAnalyzer::Window& SpectrumAnalyzer::window(FFTWindow kind) const {
  const int k = static_cast<int>(kind);
  // A value outside the enum falls back to Hamming instead of indexing past the tables.
  return windows_[static_cast<size_t>((k >= 0 && k < 4) ? k : static_cast<int>(FFTWindow::Hamming))];
}

// input() is left unchanged, so the same block can be computed again with another window.
void SpectrumAnalyzer::compute(FFTWindow kind, std::span<float> out) {
  const Window& table = window(kind);
  for (int i = 0; i < n_; ++i)
    windowed_[static_cast<size_t>(i)] = in_[static_cast<size_t>(i)] * table.w[static_cast<size_t>(i)];
  // The transform may use its input as scratch, hence the separate windowed copy.
  fn_(tx_, out_.data(), windowed_.data(), sizeof(float));
  // With 2048 samples this is 8: band 0 takes bins 0 to 7 and band 127 takes bins 1016 to 1023.
  // The last bin, 1024, at half the sample rate, belongs to no band.
  const int perBand = n_ / (2 * kBins);
  const size_t bands = std::min<size_t>(out.size(), kBins);
  for (size_t k = 0; k < bands; ++k) {
    const AVComplexFloat* bin = out_.data() + k * static_cast<size_t>(perBand);
    if (sum_ == BandSum::Energy) {
      double e = 0;
      for (int j = 0; j < perBand; ++j)
        e += static_cast<double>(bin[j].re) * bin[j].re + static_cast<double>(bin[j].im) * bin[j].im;
      out[k] = static_cast<float>(std::sqrt(e)) * table.inverseEnergy;
    } else {
      float peak = 0;
      for (int j = 0; j < perBand; ++j) peak = std::max(peak, std::hypot(bin[j].re, bin[j].im));
      out[k] = peak * table.inverseSum;
    }
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(bands), out.end(), 0.0f);
}

}  // namespace vantrel::audio
