// [Audio][Output] real-time output through SDL's dummy driver and through the null device.
// No test needs sound hardware.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/audio/audio_system.h"

namespace vantrel::audio {
namespace {

ClipDataPtr constantClip(float v) {
  auto clip = std::make_shared<ClipData>();
  clip->frequency = 48000;
  clip->samples.assign(48000 * 2, v);
  return clip;
}

// Waits (bounded) until `frames` have been rendered; real-time output runs on the real clock.
bool waitRendered(const AudioSystem& system, std::int64_t frames) {
  for (int i = 0; i < 400; ++i) {
    if (system.renderedFrames() >= frames) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void expectRealtimeMixReachesTaps(AudioSystem& system) {
  Voice voice(system);
  voice.setClip(constantClip(0.25f));
  voice.setLoop(true);
  std::atomic<long long> tapped{0};
  std::atomic<bool> sawSignal{false};
  voice.addTap([&](std::span<const float> b, int, int) {
    tapped += static_cast<long long>(b.size() / 2);
    if (!b.empty() && b[0] == 0.25f) sawSignal = true;
  });
  voice.play();
  const std::int64_t start = system.renderedFrames();
  ASSERT_TRUE(waitRendered(system, start + 4800));
  EXPECT_TRUE(sawSignal.load());
  EXPECT_GT(tapped.load(), 0);
  // Fixed-step driving is switched off while a device pulls.
  EXPECT_EQ(system.advanceSeconds(1.0), 0);
  voice.stop();
}

TEST(AudioOutput, NullDevicePullsAtTheRealClock) {
  AudioSystem system(48000);
  EXPECT_EQ(system.output(), AudioSystem::Output::FixedStep);
  EXPECT_EQ(system.startRealtime(false), AudioSystem::Output::Null);
  EXPECT_EQ(system.outputName(), "null");
  expectRealtimeMixReachesTaps(system);
  EXPECT_FALSE(system.setOutputSampleRate(44100));  // not while running
  system.stopRealtime();
  EXPECT_EQ(system.output(), AudioSystem::Output::FixedStep);
  // Back in fixed step, frames render on demand again.
  const auto before = system.renderedFrames();
  EXPECT_EQ(system.advanceSeconds(0.1), 4800);
  EXPECT_EQ(system.renderedFrames(), before + 4800);
}

TEST(AudioOutput, SdlDummyDriverPullsTheMix) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_NE(deviceOpener(), nullptr) << "the desktop layer installs its SDL device when linked in";
  AudioSystem system(44100);
  const auto out = system.startRealtime(true);
  // Where even SDL's dummy driver cannot open, the null device takes over: same behaviour.
  EXPECT_NE(out, AudioSystem::Output::FixedStep);
  if (out == AudioSystem::Output::Device) {
    EXPECT_EQ(system.outputName(), "sdl:dummy");
  }
  expectRealtimeMixReachesTaps(system);
  system.shutdown();
  EXPECT_EQ(system.output(), AudioSystem::Output::FixedStep);
}

TEST(AudioOutput, APausedOutputPlaysSilenceAndKeepsEverySourceWhereItWas) {
  AudioSystem system(48000);
  ASSERT_EQ(system.startRealtime(false), AudioSystem::Output::Null);
  Voice voice(system);
  voice.setClip(constantClip(0.25f));
  voice.setLoop(true);
  voice.play();
  ASSERT_TRUE(waitRendered(system, system.renderedFrames() + 2400));
  system.setOutputPaused(true);
  EXPECT_TRUE(system.outputPaused());
  // A block already being mixed when the pause came finishes; after it nothing moves.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const std::int64_t rendered = system.renderedFrames();
  const double position = voice.timeSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(system.renderedFrames(), rendered);
  EXPECT_EQ(voice.timeSeconds(), position);
  system.setOutputPaused(false);
  EXPECT_TRUE(waitRendered(system, rendered + 2400)) << "the mix goes on after the pause";
  EXPECT_NE(voice.timeSeconds(), position);
  voice.stop();
  system.stopRealtime();
}

TEST(AudioOutput, StartingTwiceKeepsTheRunningOutput) {
  AudioSystem system(48000);
  EXPECT_EQ(system.startRealtime(false), AudioSystem::Output::Null);
  EXPECT_EQ(system.startRealtime(true), AudioSystem::Output::Null);
  system.stopRealtime();
  system.stopRealtime();
}

}  // namespace
}  // namespace vantrel::audio
