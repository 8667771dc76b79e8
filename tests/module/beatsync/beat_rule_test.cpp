// The beat rule, the shared beat transition and rest relaxation, the level meter and the
// spectrum sampler's choice of source.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "beat_fixture.h"
#include "engine/audio/audio_clip.h"
#include "engine/ui/image.h"
#include "module/beatsync/look_synchronizers.h"
#include "module/export/replay_cam.h"
#include "module/content/theme_music_handle.h"

namespace vantrel::beattest {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct RuleCase {
  const char* what;
  std::vector<float> values;       // published before frames 1, 2, ...
  std::vector<int64_t> beats;      // frames (1-based, counted from the probe's first) with a beat
  int frozenFrom = 0;              // frames from this one on run at time scale 0 (0: never)
  float timeStep = 0.005f;         // the synchronizer's
};

TEST(BeatRule, CrossingsOfTheThreshold) {
  const RuleCase cases[] = {
      {"rising then falling", {5, 12, 12, 4}, {2, 4}},
      {"equal to the threshold after above is falling", {5, 12, 10}, {2, 3}},
      {"equal to the threshold after below is no crossing", {5, 8, 10}, {}},
      {"no beat in the first frame, even above", {12, 12, 4}, {3}},
      {"a pulse above and back yields two beats", {0, 20, 0, 20, 0}, {2, 3, 4, 5}},
      {"not a number never crosses", {5, kNaN, 12, kNaN, 4}, {}},
      {"time scale 0: one beat at most until time runs", {5, 5, 12, 4, 12, 4}, {3}, 3},
      // Frames of 1/60 s: the clock reads 1/60 s more each frame after a beat (counted after the
      // test). With 0.04 a crossing fires only from the third frame after a beat on: a pulse of
      // two frames fires on its rise alone, one of three on both edges.
      {"a longer time step: crossings too soon after a beat do not fire",
       {5, 5, 5, 12, 12, 4, 5, 12, 12, 12, 4, 12, 4}, {4, 8, 11}, 0, 0.04f},
      {"nor in the first frames after the synchronizer starts", {5, 12, 4, 12, 4}, {4}, 0, 0.04f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BeatScene s;
    auto probe = s.make<BeatProbe>();
    probe->timeStep = c.timeStep;
    const int64_t first = s.player.frameCount() + 1;
    for (size_t i = 0; i < c.values.size(); ++i) {
      s.player.timeScale = c.frozenFrom != 0 && static_cast<int>(i) + 1 >= c.frozenFrom ? 0.0f : 1.0f;
      s.frame(c.values[i]);
    }
    std::vector<int64_t> seen;
    for (int64_t f : probe->beatFrames) seen.push_back(f - first + 1);
    EXPECT_EQ(seen, c.beats);
  }
}

// What a constant of amplitude 1 reads in band 0 (docs/beats.md).
constexpr float kConstantInBandZero = 0.9311f;

TEST(BeatRule, SpeedZeroPublishesZeroWhateverTheMusic) {
  BeatScene s;
  auto musicGo = GameObject::Create("ThemeMusicHandle");
  auto music = musicGo->AddComponent<ThemeMusicHandle>();
  music->audioSourceMp3 = musicGo->AddComponent<AudioSource>();
  music->audioSourceMp3->setClip(AudioClip::Create("loud", std::vector<float>(48000 * 2, 0.9f), 2, 48000));
  music->audioSourceMp3->Play();
  auto sampler = s.make<Spectrolizer>("Sampler");
  auto probe = s.make<BeatProbe>();
  for (int i = 0; i < 30; ++i) {
    s.player.frame();
    EXPECT_EQ(Spectrolizer::spectrumValue, 0.0f);
  }
  EXPECT_TRUE(probe->beatFrames.empty());

  sampler->speed = 20;  // the same music with a gain: a constant 0.9 reads about 0.93 * 0.9 in band 0
  s.player.frame();
  EXPECT_NEAR(Spectrolizer::spectrumValue, 20 * 0.9f * kConstantInBandZero, 1e-2f);
}

// The sampler reads the music player's source in the preview scene and the published recording
// source elsewhere; without a source it publishes nothing and the last value stays.
TEST(BeatRule, SamplerFollowsTheSceneAndKeepsTheValueWithoutSource) {
  for (const std::string scene : {"MainMenuScene", "CardSlideScene"}) {
    SCOPED_TRACE(scene);
    BeatScene s(1.0 / 60, scene);
    auto clip = AudioClip::Create("half", std::vector<float>(48000 * 2, 0.5f), 2, 48000);
    auto musicGo = GameObject::Create("ThemeMusicHandle");
    auto music = musicGo->AddComponent<ThemeMusicHandle>();
    music->audioSourceMp3 = musicGo->AddComponent<AudioSource>();
    music->audioSourceMp3->setClip(clip);
    auto recGo = GameObject::Create("Recorder");
    auto rec = recGo->AddComponent<AudioSource>();
    rec->setClip(AudioClip::Create("quarter", std::vector<float>(48000 * 2, 0.25f), 2, 48000));
    recGo->AddComponent<ReplayCam>()->microphoneSource = rec;
    music->audioSourceMp3->Play();
    rec->Play();
    auto sampler = s.make<Spectrolizer>("Sampler");
    sampler->speed = 10;
    for (int i = 0; i < 4; ++i) s.player.frame();  // the 2048-sample window fills in three frames
    EXPECT_NEAR(Spectrolizer::spectrumValue, (scene == "MainMenuScene" ? 5.0f : 2.5f) * kConstantInBandZero, 1e-2f);
    EXPECT_EQ(sampler->spectrum().size(), 128u);

    Destroy(scene == "MainMenuScene" ? Ref<Object>(music->audioSourceMp3) : Ref<Object>(rec));
    s.player.frame();  // the source goes at the end of this frame
    Spectrolizer::spectrumValue = 7;
    s.player.frame();
    EXPECT_EQ(Spectrolizer::spectrumValue, 7.0f) << "nothing is published without a source";
  }
  {
    BeatScene s;  // no music player published at all
    s.make<Spectrolizer>("Sampler")->speed = 10;
    Spectrolizer::spectrumValue = 3;
    s.player.frame();
    EXPECT_EQ(Spectrolizer::spectrumValue, 3.0f);
  }
}

// With the defaults at 60 frames per second: the beat frame writes the unchanged value, the
// target is reached two frames later, the routine ends in the frame after, and the relaxation
// starts in the next one.
TEST(BeatTransition, StepsOfATransitionAndTheRelaxation) {
  BeatScene s;
  auto flare = s.make<LensFlare>();
  flare->brightness = 1;
  auto sync = flare->gameObject()->AddComponent<SynchronizeFlare>();
  sync->restBrightness = 1;  // no relaxation drift before the beat
  s.beat();
  EXPECT_TRUE(sync->isBeat());
  EXPECT_EQ(flare->brightness, 1.0f) << "the first step writes the unchanged value";
  sync->restBrightness = 0;
  s.frame(12);
  const float t1 = kDt / 0.025f;
  EXPECT_EQ(flare->brightness, 1.0f + (10.0f - 1.0f) * t1);
  s.frame(12);
  EXPECT_EQ(flare->brightness, 10.0f);
  EXPECT_TRUE(sync->isBeat());
  s.frame(12);
  EXPECT_FALSE(sync->isBeat()) << "the routine ends the frame after reaching the target";
  EXPECT_EQ(flare->brightness, 10.0f) << "no relaxation in the frame the routine ends";
  s.frame(12);
  EXPECT_EQ(flare->brightness, 10.0f + (0.0f - 10.0f) * (7.0f * kDt));
}

TEST(BeatTransition, ANewBeatRestartsFromThePresentValue) {
  {
  BeatScene s;
  auto flare = s.make<LensFlare>();
  flare->brightness = 1;
  auto sync = flare->gameObject()->AddComponent<SynchronizeFlare>();
  sync->restBrightness = 1;
  sync->timeToBeat = 0.1f;
  s.frame(5);
  s.frame(12);  // beat: 1 written
  s.frame(12);  // moved a sixth of the way
  const float moved = 1.0f + (10.0f - 1.0f) * (kDt / 0.1f);
  EXPECT_EQ(flare->brightness, moved);
  s.frame(4);  // falling beat: restarts from the moved value, its first step writes it again
  EXPECT_EQ(flare->brightness, moved);
  s.frame(4);
  EXPECT_EQ(flare->brightness, moved + (10.0f - moved) * (kDt / 0.1f)) << "the old routine is gone";
  }

  // A beat in the very next frame restarts before the first routine had moved anything.
  BeatScene s2;
  auto flare2 = s2.make<LensFlare>();
  flare2->brightness = 1;
  auto sync2 = flare2->gameObject()->AddComponent<SynchronizeFlare>();
  sync2->restBrightness = 1;
  s2.frame(5);
  s2.frame(12);
  s2.frame(4);
  EXPECT_EQ(flare2->brightness, 1.0f);
  s2.frame(4);
  EXPECT_EQ(flare2->brightness, 1.0f + (10.0f - 1.0f) * (kDt / 0.025f));
}

// A transition ends even where lerp(a, b, 1) lands one rounding step beside b in single
// precision (from 1 toward 0.1 it gives 0.100000024): the step that completes the interpolation
// writes the target itself, and the routine ends in the frame after, as for any other target.
// Before, such a transition rewrote that value every frame and the beat state never ended.
TEST(BeatTransition, ALandingOneRoundingStepAwayStillEnds) {
  ASSERT_NE(beatsync::lerp(1.0f, 0.1f, 1.0f), 0.1f) << "the case this guards: lerp misses the target";
  struct Case {
    float from, to, timeToBeat;
  };
  for (const Case c : {Case{1, 0.1f, 0.025f}, Case{1, 0.1f, 0.04f}, Case{0.3f, 0.7f, 0.025f}, Case{1e6f, 0.1f, 0.025f}}) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " in " << c.timeToBeat << " s");
    BeatScene s;
    auto tone = s.make<UIToneEffect>();
    tone->toneLevel = c.from;
    auto sync = tone->gameObject()->AddComponent<SynchronizeUiEffectToneMode>();
    sync->BeatAmount = c.to;
    sync->RestAmount = c.from;
    sync->timeToBeat = c.timeToBeat;
    s.beat();
    const int steps = static_cast<int>(std::ceil(c.timeToBeat / kDt));
    s.frames(steps, 12);
    EXPECT_EQ(tone->toneLevel, c.to) << "the last step writes the target itself";
    EXPECT_TRUE(sync->isBeat());
    s.frame(12);
    EXPECT_FALSE(sync->isBeat()) << "the routine ends the frame after reaching the target";
    // Back at rest, the property relaxes again between beats.
    s.frames(30, 12);
    EXPECT_NE(tone->toneLevel, c.to);
  }
}

TEST(BeatTransition, ZeroTimeToBeatArrivesAtOnceInsteadOfWritingNaN) {
  BeatScene s;
  auto flare = s.make<LensFlare>();
  flare->brightness = 1;
  auto sync = flare->gameObject()->AddComponent<SynchronizeFlare>();
  sync->restBrightness = 1;
  sync->timeToBeat = 0;
  s.beat();
  EXPECT_EQ(flare->brightness, 10.0f);
  s.frame(12);
  EXPECT_FALSE(sync->isBeat());
}

TEST(ImageFillMeter, SegmentsFollowTheFillAmountStrictly) {
  {
  BeatScene s;
  auto img = s.make<Image>("Meter");
  auto meter = img->gameObject()->AddComponent<ImageFill>();
  for (int i = 0; i < 4; ++i) meter->_Object.push_back(GameObject::Create("Segment" + std::to_string(i)));
  img->setFillAmount(0.6f);
  s.frame();
  EXPECT_EQ(meter->thresholds(), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  std::vector<bool> shown;
  for (auto& o : meter->_Object) shown.push_back(o->activeSelf());
  EXPECT_EQ(shown, (std::vector<bool>{true, true, false, false}));
  img->setFillAmount(1);
  s.frame();
  EXPECT_TRUE(meter->_Object[2]->activeSelf());
  EXPECT_FALSE(meter->_Object[3]->activeSelf()) << "the last threshold is exactly 1";

  // Without a UI image nothing changes.
  auto bare = GameObject::Create("NoImage")->AddComponent<ImageFill>();
  bare->_Object.push_back(GameObject::Create("Kept"));
  s.frame();
  EXPECT_TRUE(bare->_Object[0]->activeSelf());
  }

  // For every count up to 40 the last threshold is exactly 1 in single precision.
  for (int n = 1; n <= 40; ++n) {
    BeatScene s2;
    auto img2 = s2.make<Image>("Meter");
    auto m2 = img2->gameObject()->AddComponent<ImageFill>();
    for (int i = 0; i < n; ++i) m2->_Object.push_back(GameObject::Create("Segment"));
    s2.frame();
    EXPECT_FALSE(m2->_Object.back()->activeSelf()) << n << " segments";
    EXPECT_TRUE(m2->_Object.front()->activeSelf() || n == 1) << n << " segments";
  }
}

}  // namespace
}  // namespace vantrel::beattest
