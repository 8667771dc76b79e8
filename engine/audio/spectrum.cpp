#include "engine/audio/spectrum.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace vantrel::audio {
namespace {

struct WindowTable {
  std::array<float, SpectrumAnalyzer::kBlockSize> w{};
  float inverseSum = 1.0f;
};

// One table per window type, built once; the analyser only reads them.
const WindowTable& windowTable(FFTWindow kind) {
  static const auto tables = [] {
    std::array<WindowTable, 4> t;
    constexpr int n = SpectrumAnalyzer::kBlockSize;
    for (int k = 0; k < 4; ++k) {
      double sum = 0;
      for (int i = 0; i < n; ++i) {
        const double x = 2.0 * std::numbers::pi * i / n;
        double v = 1.0;
        switch (static_cast<FFTWindow>(k)) {
          case FFTWindow::Rectangular: v = 1.0; break;
          case FFTWindow::Hamming: v = 0.54 - 0.46 * std::cos(x); break;
          case FFTWindow::Hanning: v = 0.5 - 0.5 * std::cos(x); break;
          case FFTWindow::Blackman: v = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x); break;
        }
        t[k].w[i] = static_cast<float>(v);
        sum += v;
      }
      t[k].inverseSum = static_cast<float>(1.0 / sum);
    }
    return t;
  }();
  const int k = static_cast<int>(kind);
  return tables[(k >= 0 && k < 4) ? k : static_cast<int>(FFTWindow::Hamming)];
}

}  // namespace

SpectrumAnalyzer::SpectrumAnalyzer() {
  const float scale = 1.0f;
  if (av_tx_init(&tx_, &fn_, AV_TX_FLOAT_RDFT, 0, kBlockSize, &scale, 0) < 0 || !tx_) {
    throw std::bad_alloc();
  }
}

SpectrumAnalyzer::~SpectrumAnalyzer() { av_tx_uninit(&tx_); }

void SpectrumAnalyzer::compute(FFTWindow window, std::span<float> out) {
  const WindowTable& table = windowTable(window);
  for (int i = 0; i < kBlockSize; ++i) windowed_[i] = in_[i] * table.w[i];
  // The transform may use its input as scratch, hence the separate windowed copy.
  fn_(tx_, out_.data(), windowed_.data(), sizeof(float));
  const size_t bins = std::min<size_t>(out.size(), kBins);
  for (size_t k = 0; k < bins; ++k) {
    out[k] = std::hypot(out_[k].re, out_[k].im) * table.inverseSum;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(bins), out.end(), 0.0f);
}

}  // namespace vantrel::audio
