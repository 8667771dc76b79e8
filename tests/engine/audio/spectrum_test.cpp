// [Audio][Spectrum] normalisation, window leakage, band energy of the long window, the source's
// last 2048 samples, no allocation.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include "engine/audio/audio_system.h"
#include "engine/audio/spectrum.h"

// Counts global allocations so that a test can check a call allocates nothing. ThreadSanitizer's
// runtime defines the global operator new itself, so its build does not count.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef VANTREL_COUNTS_ALLOCATIONS
#define VANTREL_COUNTS_ALLOCATIONS 1
#endif
namespace {
std::atomic<long> gAllocations{0};
}
#if VANTREL_COUNTS_ALLOCATIONS
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace vantrel::audio {
namespace {

// The single-bin tests use the short window with peak bands, where each band is one DFT bin.
constexpr int N = 256;
constexpr int kBins = SpectrumAnalyzer::kBins;

std::vector<float> analyse(const std::function<float(int)>& signal, FFTWindow window, int n = N,
                           BandSum sum = BandSum::Peak) {
  SpectrumAnalyzer a(n, sum);
  for (int i = 0; i < n; ++i) a.input()[static_cast<size_t>(i)] = signal(i);
  std::vector<float> out(kBins);
  a.compute(window, out);
  return out;
}

// Reference: a direct double-precision DFT of the periodic Hamming-windowed block, normalised
// by the window's sum.
std::vector<double> referenceHamming(const std::function<float(int)>& signal) {
  std::vector<double> w(N), bins(kBins);
  double sum = 0;
  for (int i = 0; i < N; ++i) sum += w[i] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / N);
  for (int k = 0; k < kBins; ++k) {
    std::complex<double> acc = 0;
    for (int i = 0; i < N; ++i) acc += w[i] * signal(i) * std::polar(1.0, -2 * std::numbers::pi * k * i / N);
    bins[k] = std::abs(acc) / sum;
  }
  return bins;
}

// The periodic Hamming window's transform is 0.54 at bin 0 and -0.23 at bins +-1, zero elsewhere:
// that is the whole leakage of a bin-centred signal.
constexpr float kNeighbour = 0.23f / 0.54f;

TEST(AudioSpectrum, ConstantOfAmplitudeAReadsAInBinZero) {
  for (float a : {1.0f, 0.7f, 0.05f}) {
    SCOPED_TRACE(a);
    auto bins = analyse([=](int) { return a; }, FFTWindow::Hamming);
    EXPECT_NEAR(bins[0], a, 1e-5f);
    EXPECT_NEAR(bins[1], a * kNeighbour, 1e-5f);
    for (int k = 2; k < kBins; ++k) ASSERT_NEAR(bins[k], 0.0f, 1e-5f) << k;
    auto rect = analyse([=](int) { return a; }, FFTWindow::Rectangular);
    EXPECT_NEAR(rect[0], a, 1e-5f);
    EXPECT_NEAR(rect[1], 0.0f, 1e-5f);
  }
}

TEST(AudioSpectrum, BinCentreSineOfAmplitudeAReadsHalfAInItsBin) {
  const float a = 0.8f;
  for (int k : {2, 5, 17, 64, 100, 126}) {
    SCOPED_TRACE(k);
    auto bins = analyse([=](int i) { return a * static_cast<float>(std::sin(2 * std::numbers::pi * k * i / N + 0.3)); },
                        FFTWindow::Hamming);
    EXPECT_NEAR(bins[k], a / 2, 1e-4f);
    EXPECT_NEAR(bins[k - 1], a / 2 * kNeighbour, 1e-4f);
    EXPECT_NEAR(bins[k + 1], a / 2 * kNeighbour, 1e-4f);
    for (int j = 0; j < kBins; ++j) {
      if (std::abs(j - k) > 1) {
        ASSERT_NEAR(bins[j], 0.0f, 1e-4f) << j;
      }
    }
  }
}

TEST(AudioSpectrum, OffCentreSineShowsTheHammingLeakageShape) {
  const float a = 0.6f;
  const double at = 20.5;  // halfway between bins 20 and 21: the worst case
  auto signal = [=](int i) { return a * static_cast<float>(std::sin(2 * std::numbers::pi * at * i / N)); };
  auto bins = analyse(signal, FFTWindow::Hamming);
  auto ref = referenceHamming(signal);
  for (int k = 0; k < kBins; ++k) ASSERT_NEAR(bins[k], ref[k], 2e-5) << k;

  // The main lobe: the two nearest bins share the peak, below A/2 by the scalloping loss.
  EXPECT_NEAR(bins[20], bins[21], 1e-3f);
  EXPECT_LT(bins[20], a / 2);
  EXPECT_GT(bins[20], a / 2 * 0.75f);
  // Hamming's side lobes: more than 30 dB down next to the main lobe and more than 40 dB down
  // from six bins away, unlike a rectangular window, whose leakage ten bins away is still only
  // about 30 dB down.
  auto rect = analyse(signal, FFTWindow::Rectangular);
  for (int k = 0; k < kBins; ++k) {
    const double distance = std::abs(k - at);
    if (distance < 2.0) continue;  // the main lobe is four bins wide
    ASSERT_LT(bins[k], bins[20] * (distance < 6 ? 0.032f : 0.01f)) << k;
  }
  EXPECT_GT(rect[31], rect[20] * 0.02f);
  EXPECT_LT(bins[31], rect[31] * 0.2f);
}

TEST(AudioSpectrum, OutputLongerThan128IsZeroedShorterIsCut) {
  SpectrumAnalyzer an(N, BandSum::Peak);
  for (int i = 0; i < N; ++i) an.input()[static_cast<size_t>(i)] = 0.5f;
  std::vector<float> longer(200, 9.0f), shorter(4, 9.0f);
  an.compute(FFTWindow::Hamming, longer);
  EXPECT_NEAR(longer[0], 0.5f, 1e-5f);
  for (size_t k = kBins; k < longer.size(); ++k) ASSERT_EQ(longer[k], 0.0f);
  an.compute(FFTWindow::Hamming, shorter);
  EXPECT_NEAR(shorter[0], 0.5f, 1e-5f);
}

// The long window's bands hold their energy: a sine of amplitude A reads A / 2 in its band
// wherever it lies inside the band (not only at a bin centre), at every window length, and the
// bands stay the same 128 equal bands from 0 Hz to half the rate.
TEST(AudioSpectrum, EnergyBandsReadHalfTheAmplitudeOfASineAnywhereInTheBand) {
  const float a = 0.7f;
  struct Case {
    int n;
    double where;  // where the sine lies in the band: bin-centre cycles k * n / 256 plus this many bins
  };
  // The long windows: anywhere at least two bins (the main lobe's half width) from the band's
  // edges. The short window: each band is one bin, so only its centre reads A / 2 (times the
  // energy scale of the window's three-bin lobe).
  for (const Case c : {Case{256, 0}, Case{2048, 2.5}, Case{2048, 4}, Case{2048, 5.3}, Case{4096, 3.7}, Case{4096, 11.2}}) {
    for (int k : {1, 3, 40, 120}) {
      SCOPED_TRACE(testing::Message() << "window " << c.n << ", band " << k << " + " << c.where << " bins");
      const double cycles = k * c.n / 256.0 + c.where;  // periods per window
      auto bands = analyse([=](int i) { return a * static_cast<float>(std::sin(2 * std::numbers::pi * cycles * i / c.n + 0.4)); },
                           FFTWindow::Hamming, c.n, BandSum::Energy);
      const float expected = c.n == 256 ? a / 2 * std::sqrt(0.54f * 0.54f / (0.54f * 0.54f + 2 * 0.23f * 0.23f)) : a / 2;
      EXPECT_NEAR(bands[static_cast<size_t>(k)], expected, 0.005f * a);
      for (int j = 0; j < kBins; ++j)
        if (std::abs(j - k) > 1) ASSERT_LT(bands[static_cast<size_t>(j)], 0.01f * a) << j;
    }
  }
  // A constant: half of the window's leakage lobe lies below 0 Hz, so band 0 reads about 0.93 A.
  auto dc = analyse([](int) { return 0.5f; }, FFTWindow::Hamming, 2048, BandSum::Energy);
  EXPECT_NEAR(dc[0], 0.5f * 0.931f, 0.002f);
  for (int j = 1; j < kBins; ++j) ASSERT_NEAR(dc[static_cast<size_t>(j)], 0.0f, 1e-5f) << j;
  // Peak bands of the long window keep the short window's constant reading.
  EXPECT_NEAR(analyse([](int) { return 0.5f; }, FFTWindow::Hamming, 2048, BandSum::Peak)[0], 0.5f, 1e-5f);
}

TEST(AudioSpectrum, WindowLengthsOutsideTheRangeTakeTheDefault) {
  for (int n : {0, -256, 100, 300, 128, 16384}) {
    SpectrumAnalyzer a(n);
    EXPECT_EQ(a.windowSamples(), SpectrumAnalyzer::kDefaultWindow) << n;
  }
  EXPECT_EQ(SpectrumAnalyzer(512).windowSamples(), 512);
}

// The fault the long window mends: a steady bass tone read once per 60 Hz frame. Band 0 of a
// 256-sample window (5.3 ms, a quarter of a 50 Hz period) follows the waveform's phase and swings
// through any threshold many times a second; band 0 of the 2048-sample window (43 ms) holds the
// tone's energy and stays level.
TEST(AudioSpectrum, LowBandOfTheLongWindowFollowsEnergyNotPhase) {
  const int rate = 48000;
  auto swing = [&](int n, double hz) {
    SpectrumAnalyzer an(n, n == 256 ? BandSum::Peak : BandSum::Energy);
    std::vector<float> bands(kBins);
    float lo = 1e9f, hi = 0;
    for (int frame = 10; frame < 70; ++frame) {
      const std::int64_t end = static_cast<std::int64_t>(frame) * rate / 60;
      for (int i = 0; i < n; ++i)
        an.input()[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(end - n + i) / rate));
      an.compute(FFTWindow::Hamming, bands);
      lo = std::min(lo, bands[0]);
      hi = std::max(hi, bands[0]);
    }
    return std::pair{lo, hi};
  };
  for (double hz : {55.0, 85.0, 110.0, 130.0}) {
    SCOPED_TRACE(hz);
    const auto [lo, hi] = swing(2048, hz);
    EXPECT_NEAR(lo, 0.25f, 0.02f);
    EXPECT_NEAR(hi, 0.25f, 0.02f);
    const auto [shortLo, shortHi] = swing(256, hz);
    std::printf("  %5.1f Hz: band 0 of 2048 samples %.3f .. %.3f, of 256 samples %.3f .. %.3f\n", hz, lo, hi, shortLo, shortHi);
    EXPECT_GT(shortHi, 2 * shortLo) << "the short window swings with the phase";
  }
}

ClipDataPtr sineClip(double hz, float amplitude, int frames, int rate) {
  auto clip = std::make_shared<ClipData>();
  clip->frequency = rate;
  for (int i = 0; i < frames; ++i) {
    const float l = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
    clip->samples.push_back(l);
    clip->samples.push_back(0.1f);  // channel 1: a constant, to show which channel is read
  }
  return clip;
}

TEST(AudioSpectrum, SourceSpectrumIsOfTheLast2048SamplesItPlayedOnChannelZero) {
  constexpr int kWindow = SpectrumAnalyzer::kDefaultWindow;
  AudioSystem system(48000);
  Voice voice(system);
  std::vector<float> bins(kBins, 1.0f);
  voice.getSpectrumData(bins, 0, FFTWindow::Hamming);
  for (float b : bins) ASSERT_EQ(b, 0.0f);  // nothing played yet

  const int k = 8;
  voice.setClip(sineClip((k + 0.5) * 48000.0 / 256, 0.5f, 48000, 48000));  // the middle of band 8
  voice.setLoop(true);
  voice.play();
  system.advanceSeconds(1.0 / 15);
  voice.getSpectrumData(bins, 0, FFTWindow::Hamming);
  EXPECT_NEAR(bins[k], 0.25f, 1e-3f);
  EXPECT_NEAR(bins[0], 0.0f, 1e-3f);

  voice.getSpectrumData(bins, 1, FFTWindow::Hamming);
  EXPECT_NEAR(bins[0], 0.1f * 0.931f, 1e-3f);
  voice.getSpectrumData(bins, 2, FFTWindow::Hamming);
  for (float b : bins) ASSERT_EQ(b, 0.0f);

  // The history is exactly the last 2048 frames played, oldest first.
  std::vector<float> last(kWindow);
  voice.getOutputData(last, 0);
  const auto& clip = *voice.clip();
  const std::int64_t end = voice.timeSamples();
  for (int i = 0; i < kWindow; ++i) ASSERT_EQ(last[static_cast<size_t>(i)], clip.samples[static_cast<size_t>((end - kWindow + i) * 2)]) << i;

  // Volume is part of what the source plays; the mixer's gain and mute are not.
  voice.setVolume(0.5f);
  voice.setMute(true);
  system.advanceSeconds(1.0 / 15);
  voice.getSpectrumData(bins, 0, FFTWindow::Hamming);
  EXPECT_NEAR(bins[k], 0.125f, 1e-3f);

  // Paused: the last spectrum stays. Stopped: it is cleared.
  voice.pause();
  system.advanceSeconds(1.0 / 15);
  voice.getSpectrumData(bins, 0, FFTWindow::Hamming);
  EXPECT_NEAR(bins[k], 0.125f, 1e-3f);
  voice.stop();
  voice.getSpectrumData(bins, 0, FFTWindow::Hamming);
  EXPECT_EQ(bins[k], 0.0f);
}

TEST(AudioSpectrum, GetSpectrumDataAllocatesNothing) {
  if (!VANTREL_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted in this build";
  AudioSystem system(48000);
  Voice voice(system);
  voice.setClip(sineClip(1000, 0.5f, 48000, 48000));
  voice.play();
  system.advanceSeconds(1.0 / 30);
  std::vector<float> bins(kBins);
  voice.getSpectrumData(bins, 0, FFTWindow::Hamming);  // warm-up (window tables)
  const long before = gAllocations.load();
  for (int i = 0; i < 100; ++i) voice.getSpectrumData(bins, 0, FFTWindow::Hamming);
  EXPECT_EQ(gAllocations.load(), before);
  // The fixed-step render of an unchanged block size allocates nothing either.
  system.advanceSeconds(1.0 / 30);
  const long beforeRender = gAllocations.load();
  for (int i = 0; i < 30; ++i) system.advanceSeconds(1.0 / 30);
  EXPECT_EQ(gAllocations.load(), beforeRender);
}

}  // namespace
}  // namespace vantrel::audio
