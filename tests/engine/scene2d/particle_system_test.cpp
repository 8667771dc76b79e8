// Particle emitters: emission, time, the fields the beat synchronizers drive, determinism.
#include <gtest/gtest.h>

#include "engine/core/player.h"
#include "engine/core/random.h"
#include "engine/core/template.h"
#include "engine/scene2d/particle_system.h"

namespace vantrel::test {
namespace {

/// An emitter from a template, so the fields go through their JSON form. Particles live long
/// and fly straight unless the fields say otherwise.
Ref<ParticleSystem> emitter(Json fields, Json renderer = Json::object()) {
  // The fixed seed makes runs repeatable unless a test passes its own seed fields.
  Json f = {{"useAutoRandomSeed", false}, {"randomSeed", 7}};
  // The merge is by top-level key: a "main" given by the test replaces the whole object, it is not
  // blended with defaults.
  for (auto& [k, v] : fields.items()) f[k] = v;
  if (!f.contains("main")) f["main"] = Json::object();
  // Filled in only when missing, after the merge, so a case that wants short lives, such as 0.24,
  // keeps its own value.
  if (!f["main"].contains("startLifetime")) f["main"]["startLifetime"] = 100;
  TemplateBuilder b;
  int root = b.object("Emitter");
  b.component(root, "ParticleSystem", f);
  b.component(root, "ParticleSystemRenderer", renderer);
  return Instantiate(b.build())->GetComponent<ParticleSystem>();
}

// Returns copies, so a list taken earlier stays as a snapshot while the system moves its particles
// on.
std::vector<Vector3> positions(const ParticleSystem& ps) {
  std::vector<Vector3> out;
  for (const auto& p : ps.particles()) out.push_back(p.position);
  return out;
}

// Counts the living particles after one second of player time. The long default lifetime means
// that, except in the short-lives case, the count equals everything emitted so far.
TEST(ParticleEmission, CountOverOneSecond) {
  struct Case {
    const char* name;
    Json fields;
    int count;
    // Whether the system still counts as emitting at the end. A full or disabled emission still
    // does; only the cycle that ended without looping does not.
    bool emitting;
  };
  // Worked counts: the repeated burst fires at 0.5 and 0.75, so 30 + 2 * 4 = 38. With a cycle of
  // 0.5 s the burst at 0.1 comes again at 0.6, giving 2 * 3 = 6. Without looping, 10 per second
  // for 0.5 s gives 5. Double speed fits two simulated seconds into one, giving 20. At 20 per
  // second particles are 0.05 s apart, and a life of 0.24 s spans 4.8 such gaps, so five are
  // alive.
  const Case cases[] = {
      {"rate", {{"emission", {{"rateOverTime", 10}}}}, 10, true},
      {"burst at the start", {{"emission", {{"rateOverTime", 0}, {"bursts", {{{"time", 0}, {"count", 5}}}}}}}, 5, true},
      {"rate and a repeated burst",
       {{"emission",
         {{"rateOverTime", 30}, {"bursts", {{{"time", 0.5}, {"count", 4}, {"cycleCount", 2}, {"repeatInterval", 0.25}}}}}}},
       38,
       true},
      {"bursts again each cycle",
       {{"main", {{"duration", 0.5}, {"startLifetime", 100}}},
        {"emission", {{"rateOverTime", 0}, {"bursts", {{{"time", 0.1}, {"count", 3}}}}}}},
       6,
       true},
      {"one cycle without looping",
       {{"main", {{"duration", 0.5}, {"loop", false}, {"startLifetime", 100}}}, {"emission", {{"rateOverTime", 10}}}},
       5,
       false},
      {"capped by maxParticles", {{"main", {{"maxParticles", 7}, {"startLifetime", 100}}}, {"emission", {{"rateOverTime", 100}}}}, 7, true},
      {"emission disabled", {{"emission", {{"enabled", false}, {"rateOverTime", 100}}}}, 0, true},
      {"twice as fast", {{"main", {{"simulationSpeed", 2}, {"startLifetime", 100}}}, {"emission", {{"rateOverTime", 10}}}}, 20, true},
      {"short lives", {{"main", {{"startLifetime", 0.24}}}, {"emission", {{"rateOverTime", 20}}}}, 5, true},
  };
  for (const auto& c : cases) {
    // A new player for each case starts the clock afresh. It is declared before the emitter, so
    // the emitter reference is released first.
    Player player;
    auto ps = emitter(c.fields);
    player.runFor(1.0);
    EXPECT_EQ(ps->particleCount(), c.count) << c.name;
    EXPECT_EQ(ps->isEmitting(), c.emitting) << c.name;
  }
}

// Tries each way of halting the system in turn on one emitter. The start speed of 3 makes any
// simulated time show up as movement, not only as new particles.
TEST(ParticleEmission, NothingRunsWhileFrozen) {
  Player player;
  auto ps = emitter({{"emission", {{"rateOverTime", 50}}}, {"main", {{"startSpeed", 3}, {"startLifetime", 100}}}});
  player.runFor(0.5);
  const int count = ps->particleCount();
  const auto before = positions(*ps);
  // Without particles the comparisons of positions below would pass on two empty lists.
  ASSERT_GT(count, 0);

  ps->main.simulationSpeed = 0;
  player.runFor(0.5);
  EXPECT_EQ(ps->particleCount(), count) << "simulation speed 0: no emission";
  EXPECT_EQ(positions(*ps), before) << "simulation speed 0: no movement";

  ps->main.simulationSpeed = 1;
  player.timeScale = 0;
  player.runFor(0.5);
  EXPECT_EQ(ps->particleCount(), count) << "time scale 0";
  EXPECT_EQ(positions(*ps), before);

  // The time scale goes back to 1 first, so that the pause alone has to hold the particles still.
  player.timeScale = 1;
  ps->Pause();
  player.runFor(0.5);
  EXPECT_EQ(positions(*ps), before) << "paused";
  ps->Play();
  player.runFor(0.1);
  EXPECT_GT(ps->particleCount(), count) << "resumed";

  ps->Stop();
  // Counted again after Stop, because the resumed 0.1 s added particles to the earlier count.
  const int stopped = ps->particleCount();
  player.runFor(0.5);
  EXPECT_EQ(ps->particleCount(), stopped) << "stopped: no new particles, the old ones live on";
  // A system with living particles does not yet report itself stopped; it does once Stop has been
  // called and the last particle is gone, which Clear brings about at once.
  EXPECT_FALSE(ps->isStopped());
  ps->Clear();
  EXPECT_TRUE(ps->isStopped());
}

TEST(ParticleFields, NoiseAndSizeAsTheSynchronizersDriveThem) {
  Player player;
  // With no shape and no start speed every particle is born at the origin and stays there, so any
  // movement seen later can come only from the noise. The burst names no time and is expected in
  // the first frame.
  auto ps = emitter({{"shape", {{"enabled", false}}},
                     {"main", {{"startSpeed", 0}, {"startLifetime", 100}}},
                     {"emission", {{"rateOverTime", 0}, {"bursts", {{{"count", 20}}}}}},
                     {"noise", {{"enabled", true}, {"strength", 0.0}, {"separateAxes", false}, {"frequency", 2}}},
                     {"sizeOverLifetime", {{"enabled", true}, {"separateAxes", true}}}},
                    {{"minParticleSize", 0.1}});
  player.frame();
  ASSERT_EQ(ps->particleCount(), 20);
  player.runFor(0.5);
  for (const auto& p : ps->particles()) EXPECT_EQ(p.position, (Vector3{0, 0, 0})) << "strength 0 leaves them still";

  // A single strength drives every axis while the axes are not separate.
  ps->noise.strength = Mathf::Lerp(ps->noise.strength, 4, 0.5f);
  // Halfway from 0 to 4.
  EXPECT_FLOAT_EQ(ps->noise.strength, 2);
  player.runFor(0.5);
  bool movedZ = false;
  // The z axis is checked because nothing but the shared strength could push a particle along it.
  for (const auto& p : ps->particles()) movedZ = movedZ || p.position.z != 0;
  EXPECT_TRUE(movedZ);

  // With separate axes only the per-axis strengths count: x alone moves them.
  ps->Clear();
  ps->noise.separateAxes = true;
  ps->noise.strengthX = 3;
  ps->noise.strengthY = ps->noise.strengthZ = 0;
  // Emitted by hand, since the rate is zero and the cleared particles must be replaced.
  ps->Emit(20);
  player.runFor(0.5);
  bool movedX = false;
  for (const auto& p : ps->particles()) {
    movedX = movedX || p.position.x != 0;
    // The shared strength is still 2 here, so exact zeros show that it is ignored once the axes
    // are separate.
    EXPECT_EQ(p.position.y, 0);
    EXPECT_EQ(p.position.z, 0);
  }
  EXPECT_TRUE(movedX);

  auto& sol = ps->sizeOverLifetime;
  sol.xMultiplier = 2;
  sol.yMultiplier = 3;
  sol.zMultiplier = Mathf::Lerp(sol.zMultiplier, 0, 1);
  // The particles have a start size of 1, so the current size equals the multipliers themselves.
  EXPECT_EQ(ps->currentSize(ps->particles().front()), (Vector3{2, 3, 0}));
  sol.separateAxes = false;
  // When the axes are joined, the x multiplier serves all three and those of y and z are ignored.
  EXPECT_EQ(ps->currentSize(ps->particles().front()), (Vector3{2, 2, 2}));
  sol.enabled = false;
  EXPECT_EQ(ps->currentSize(ps->particles().front()), (Vector3{1, 1, 1}));

  auto r = ps->renderer();
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->minParticleSize, 0.1f);
  r->minParticleSize = 0.3f;
  // The renderer is reached by reference, so a change made through one handle is seen through the
  // next.
  EXPECT_FLOAT_EQ(ps->renderer()->minParticleSize, 0.3f);
}

// Two renderers share one material asset. Tinting one must reach neither the other nor the asset,
// or every emitter using that material would change colour together.
TEST(ParticleFields, EachRendererTintsItsOwnMaterialInstance) {
  Player player;
  auto shared = makeObject<Material>("Particles/Additive");
  shared->name = "Sparks";
  shared->SetColor(ParticleSystemRenderer::kTintColor, {0.5f, 0.5f, 0.5f, 0.5f});
  auto tex = makeObject<Texture>(2, 2);
  shared->SetTexture(ParticleSystemRenderer::kMainTexture, tex);
  TemplateBuilder b;
  b.asset("sparks.mat", shared);
  int root = b.object("Pair");
  int a = b.object("A", root);
  b.component(a, "ParticleSystem");
  b.component(a, "ParticleSystemRenderer", {{"material", {{"asset", "sparks.mat"}}}});
  int c = b.object("B", root);
  b.component(c, "ParticleSystem");
  b.component(c, "ParticleSystemRenderer", {{"material", {{"asset", "sparks.mat"}}}});
  auto pair = Instantiate(b.build());
  auto ra = pair->transform().Find("A")->GetComponent<ParticleSystemRenderer>();
  auto rb = pair->transform().Find("B")->GetComponent<ParticleSystemRenderer>();

  // Asking for the material gives the renderer its own instance, which carries over the shared
  // texture and colours; asking again returns the same one, so earlier changes are kept.
  auto ma = ra->material();
  EXPECT_EQ(ra->material(), ma) << "one instance per renderer";
  EXPECT_FALSE(ma == shared);
  EXPECT_EQ(ma->GetTexture(ParticleSystemRenderer::kMainTexture), tex);
  ma->SetColor(ParticleSystemRenderer::kTintColor, {1, 0, 0, 1});
  // B's material is first asked for after A's was tinted, so this also shows that it is copied
  // from the untouched asset.
  EXPECT_EQ(rb->material()->GetColor(ParticleSystemRenderer::kTintColor), (Color{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(shared->GetColor(ParticleSystemRenderer::kTintColor), (Color{0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(ParticleDeterminism, SameSeedSamePositions) {
  const Json fields = {{"shape", {{"shapeType", "Cone"}, {"radius", 2}, {"angle", 30}}},
                       {"emission", {{"rateOverTime", 40}}},
                       {"noise", {{"enabled", true}, {"strength", 1.5}, {"frequency", 1}, {"scrollSpeed", 0.5}}},
                       {"main", {{"gravityModifier", 0.2}, {"startLifetime", 100}}}};
  // One complete run from a clean start: new player, engine Random reset to the same state, new
  // emitter. Only the two seed settings differ between calls.
  auto run = [&](uint32_t seed, bool autoSeed) {
    Player player;
    Random::InitState(99);
    Json f = fields;
    f["randomSeed"] = seed;
    f["useAutoRandomSeed"] = autoSeed;
    auto ps = emitter(f);
    player.runFor(1.5);
    return positions(*ps);
  };
  auto first = run(1234, false);
  // 40 per second for 1.5 s gives 60, which also rules out comparing empty lists.
  ASSERT_EQ(first.size(), 60u);
  EXPECT_EQ(run(1234, false), first);
  EXPECT_NE(run(1235, false), first);
  // The explicit seeds 1 and 2 differ, so equal results mean they are ignored and the seed comes
  // from the engine's Random, reset to 99 in both runs.
  EXPECT_EQ(run(1, true), run(2, true)) << "an automatic seed repeats when the engine's Random does";

  // Each emitter shape keeps its particles where it says.
  struct Shape {
    Json shape;
    std::function<bool(Vector3)> inside;
  };
  // The box scale is its full size, so {2, 4, 6} allows 1, 2 and 3 to each side of the centre. The
  // circle lies flat at z = 0, with a little room for rounding at its edge.
  const Shape shapes[] = {
      {{{"shapeType", "Circle"}, {"radius", 2}}, [](Vector3 p) { return p.z == 0 && p.magnitude() <= 2.0001f; }},
      {{{"shapeType", "Box"}, {"scale", {2, 4, 6}}},
       [](Vector3 p) { return std::abs(p.x) <= 1 && std::abs(p.y) <= 2 && std::abs(p.z) <= 3; }},
  };
  for (const auto& s : shapes) {
    Player player;
    auto ps = emitter({{"shape", s.shape}, {"main", {{"startSpeed", 0}, {"startLifetime", 100}}}, {"emission", {{"rateOverTime", 0}}}});
    // Read back without running a frame, so these are the birth positions.
    ps->Emit(200);
    for (const auto& p : ps->particles()) EXPECT_TRUE(s.inside(p.position)) << s.shape.dump();
  }
}

}  // namespace
}  // namespace vantrel::test

namespace vantrel::test {
namespace {

// Steps whose remainder falls below the clock's precision used to spin forever in the emission
// loop. Every combination here must simply finish.
TEST(ParticleEmission, SimulatingAcrossCycleEndsAlwaysFinishes) {
  Player player;
  for (float duration : {1.0f, 0.3f, 5.0f}) {
    for (float seconds : {1.5f, 0.1f, 10.0f / 3.0f, 7.77f}) {
      SCOPED_TRACE(std::to_string(duration) + " / " + std::to_string(seconds));
      Ref<ParticleSystem> ps = emitter({{"main", {{"duration", duration}, {"startLifetime", 1}}},
                                        {"emission", {{"rateOverTime", 10}}},
                                        {"shape", {{"shapeType", "Circle"}}}});
      // One call may cross many cycle ends: 10/3 s with a duration of 0.3 s passes eleven of them,
      // and the remainders are not exact in floating point.
      ps->Simulate(seconds);
      for (int i = 0; i < 200; ++i) player.frame();
      // Systems loop by default, so neither the long step nor the frames after it may end
      // playback.
      EXPECT_TRUE(ps->isPlaying());
    }
  }
}

}  // namespace
}  // namespace vantrel::test
