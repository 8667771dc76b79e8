// [Audio][Loudness] EBU R128 integrated loudness: the reference tones, both gates, feeding in
// blocks, and what cannot be measured.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/audio/loudness.h"

namespace vantrel::audio {
namespace {

// A stereo 1 kHz sine of peak level `dbfs` on both channels for `seconds`, appended to `out`.
// K-weighting lifts 1 kHz by 0.691 dB, which the loudness formula's -0.691 takes back: such a
// tone reads its own level in LUFS.
void tone(std::vector<float>& out, double dbfs, double seconds, int rate, double hz = 1000) {
  const double a = std::pow(10.0, dbfs / 20.0);
  const auto n = static_cast<std::int64_t>(seconds * rate);
  const std::int64_t start = static_cast<std::int64_t>(out.size() / 2);
  for (std::int64_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(a * std::sin(2 * std::numbers::pi * hz * static_cast<double>(start + i) / rate));
    out.push_back(v);
    out.push_back(v);
  }
}

std::optional<double> measure(const std::vector<float>& s, int rate) {
  LoudnessMeter m(rate, 2);
  m.add(s);
  return m.integratedLufs();
}

struct Sequence {
  const char* what;
  std::vector<std::pair<double, double>> parts;  // (level in dBFS, seconds)
  double lufs;
};

// The sequences of the EBU's loudness conformance tests (Tech 3341, cases 1 to 5), at both
// output rates.
TEST(AudioLoudness, ReferenceTonesAndGatesReadTheirLoudness) {
  const Sequence cases[] = {
      {"one tone at -23", {{-23, 20}}, -23.0},
      {"one tone at -33", {{-33, 20}}, -33.0},
      {"-36, -23, -36: the quiet parts fall under the relative gate", {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0},
      {"-72, -36, -72: the silent parts fall under the absolute gate", {{-72, 10}, {-36, 60}, {-72, 10}}, -36.0},
      {"-26, -20, -26: all three count", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0},
  };
  for (int rate : {48000, 44100}) {
    for (const Sequence& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " at " << rate << " Hz");
      std::vector<float> s;
      for (auto [level, seconds] : c.parts) tone(s, level, seconds, rate);
      const auto l = measure(s, rate);
      ASSERT_TRUE(l);
      EXPECT_NEAR(*l, c.lufs, 0.1);
    }
  }
}

TEST(AudioLoudness, BlocksOfAnySizeGiveTheSameLoudnessAsTheWhole) {
  std::vector<float> s;
  tone(s, -18, 3.3, 48000, 97);
  tone(s, -30, 2.1, 48000, 3100);
  const auto whole = measure(s, 48000);
  LoudnessMeter m(48000, 2);
  const size_t frames[] = {1, 2, 3, 800, 1601, 4096, 17};  // blocks that split the 100 ms steps anywhere
  size_t at = 0;
  for (size_t i = 0; at < s.size(); ++i) {
    const size_t n = std::min(frames[i % std::size(frames)] * 2, s.size() - at);
    m.add(std::span<const float>(s).subspan(at, n));
    at += n;
  }
  ASSERT_TRUE(whole);
  ASSERT_TRUE(m.integratedLufs());
  EXPECT_NEAR(*m.integratedLufs(), *whole, 1e-9);
  EXPECT_EQ(m.framesAdded(), static_cast<std::int64_t>(s.size() / 2));
}

TEST(AudioLoudness, WhatCannotBeMeasuredIsEmptyAndBadSamplesAreSilence) {
  std::vector<float> silence(48000 * 2 * 5, 0.0f);
  EXPECT_FALSE(measure(silence, 48000)) << "silence";
  std::vector<float> shortTone;
  tone(shortTone, -10, 0.35, 48000);
  EXPECT_FALSE(measure(shortTone, 48000)) << "shorter than one 400 ms block";
  std::vector<float> belowGate;
  tone(belowGate, -75, 5, 48000);
  EXPECT_FALSE(measure(belowGate, 48000)) << "under the absolute gate";

  // Samples that are not numbers count as silence, and the rest is measured as before.
  std::vector<float> s;
  tone(s, -23, 10, 48000);
  const auto clean = measure(s, 48000);
  for (size_t i = 0; i < s.size(); i += 4801) s[i] = std::numeric_limits<float>::quiet_NaN();
  s[7] = std::numeric_limits<float>::infinity();
  const auto spoiled = measure(s, 48000);
  ASSERT_TRUE(clean && spoiled);
  EXPECT_NEAR(*spoiled, *clean, 0.05);

  EXPECT_THROW(LoudnessMeter(0, 2), std::invalid_argument);
  EXPECT_THROW(LoudnessMeter(48000, 0), std::invalid_argument);
  ClipData empty;
  EXPECT_FALSE(measureLoudness(empty));
}

TEST(AudioLoudness, AClipIsMeasuredWithItsChannels) {
  ClipData clip;
  clip.frequency = 44100;
  clip.channels = 1;
  const double a = std::pow(10.0, -20.0 / 20.0);
  for (int i = 0; i < 44100 * 5; ++i)
    clip.samples.push_back(static_cast<float>(a * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0)));
  const auto l = measureLoudness(clip);
  ASSERT_TRUE(l);
  EXPECT_NEAR(*l, -23.0, 0.1) << "one channel of a -20 dBFS tone carries half a stereo pair's power";
}

}  // namespace
}  // namespace vantrel::audio
