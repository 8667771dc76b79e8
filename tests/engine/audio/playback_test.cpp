// [Audio][Voice][Mixer][FixedStep] source playback, seeking, looping, mixer gains and taps under
// a fixed step.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/audio/audio_system.h"

namespace vantrel::audio {
namespace {

// A clip whose left channel holds the frame index (+1, so that silence is distinguishable) and
// whose right channel holds its negative: every output sample says which clip frame it came from.
ClipDataPtr rampClip(std::int64_t frames, int rate = 48000) {
  auto clip = std::make_shared<ClipData>();
  clip->frequency = rate;
  clip->channels = 2;
  clip->samples.resize(static_cast<size_t>(frames) * 2);
  for (std::int64_t f = 0; f < frames; ++f) {
    clip->samples[f * 2] = static_cast<float>(f + 1);
    clip->samples[f * 2 + 1] = -static_cast<float>(f + 1);
  }
  return clip;
}

ClipDataPtr constantClip(std::int64_t frames, float value, int rate = 48000) {
  auto clip = std::make_shared<ClipData>();
  clip->frequency = rate;
  clip->samples.assign(static_cast<size_t>(frames) * 2, value);
  return clip;
}

// Captures every block of the whole mix, one entry per render call.
struct MixCapture {
  std::vector<std::vector<float>> blocks;
  int id = 0;
  AudioSystem* system = nullptr;
  explicit MixCapture(AudioSystem& s) : system(&s) {
    id = s.addOutputTap([this](std::span<const float> b, int, int) { blocks.emplace_back(b.begin(), b.end()); });
  }
  ~MixCapture() { system->removeOutputTap(id); }
  const std::vector<float>& last() const { return blocks.back(); }
};

// The clip frame (0-based) the left sample of output frame `f` of `block` came from; -1 for silence.
long long sourceFrame(const std::vector<float>& block, size_t f) {
  return static_cast<long long>(block[f * 2]) - 1;
}

constexpr int kFrame = 1600;  // one frame at 30 fps and 48 kHz

TEST(AudioVoice, PlayPauseUnpauseStopAndSeekUnderAFixedStep) {
  AudioSystem system(48000);
  Voice voice(system);
  MixCapture mix(system);
  voice.setClip(rampClip(48000 * 4));
  EXPECT_FALSE(voice.isPlaying());
  EXPECT_EQ(voice.timeSamples(), 0);

  voice.play();
  EXPECT_TRUE(voice.isPlaying());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(system.advanceSeconds(1.0 / 30), kFrame);
  EXPECT_EQ(voice.timeSamples(), 3 * kFrame);
  EXPECT_DOUBLE_EQ(voice.timeSeconds(), 0.1);
  EXPECT_EQ(sourceFrame(mix.last(), 0), 2 * kFrame);
  EXPECT_EQ(sourceFrame(mix.last(), kFrame - 1), 3 * kFrame - 1);

  voice.pause();
  EXPECT_FALSE(voice.isPlaying());
  EXPECT_EQ(voice.state(), PlayState::Paused);
  system.advanceSeconds(1.0 / 30);
  EXPECT_EQ(voice.timeSamples(), 3 * kFrame);
  EXPECT_EQ(sourceFrame(mix.last(), 0), -1);

  voice.unpause();
  system.advanceSeconds(1.0 / 30);
  EXPECT_EQ(sourceFrame(mix.last(), 0), 3 * kFrame);
  EXPECT_EQ(voice.timeSamples(), 4 * kFrame);

  // play() after pause resumes too.
  voice.pause();
  voice.play();
  system.advanceSeconds(1.0 / 30);
  EXPECT_EQ(sourceFrame(mix.last(), 0), 4 * kFrame);

  // play() after stop starts from the beginning.
  voice.stop();
  EXPECT_EQ(voice.timeSamples(), 0);
  system.advanceSeconds(1.0 / 30);
  EXPECT_EQ(sourceFrame(mix.last(), 0), -1);
  voice.play();
  system.advanceSeconds(1.0 / 30);
  EXPECT_EQ(sourceFrame(mix.last(), 0), 0);

  // Seeking keeps the play state; the next block starts at the new position.
  voice.setTimeSamples(100000);
  EXPECT_TRUE(voice.isPlaying());
  system.advanceSeconds(1.0 / 30);
  EXPECT_EQ(sourceFrame(mix.last(), 0), 100000);
  voice.setTimeSeconds(2.5);
  EXPECT_EQ(voice.timeSamples(), 120000);
  system.advanceSeconds(1.0 / 30);
  EXPECT_EQ(sourceFrame(mix.last(), 0), 120000);

  // A seek past the end clamps to the last frame; a negative one to the start.
  voice.setTimeSamples(1 << 30);
  EXPECT_EQ(voice.timeSamples(), 48000 * 4 - 1);
  voice.setTimeSamples(-5);
  EXPECT_EQ(voice.timeSamples(), 0);

  // play() while playing restarts.
  voice.setTimeSamples(5000);
  voice.play();
  system.advanceSeconds(1.0 / 30);
  EXPECT_EQ(sourceFrame(mix.last(), 0), 0);

  // A stopped voice may be positioned before play().
  voice.stop();
  voice.setTimeSamples(777);
  voice.play();
  system.advanceSeconds(1.0 / 30);
  EXPECT_EQ(sourceFrame(mix.last(), 0), 777);
}

TEST(AudioVoice, LoopingWrapsAcrossTheEndWithinOneBlock) {
  AudioSystem system(48000);
  Voice voice(system);
  MixCapture mix(system);
  voice.setClip(rampClip(2000));
  voice.setLoop(true);
  voice.play();
  system.renderFrames(kFrame);
  system.renderFrames(kFrame);
  const auto& b = mix.last();
  EXPECT_EQ(sourceFrame(b, 0), 1600);
  EXPECT_EQ(sourceFrame(b, 399), 1999);
  EXPECT_EQ(sourceFrame(b, 400), 0);
  EXPECT_EQ(sourceFrame(b, 1599), 1199);
  EXPECT_TRUE(voice.isPlaying());
  EXPECT_EQ(voice.timeSamples(), 1200);

  // A clip shorter than a block wraps several times in it.
  voice.setClip(rampClip(300));
  voice.play();
  system.renderFrames(kFrame);
  for (size_t f = 0; f < kFrame; ++f) ASSERT_EQ(sourceFrame(mix.last(), f), static_cast<long long>(f % 300)) << f;
}

TEST(AudioVoice, WithoutLoopTheEndStopsAndRewinds) {
  AudioSystem system(48000);
  Voice voice(system);
  MixCapture mix(system);
  voice.setClip(rampClip(2000));
  voice.play();
  system.renderFrames(kFrame);
  system.renderFrames(kFrame);
  EXPECT_EQ(sourceFrame(mix.last(), 399), 1999);
  EXPECT_EQ(sourceFrame(mix.last(), 400), -1);
  EXPECT_FALSE(voice.isPlaying());
  EXPECT_EQ(voice.state(), PlayState::Stopped);
  EXPECT_EQ(voice.timeSamples(), 0);
  voice.play();
  system.renderFrames(10);
  EXPECT_EQ(sourceFrame(mix.last(), 0), 0);
}

TEST(AudioVoice, WithoutAClipNothingPlays) {
  AudioSystem system(48000);
  Voice voice(system);
  voice.play();
  EXPECT_FALSE(voice.isPlaying());
  voice.setClip(std::make_shared<ClipData>());  // empty
  voice.play();
  EXPECT_FALSE(voice.isPlaying());
  EXPECT_EQ(voice.timeSeconds(), 0.0);
  voice.setTimeSeconds(3.0);
  EXPECT_EQ(voice.timeSamples(), 0);
}

TEST(AudioVoice, NewClipStopsAndRewinds) {
  AudioSystem system(48000);
  Voice voice(system);
  voice.setClip(rampClip(10000));
  voice.play();
  system.renderFrames(kFrame);
  voice.setClip(rampClip(10000));
  EXPECT_FALSE(voice.isPlaying());
  EXPECT_EQ(voice.timeSamples(), 0);
}

TEST(AudioVoice, ClipAtAnotherRateIsResampledAsItPlays) {
  AudioSystem system(48000);
  Voice voice(system);
  MixCapture mix(system);
  voice.setClip(rampClip(1000, 24000));
  voice.play();
  system.renderFrames(kFrame);
  EXPECT_EQ(voice.timeSamples(), 800);
  EXPECT_NEAR(voice.timeSeconds(), kFrame / 48000.0, 1e-9);
  // Halfway between clip frames 10 and 11 (values 11 and 12).
  EXPECT_FLOAT_EQ(mix.last()[21 * 2], 11.5f);
}

TEST(AudioVoice, VolumeAndMuteScaleWhatReachesTheMixButNotTheTaps) {
  AudioSystem system(48000);
  Voice voice(system);
  MixCapture mix(system);
  std::vector<float> tapped;
  voice.addTap([&](std::span<const float> b, int, int) { tapped.assign(b.begin(), b.end()); });
  voice.setClip(constantClip(48000, 0.8f));
  voice.setLoop(true);
  voice.play();

  voice.setVolume(0.5f);
  system.renderFrames(64);
  EXPECT_FLOAT_EQ(mix.last()[10], 0.4f);
  EXPECT_FLOAT_EQ(tapped[10], 0.4f);

  voice.setMute(true);
  system.renderFrames(64);
  EXPECT_FLOAT_EQ(mix.last()[10], 0.0f);
  EXPECT_FLOAT_EQ(tapped[10], 0.4f);
  EXPECT_EQ(voice.timeSamples(), 128);

  voice.setVolume(7.0f);
  EXPECT_FLOAT_EQ(voice.volume(), 1.0f);
  voice.setVolume(-1.0f);
  EXPECT_FLOAT_EQ(voice.volume(), 0.0f);
}

TEST(AudioMixer, ExposedParameterInDbIsAppliedAsGain) {
  AudioSystem system(48000);
  MixerGraph mixer("PreviewMixer");
  MixerGroupPtr music = mixer.addGroup("Music");
  mixer.exposeVolume("test", music);
  Voice voice(system);
  voice.setOutputGroup(music);
  voice.setClip(constantClip(48000, 0.5f));
  voice.setLoop(true);
  voice.play();
  MixCapture mix(system);

  struct Case { float db; float expected; };
  const Case cases[] = {{0.0f, 0.5f}, {-80.0f, 0.0f}, {-100.0f, 0.0f}, {-6.0206f, 0.25f}, {-20.0f, 0.05f}, {6.0206f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    ASSERT_TRUE(mixer.setFloat("test", c.db));
    float read = 1234.0f;
    ASSERT_TRUE(mixer.getFloat("test", read));
    EXPECT_FLOAT_EQ(read, c.db);
    system.renderFrames(32);
    for (float s : mix.last()) ASSERT_NEAR(s, c.expected, 1e-5f);
  }

  // Unknown names change and read nothing.
  float untouched = 42.0f;
  EXPECT_FALSE(mixer.setFloat("volume", -80.0f));
  EXPECT_FALSE(mixer.getFloat("volume", untouched));
  EXPECT_EQ(untouched, 42.0f);
  EXPECT_EQ(mixer.parameterNames(), std::vector<std::string>{"test"});

  // Gains of nested groups multiply: Master -6 dB and Music -6 dB quarter the signal.
  mixer.exposeVolume("master", mixer.master());
  mixer.setFloat("master", -6.0206f);
  mixer.setFloat("test", -6.0206f);
  system.renderFrames(32);
  EXPECT_NEAR(mix.last()[0], 0.125f, 1e-5f);
  EXPECT_EQ(mixer.findGroup("Music"), music);
  EXPECT_EQ(mixer.findGroup("nothing"), nullptr);
}

TEST(AudioFixedStep, TapsReceiveExactlyEachFramesSamples) {
  struct RateCase { int rate; double fps; };
  for (RateCase rc : {RateCase{48000, 30}, RateCase{44100, 30}, RateCase{44100, 24}, RateCase{48000, 60}, RateCase{44100, 7}}) {
    SCOPED_TRACE(std::to_string(rc.rate) + " Hz at " + std::to_string(rc.fps) + " fps");
    AudioSystem system(rc.rate);
    Voice voice(system);
    voice.setClip(rampClip(rc.rate * 15, rc.rate));
    voice.play();
    std::vector<int> blockFrames;
    std::vector<float> all;
    voice.addTap([&](std::span<const float> b, int channels, int rate) {
      EXPECT_EQ(channels, 2);
      EXPECT_EQ(rate, rc.rate);
      blockFrames.push_back(static_cast<int>(b.size() / 2));
      all.insert(all.end(), b.begin(), b.end());
    });
    const int frames = 90;
    std::int64_t total = 0;
    for (int i = 0; i < frames; ++i) {
      const std::int64_t n = system.advanceSeconds(1.0 / rc.fps);
      ASSERT_EQ(static_cast<int>(blockFrames.size()), i + 1);  // one tap call per frame
      ASSERT_EQ(blockFrames.back(), n);
      total += n;
      // The accumulated count never drifts from the accumulated time.
      // (Within half a frame: exact halves such as 44100 / 24 * 7 may round either way.)
      ASSERT_LE(std::abs(static_cast<double>(total) - (i + 1) / rc.fps * rc.rate), 0.5 + 1e-6);
    }
    // What the tap saw is exactly the clip, frame after frame, without gaps or repeats.
    ASSERT_EQ(static_cast<std::int64_t>(all.size()), total * 2);
    for (std::int64_t f = 0; f < total; ++f) ASSERT_EQ(all[f * 2], static_cast<float>(f + 1)) << f;
    EXPECT_EQ(voice.timeSamples(), total);
    EXPECT_EQ(system.renderedFrames(), total);
  }
}

TEST(AudioFixedStep, RunsAreBitForBitRepeatable) {
  auto run = [] {
    AudioSystem system(44100);
    MixerGraph mixer;
    auto group = mixer.addGroup("Music");
    mixer.exposeVolume("test", group, -3.0f);
    Voice a(system), b(system);
    auto clip = std::make_shared<ClipData>();
    clip->frequency = 48000;  // resampled on the fly, the least trivial path
    for (int i = 0; i < 48000; ++i) {
      clip->samples.push_back(std::sin(i * 0.01f) * 0.7f);
      clip->samples.push_back(std::cos(i * 0.013f) * 0.6f);
    }
    a.setClip(clip);
    a.setOutputGroup(group);
    a.setLoop(true);
    b.setClip(clip);
    b.setVolume(0.3f);
    std::vector<float> out;
    const int id = system.addOutputTap([&](std::span<const float> s, int, int) { out.insert(out.end(), s.begin(), s.end()); });
    a.play();
    for (int i = 0; i < 60; ++i) {
      if (i == 10) b.play();
      if (i == 20) a.pause();
      if (i == 25) a.unpause();
      if (i == 30) mixer.setFloat("test", -12.0f);
      if (i == 40) a.setTimeSeconds(0.9);
      system.advanceSeconds(1.0 / 30);
    }
    system.removeOutputTap(id);
    return out;
  };
  const std::vector<float> first = run();
  const std::vector<float> second = run();
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

TEST(AudioSystemFormat, RateAndSpeakerModeAreReadable) {
  AudioSystem system(44100);
  EXPECT_EQ(system.outputSampleRate(), 44100);
  EXPECT_EQ(system.speakerMode(), SpeakerMode::Stereo);
  EXPECT_EQ(static_cast<int>(system.speakerMode()), 2);
  EXPECT_TRUE(system.setOutputSampleRate(48000));
  EXPECT_EQ(system.outputSampleRate(), 48000);
  EXPECT_FALSE(system.setOutputSampleRate(22050));
  EXPECT_EQ(system.outputSampleRate(), 48000);
  EXPECT_EQ(AudioSystem(12345).outputSampleRate(), kDefaultSampleRate);
}

}  // namespace
}  // namespace vantrel::audio
