// [Audio][Spectrum] normalisation, window leakage, the source's last 256 samples, no allocation.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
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

constexpr int N = SpectrumAnalyzer::kBlockSize;
constexpr int kBins = SpectrumAnalyzer::kBins;

std::vector<float> analyse(const std::function<float(int)>& signal, FFTWindow window) {
  SpectrumAnalyzer a;
  for (int i = 0; i < N; ++i) a.input()[i] = signal(i);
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
  SpectrumAnalyzer an;
  for (int i = 0; i < N; ++i) an.input()[i] = 0.5f;
  std::vector<float> longer(200, 9.0f), shorter(4, 9.0f);
  an.compute(FFTWindow::Hamming, longer);
  EXPECT_NEAR(longer[0], 0.5f, 1e-5f);
  for (size_t k = kBins; k < longer.size(); ++k) ASSERT_EQ(longer[k], 0.0f);
  an.compute(FFTWindow::Hamming, shorter);
  EXPECT_NEAR(shorter[0], 0.5f, 1e-5f);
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

TEST(AudioSpectrum, SourceSpectrumIsOfTheLast256SamplesItPlayedOnChannelZero) {
  AudioSystem system(48000);
  Voice voice(system);
  std::vector<float> bins(kBins, 1.0f);
  voice.getSpectrumData(bins, 0, FFTWindow::Hamming);
  for (float b : bins) ASSERT_EQ(b, 0.0f);  // nothing played yet

  const int k = 8;
  voice.setClip(sineClip(k * 48000.0 / N, 0.5f, 48000, 48000));
  voice.setLoop(true);
  voice.play();
  system.advanceSeconds(1.0 / 30);
  voice.getSpectrumData(bins, 0, FFTWindow::Hamming);
  EXPECT_NEAR(bins[k], 0.25f, 1e-4f);
  EXPECT_NEAR(bins[0], 0.0f, 1e-4f);

  voice.getSpectrumData(bins, 1, FFTWindow::Hamming);
  EXPECT_NEAR(bins[0], 0.1f, 1e-5f);
  voice.getSpectrumData(bins, 2, FFTWindow::Hamming);
  for (float b : bins) ASSERT_EQ(b, 0.0f);

  // The history is exactly the last 256 frames played, oldest first.
  std::vector<float> last(N);
  voice.getOutputData(last, 0);
  const auto& clip = *voice.clip();
  const std::int64_t end = voice.timeSamples();
  for (int i = 0; i < N; ++i) ASSERT_EQ(last[i], clip.samples[(end - N + i) * 2]) << i;

  // Volume is part of what the source plays; the mixer's gain and mute are not.
  voice.setVolume(0.5f);
  voice.setMute(true);
  system.advanceSeconds(1.0 / 30);
  voice.getSpectrumData(bins, 0, FFTWindow::Hamming);
  EXPECT_NEAR(bins[k], 0.125f, 1e-4f);

  // Paused: the last spectrum stays. Stopped: it is cleared.
  voice.pause();
  system.advanceSeconds(1.0 / 30);
  voice.getSpectrumData(bins, 0, FFTWindow::Hamming);
  EXPECT_NEAR(bins[k], 0.125f, 1e-4f);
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
