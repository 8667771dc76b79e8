#pragma once
// Band spectrum of a block of samples: window, real FFT (libavutil's av_tx), 128 band magnitudes.

#include <array>
#include <span>
#include <vector>

extern "C" {
#include <libavutil/tx.h>
}

namespace vantrel::audio {

// Windows applied before the transform (names as in the usual engine API).
enum class FFTWindow { Rectangular, Hamming, Hanning, Blackman };

// How the transform's bins are gathered into the 128 bands when the window is longer than 256
// samples (with 256 samples each band is one bin and both ways agree).
enum class BandSum {
  // The band's energy: sqrt of the sum of its bins' squared magnitudes, scaled so that a sine of
  // amplitude A anywhere inside a band (its main lobe not cut by the band's edge) reads A / 2,
  // whatever its exact frequency. A constant A reads about 0.93 A in band 0 with a Hamming window
  // (half of the window's leakage lobe lies at negative frequencies).
  Energy,
  // The band's largest bin, normalised by the window's sum: a constant A reads A in band 0, a
  // sine of amplitude A at a bin centre reads A / 2, one between two bins a little less.
  Peak,
};

// Computes the 128-band spectrum of the last `windowSamples` samples: band k covers the k-th of
// 128 equal frequency bands from 0 Hz to half the sample rate, so at 48 kHz every band is
// 187.5 Hz wide whatever the window length. A longer window resolves each band's energy instead
// of the instantaneous waveform: with 256 samples (5.3 ms at 48 kHz) band 0 is one DFT bin and
// follows the phase of a bass tone; with 2048 (43 ms) it is eight bins and follows the energy
// below 187.5 Hz, so a kick drum gives one rise and one fall.
//
// The windows are periodic (the period is the block), which makes a bin-centre sine exact for
// the Hamming and Hann windows. All memory is allocated at construction: compute() allocates
// nothing. One analyser per thread at a time.
class SpectrumAnalyzer {
 public:
  static constexpr int kBins = 128;
  // The window the engine's sources analyse (see docs/beats.md for how it was chosen).
  static constexpr int kDefaultWindow = 2048;
  static constexpr int kMinWindow = 256;
  static constexpr int kMaxWindow = 8192;

  // `windowSamples` is a power of two from 256 to 8192; anything else is taken as the default.
  explicit SpectrumAnalyzer(int windowSamples = kDefaultWindow, BandSum sum = BandSum::Energy);
  ~SpectrumAnalyzer();
  SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
  SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

  int windowSamples() const { return n_; }
  BandSum bandSum() const { return sum_; }

  // The block to transform, oldest sample first; fill it, then call compute().
  std::span<float> input() { return in_; }
  // Writes min(out.size(), 128) bands to out and zeroes any entries beyond 128.
  void compute(FFTWindow window, std::span<float> out);

 private:
  struct Window {
    std::vector<float> w;
    float inverseSum = 1;     // 1 / sum of w: the Peak normalisation
    float inverseEnergy = 1;  // 1 / sqrt(n * sum of w^2): the Energy normalisation
  };
  const Window& window(FFTWindow kind) const;

  int n_;
  BandSum sum_;
  AVTXContext* tx_ = nullptr;
  av_tx_fn fn_ = nullptr;
  std::vector<float> in_;
  std::vector<float> windowed_;
  std::vector<AVComplexFloat> out_;
  std::array<Window, 4> windows_;
};

}  // namespace vantrel::audio
