// End to end: a song with a kick every 0.5 s, read from a file and played by the preview's music
// player, sampled through the real spectrum in fixed-step frames, drives a template set up by
// configurators.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "beat_fixture.h"
#include "engine/audio/audio_fixtures.h"
#include "module/animation/test_scene.h"
#include "module/beatsync/configurators.h"

namespace vantrel::beattest {
namespace {

constexpr double kFirstKick = 0.25, kKickEvery = 0.5, kKickLength = 0.12;
constexpr int kKicks = 6;

TEST(SongBeats, BeatsFireNearEveryKickAndThePropertiesMoveAndSettle) {
  static audio::fixtures::ScratchDir dir("vantrel_beatsync");
  const std::string song = (dir.path() / "kicks.wav").string();
  audio::fixtures::SoundFixture sound;
  sound.sampleRate = 48000;
  sound.seconds = kFirstKick + kKicks * kKickEvery + 1.0;  // a quiet second to settle
  // A kick is a low thump: a plain offset of the waveform, which the lowest band reads directly.
  sound.signal = [](std::int64_t frame, int, int rate) {
    const double t = static_cast<double>(frame) / rate - kFirstKick;
    return t >= 0 && t < kKicks * kKickEvery && std::fmod(t, kKickEvery) < kKickLength ? 0.6f : 0.0f;
  };
  ASSERT_EQ(audio::fixtures::writeFixture(song, sound), "");

  moduletest::ModuleScene s(1.0 / 60);
  s.app->audioPath = song;
  s.music->LoadMusic();

  // The template: its record, a sampler, a scale pulse and a colour on a UI image.
  auto theme = GameObject::Create("KickTheme");
  auto record = theme->AddComponent<ParticleData>();
  theme->AddComponent<AddInSpectrolizer>()->speed = 50;  // 0.6 reads 30, silence 0
  auto scaleGo = GameObject::Create("Pulse");
  auto scale = scaleGo->AddComponent<AddInSynchronizeScale>();
  scale->Beats = 10;
  scale->beatScale = {1.5f, 1.5f, 1.5f};
  scale->_IsAffectedToUserSetting = true;
  scale->_TemplateData = record;
  auto colorGo = GameObject::Create("Tint");
  auto img = colorGo->AddComponent<Image>();
  auto color = colorGo->AddComponent<AddInSynchronizeColor>();
  color->Beats = 10;
  color->beatColors = {{1, 0, 0, 1}};
  color->restColor = {1, 1, 1, 1};
  color->_TemplateData = record;
  auto probe = GameObject::Create("Probe")->AddComponent<BeatProbe>();
  probe->song = s.music->audioSourceMp3;

  for (int i = 0; i < 120 && !s.music->audioSourceMp3->isPlaying(); ++i) s.player.frame();
  ASSERT_TRUE(s.music->audioSourceMp3->isPlaying()) << "the song plays";
  float maxScale = 1, maxRed = 0;
  Vector3 lastScale;
  Color lastColor;
  while (s.music->audioSourceMp3->isPlaying() && s.player.frameCount() < 600) {
    s.player.frame();
    Ref<SynchronizeScale> sc = scale->added();
    ASSERT_TRUE(sc);
    maxScale = std::max(maxScale, sc->transform().localScale.x);
    maxRed = std::max(maxRed, 1.0f - img->color.g);
    lastScale = sc->transform().localScale;
    lastColor = img->color;
  }
  EXPECT_EQ(record->_SynchronizablePlugins._SynchronizeScale.size(), 1u);
  EXPECT_EQ(record->AllUsedSynchronizablePlugins._SynchronizeColors.size(), 1u);

  // Every kick gives a rising beat shortly after it starts and a falling one after it ends.
  std::printf("  kick start/end (s)    beats seen (song time, s)\n");
  ASSERT_EQ(probe->beatSongTimes.size(), 2u * kKicks);
  for (int k = 0; k < kKicks; ++k) {
    const double start = kFirstKick + k * kKickEvery, end = start + kKickLength;
    const double rise = probe->beatSongTimes[2 * k], fall = probe->beatSongTimes[2 * k + 1];
    std::printf("  %.3f / %.3f        %.3f / %.3f\n", start, end, rise, fall);
    EXPECT_GE(rise, start - 0.001);
    EXPECT_LE(rise, start + 0.05);
    EXPECT_GE(fall, end - 0.001);
    EXPECT_LE(fall, end + 0.05);
  }

  // The driven properties moved on the beats and settled back after the last kick.
  EXPECT_NEAR(maxScale, 1.5f, 1e-4f);
  EXPECT_NEAR(maxRed, 1.0f, 1e-4f);
  EXPECT_NEAR(lastScale.x, 1.0f, 1e-3f);
  EXPECT_NEAR(lastColor.g, 1.0f, 1e-3f);
}

}  // namespace
}  // namespace vantrel::beattest
