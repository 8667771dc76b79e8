#pragma once
// Magnitude spectrum of a block of samples: window, real FFT (libavutil's av_tx), magnitudes.

#include <array>
#include <span>

extern "C" {
#include <libavutil/tx.h>
}

namespace vantrel::audio {

// Windows applied before the transform (names as in the usual engine API).
enum class FFTWindow { Rectangular, Hamming, Hanning, Blackman };

// Computes the 128-bin spectrum of 256 samples. Bin k is the linear magnitude of the DFT's k-th
// coefficient divided by the window's sum, so a constant of amplitude A reads A in bin 0 and a
// sine of amplitude A at the centre of bin k (frequency k * rate / 256) reads A / 2 in bin k.
// The windows are periodic (the period is the block), which makes a bin-centre sine exact for
// the Hamming and Hann windows. All memory is allocated at construction: compute() allocates
// nothing. One analyser per thread at a time.
class SpectrumAnalyzer {
 public:
  static constexpr int kBlockSize = 256;
  static constexpr int kBins = kBlockSize / 2;

  SpectrumAnalyzer();
  ~SpectrumAnalyzer();
  SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
  SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

  // The block to transform, oldest sample first; fill it, then call compute().
  std::span<float, kBlockSize> input() { return in_; }
  // Writes min(out.size(), 128) bins to out and zeroes any entries beyond 128.
  void compute(FFTWindow window, std::span<float> out);

 private:
  AVTXContext* tx_ = nullptr;
  av_tx_fn fn_ = nullptr;
  alignas(64) std::array<float, kBlockSize> in_{};
  alignas(64) std::array<float, kBlockSize> windowed_{};
  alignas(64) std::array<AVComplexFloat, kBins + 1> out_{};
};

}  // namespace vantrel::audio
