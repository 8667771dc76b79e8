// What the transform and particle synchronizers do beyond one number: scale axes, spin
// direction, jitter that keeps z, the noise's separate-axes switch, the three size phases and the
// spawned size reaching the renderer a frame late.
#include <gtest/gtest.h>

#include <cmath>

#include "beat_fixture.h"
#include "engine/scene2d/particle_system.h"
#include "module/beatsync/motion_synchronizers.h"

namespace vantrel::beattest {
namespace {

// Checks the synchronizers that move transforms and particle settings, in the aspects where
// several values move together or in turn. The tests set a start and a rest value, trigger a beat
// with a level above the threshold, and step frames until the transition has run. Without phases a
// transition needs two frames to reach its target and a third to end the beat; only then do values
// relax towards rest. Several tests make rest equal to the current value so that nothing drifts
// while they measure something else.
TEST(SynchronizeScale, DefaultsPulseByOnePercentAndSettleBack) {
  BeatScene s;
  auto sync = s.make<SynchronizeScale>();
  Transform& t = sync->transform();
  s.beat();
  s.frames(2, 12);
  EXPECT_EQ(t.localScale, (Vector3{1.01f, 1.01f, 1.01f}));
  s.frames(40, 12);
  EXPECT_NEAR(t.localScale.x, 1.0f, 1e-3f);
}

TEST(SynchronizeScale, OneAxisPutsTheOthersAtRestFromTheFirstStep) {
  const struct {
    beatsync::Axiss axis;
    Vector3 first;
  } cases[] = {{beatsync::Axiss::x, {2, 1, 1}}, {beatsync::Axiss::y, {1, 2, 1}}, {beatsync::Axiss::z, {1, 1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.axis));
    BeatScene s;
    auto sync = s.make<SynchronizeScale>();
    sync->_ScaleOnAxis = c.axis;
    sync->restScale = {2, 2, 2};  // no drift before the beat
    Transform& t = sync->transform();
    t.localScale = {2, 2, 2};
    s.frame(5);
    // Rest drops to 1 while the scale is still 2. An axis that reads exactly 1 after the next
    // frame was put there by the beat, since a relaxing step would close only part of the gap.
    sync->restScale = {1, 1, 1};
    s.frame(12);
    EXPECT_EQ(t.localScale, c.first);
    // Two frames bring the axes to the target and the third ends the beat. An axis that never
    // arrived would keep the beat state on.
    s.frames(3, 12);
    EXPECT_FALSE(sync->isBeat()) << "all three interpolated axes reached the target";
  }
}

TEST(SynchronizeRotation, SpinsAboutZEveryFrameTheOtherWayWhenClockwise) {
  for (bool clockwise : {true, false}) {
    BeatScene s;
    auto sync = s.make<SynchronizeRotation>();
    sync->ClockWise = clockwise;
    // Equal speeds keep the spin constant whether or not relaxing runs: 90 / 60 = 1.5 degrees a
    // frame.
    sync->speed = sync->restSpeed = 90;
    s.frame();
    const float z = sync->transform().localEulerAngles().z;
    // A clockwise turn of -1.5 degrees reads back as 358.5, so 360 is taken off before comparing.
    EXPECT_NEAR(clockwise ? z - 360 : z, clockwise ? -1.5f : 1.5f, 1e-3f);
    s.frame();
    EXPECT_NEAR(sync->transform().localEulerAngles().z, clockwise ? 357.0f : 3.0f, 1e-3f);
  }
}

TEST(SynchronizeVibration, JittersAroundTheAnchorAndKeepsZ) {
  BeatScene s;
  auto sync = s.make<SynchronizeVibration>();
  Transform& t = sync->transform();
  t.localPosition = {1, 2, 3};
  // The position is set before this first frame because the anchor is taken by its end; the later
  // jitter and the return both refer to that point.
  s.frame(5);
  EXPECT_EQ(sync->originalPosition(), (Vector3{1, 2, 3}));
  s.frame(12);
  bool moved = false;
  for (int i = 0; i < 6; ++i) {
    t.localPosition.z = 3.0f + static_cast<float>(i);  // moved by other means: z is kept
    s.frame(12);
    EXPECT_EQ(t.localPosition.z, 3.0f + static_cast<float>(i));
    const float dx = t.localPosition.x - 1, dy = t.localPosition.y - 2;
    // Squared distance against a radius of 10, with a little slack for rounding. The anchor's x
    // and y are 1 and 2.
    EXPECT_LE(dx * dx + dy * dy, 100.0f + 1e-3f);
    // One step farther than 1 unit from the anchor is enough. Without this check an object that
    // never moved would pass the radius test.
    moved = moved || dx * dx + dy * dy > 1;
  }
  EXPECT_TRUE(moved);
  s.frames(80, 12);
  EXPECT_NEAR(t.localPosition.x, 1.0f, 0.01f);
  EXPECT_NEAR(t.localPosition.y, 2.0f, 0.01f);
}

TEST(SynchronizeParticleNoice, FollowsTheSeparateAxesSwitch) {
  for (bool separate : {false, true}) {
    SCOPED_TRACE(separate);
    BeatScene s;
    auto go = GameObject::Create("Emitter");
    auto ps = go->AddComponent<ParticleSystem>();
    ps->noise.separateAxes = separate;
    auto sync = go->AddComponent<SynchronizeParticleNoice>();
    sync->beatNoice = 4, sync->restNoice = 1;
    sync->_beatNoice = {2, 3, 5}, sync->_restNoice = {1, 1, 1};
    s.beat();
    s.frames(2, 12);
    const Vector3 axes{ps->noise.strengthX, ps->noise.strengthY, ps->noise.strengthZ};
    // Just one of the two sets follows the beat. The other already equals its rest value of 1, so
    // relaxing cannot move it either.
    EXPECT_EQ(ps->noise.strength, separate ? 1.0f : 4.0f);
    EXPECT_EQ(axes, separate ? Vector3(2, 3, 5) : Vector3(1, 1, 1));
    s.frame(12);
    EXPECT_FALSE(sync->isBeat());
    // Rest moves away only after the beat has ended, so the next frame shows a single relaxing
    // step: 2 goes to about 1.767 with separate axes, while strengthX stays at 1 without them.
    sync->_restNoice = {0, 0, 0};
    s.frame(12);
    EXPECT_EQ(ps->noise.strengthX, separate ? 2.0f + (0.0f - 2.0f) * (7.0f * kDt) : 1.0f);
  }
}

// With XYZ the multipliers move one after the other on one shared timer: x over timeToBeat, then
// y takes the target in one frame and z in the frame after.
TEST(SynchronizeParticleSize, XYZMovesInThreePhases) {
  BeatScene s;
  auto go = GameObject::Create("Emitter");
  auto ps = go->AddComponent<ParticleSystem>();
  auto sync = go->AddComponent<SynchronizeParticleSize>();
  sync->_SelectAxis = beatsync::Axis::XYZ;
  sync->beatSize = 3;
  sync->restSize = 1;
  const auto& m = ps->sizeOverLifetime;
  std::vector<Vector3> seen;
  s.frame(5);
  for (int i = 0; i < 6; ++i) {
    s.frame(12);
    seen.push_back({m.xMultiplier, m.yMultiplier, m.zMultiplier});
    EXPECT_EQ(sync->isBeat(), i < 5) << "only the end of the z phase ends the beat";
  }
  // One frame into the x phase: 2/3 of the way from 1 to 3, about 2.333.
  const float part = 1.0f + 2.0f * (kDt / 0.025f);
  // frame:                                beat       +1          +2         +3         +4         +5
  const std::vector<Vector3> expected = {{1, 1, 1}, {part, 1, 1}, {3, 1, 1}, {3, 3, 1}, {3, 3, 3}, {3, 3, 3}};
  EXPECT_EQ(seen, expected);
}

TEST(SynchronizeParticleSpwamedSize, TheRendererShowsTheSizeOneFrameLate) {
  BeatScene s;
  auto go = GameObject::Create("Emitter");
  go->AddComponent<ParticleSystem>();
  auto r = go->AddComponent<ParticleSystemRenderer>();
  auto sync = go->AddComponent<SynchronizeParticleSpwamedSize>();
  sync->beatSize = 0.4f;
  sync->restSize = 0.1f;
  float previous = sync->currentSize();
  for (int i = 0; i < 12; ++i) {
    s.frame(i == 1 ? 12 : 5);
    // Compared before previous is refreshed, so the renderer is held against the size from the end
    // of the frame before.
    EXPECT_EQ(r->minParticleSize, previous) << "frame " << i;
    previous = sync->currentSize();
  }
  // A size stuck at zero would satisfy the loop without showing any delay.
  EXPECT_NE(previous, 0.0f);
}

}  // namespace
}  // namespace vantrel::beattest
