// Every synchronizer that moves one number, through one table: which property moves, under which
// routine name, and what it leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "beat_fixture.h"
#include "engine/scene2d/lights.h"
#include "engine/scene2d/particle_system.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_effects.h"
#include "module/beatsync/look_synchronizers.h"
#include "module/beatsync/motion_synchronizers.h"

namespace vantrel::beattest {
namespace {

// Runs the single-number synchronizers through the same checks by hiding their differences behind
// getters. A table row builds a synchronizer on a fresh object with given beat and rest values and
// returns this struct: the synchronizer, a reader for the moving number and, where useful, a
// reader for something that must not change. One test follows the number through beat and
// relaxation, a second stops the routine by name to prove which one does the moving, and a third
// leaves out the elements the synchronizers look for.
struct Driven {
  Ref<SoundSyncer> sync;
  std::function<float()> value;
  std::function<float()> other;  // something the synchronizer must leave alone (optional)
};

// One row of the table. The beat and rest numbers are passed on to make, so the values the test
// expects and those the synchronizer is given cannot differ. The routine name must match the
// running coroutine exactly, because the second test stops it by that string.
struct NumberCase {
  const char* what;
  const char* routine;
  float beat, rest;
  std::function<Driven(const Ref<GameObject>&, float beat, float rest)> make;
};

// Shortens the table rows. Elements are added to the object before the synchronizer, and new rows
// should keep that order.
template <class S>
Ref<S> sync(const Ref<GameObject>& go) {
  return go->AddComponent<S>();
}

// Adds the renderer along with the emitter, so the rows share one setup; the spawned size is the
// value that ends up in the renderer.
Ref<ParticleSystem> emitter(const Ref<GameObject>& go) {
  auto ps = go->AddComponent<ParticleSystem>();
  go->AddComponent<ParticleSystemRenderer>();
  return ps;
}

const NumberCase kCases[] = {
    {"light intensity (_3D)", "LightIntensity", 8, 2,
     [](const Ref<GameObject>& go, float b, float r) {
       // Both kinds of light are on the object, so the type setting alone decides which one moves;
       // the other serves as the value left alone.
       auto light = go->AddComponent<Light>();
       auto light2D = go->AddComponent<Light2D>();
       auto s = sync<SynchronizeLight>(go);
       s->_LigthType = beatsync::LightType::_3D;
       s->beatIntensity = b, s->restIntensity = r;
       return Driven{s, [light] { return light->intensity; }, [light2D] { return light2D->intensity; }};
     }},
    {"2D light intensity (default type)", "LightIntensity", 8, 2,
     [](const Ref<GameObject>& go, float b, float r) {
       auto light = go->AddComponent<Light>();
       auto light2D = go->AddComponent<Light2D>();
       auto s = sync<SynchronizeLight>(go);
       s->beatIntensity = b, s->restIntensity = r;
       return Driven{s, [light2D] { return light2D->intensity; }, [light] { return light->intensity; }};
     }},
    {"lens-flare brightness", "FlareBrightness", 8, 2,
     [](const Ref<GameObject>& go, float b, float r) {
       auto flare = go->AddComponent<LensFlare>();
       auto s = sync<SynchronizeFlare>(go);
       s->beatBrightness = b, s->restBrightness = r;
       return Driven{s, [flare] { return flare->brightness; }, {}};
     }},
    {"image fill amount", "ImageFill", 0.8f, 0.2f,
     [](const Ref<GameObject>& go, float b, float r) {
       auto img = go->AddComponent<Image>();
       // Starts between rest (0.2) and beat (0.8), so that reaching either end is a real change.
       img->setFillAmount(0.5f);
       auto s = sync<SynchronizeImageFill>(go);
       s->BeatAmount = b, s->RestAmount = r;
       return Driven{s, [img] { return img->fillAmount(); }, [img] { return img->color.a; }};
     }},
    {"tone level", "UIEffectToneLevel", 0.8f, 0.2f,
     [](const Ref<GameObject>& go, float b, float r) {
       auto tone = go->AddComponent<UIToneEffect>();
       tone->toneLevel = 0.5f;
       auto s = sync<SynchronizeUiEffectToneMode>(go);
       s->BeatAmount = b, s->RestAmount = r;
       return Driven{s, [tone] { return tone->toneLevel; }, {}};
     }},
    {"gradient offset", "UIGradientOffset", 0.8f, 0.2f,
     [](const Ref<GameObject>& go, float b, float r) {
       auto g = go->AddComponent<UIGradient>();
       auto s = sync<SynchronizeUIGradient>(go);
       // The offset is driven only when its flag is set. The gradient's parts have separate flags,
       // and the rows below turn on a different one.
       s->IsSynchronizeOffset = true;
       s->IsSynchronizeTwoColor = s->IsSynchronizeFourColor = true;  // stored only
       s->beatOffset = b, s->restOffset = r;
       // Sums three unrelated properties into one number, so a change to any one of them shows up.
       return Driven{s, [g] { return g->offset; }, [g] { return g->rotation() + g->offset2D.x + g->color1.r; }};
     }},
    {"gradient rotation (Inherent)", "UIGradientRotation", 30, 10,
     [](const Ref<GameObject>& go, float b, float r) {
       auto g = go->AddComponent<UIGradient>();
       g->setRotation(20);
       auto s = sync<SynchronizeUIGradient>(go);
       s->IsSynchronizeRotation = true;
       // In this mode the beat and rest numbers are angles, and the gradient's rotation itself
       // moves between them.
       s->Type = beatsync::RotationType::Inherent;
       s->beatRotation = b, s->restRotation = r;
       return Driven{s, [g] { return g->rotation(); }, [g] { return g->offset; }};
     }},
    {"gradient spin rate (BySpeed)", "UIGradientRotation", 300, 100,
     [](const Ref<GameObject>& go, float b, float r) {
       go->AddComponent<UIGradient>();
       auto s = sync<SynchronizeUIGradient>(go);
       s->IsSynchronizeRotation = true;
       s->beatRotation = b, s->restRotation = r;
       // Under the default type the numbers are degrees per second. The angle keeps turning and
       // never settles, so the test follows the speed instead.
       return Driven{s, [s] { return s->currentSpeed(); }, {}};
     }},
    {"local height", "MoveToPosition", 8, 2,
     [](const Ref<GameObject>& go, float b, float r) {
       go->transform().localPosition = {3, 5, 7};
       auto s = sync<SynchronizePosition>(go);
       s->beatPos = b, s->restPos = r;
       Transform* t = &go->transform();
       // Weighting x by ten keeps the two coordinates apart: 3 and 7 give 37, while swapped values
       // would give 73.
       return Driven{s, [t] { return t->localPosition.y; }, [t] { return t->localPosition.x * 10 + t->localPosition.z; }};
     }},
    {"spin rate", "RotationSpeed", 80, 20,
     [](const Ref<GameObject>& go, float b, float r) {
       auto s = sync<SynchronizeRotation>(go);
       s->beatSpeed = b, s->restSpeed = r;
       return Driven{s, [s] { return s->speed; }, {}};
     }},
    {"jitter radius", "ObjectVibration", 8, 2,
     [](const Ref<GameObject>& go, float b, float r) {
       auto s = sync<SynchronizeVibration>(go);
       s->beatVibration = b, s->restVibration = r;
       // Reads the radius rather than the position, which is random within that radius and has no
       // exact value to compare.
       return Driven{s, [s] { return s->currentVibrationAmount(); }, {}};
     }},
    {"simulation speed", "ParticleSimmulation", 3, 0.5f,
     [](const Ref<GameObject>& go, float b, float r) {
       auto ps = emitter(go);
       auto s = sync<SynchronizeParticle>(go);
       s->beatSimulation = b, s->restSimulation = r;
       return Driven{s, [ps] { return ps->main.simulationSpeed; }, [ps] { return ps->noise.strength; }};
     }},
    {"noise strength (single)", "ParticleNoice", 3, 0.5f,
     [](const Ref<GameObject>& go, float b, float r) {
       auto ps = emitter(go);
       auto s = sync<SynchronizeParticleNoice>(go);
       s->beatNoice = b, s->restNoice = r;
       s->_beatNoice = {9, 9, 9}, s->_restNoice = {7, 7, 7};  // no effect without separate axes
       return Driven{s, [ps] { return ps->noise.strength; }, [ps] { return ps->noise.strengthX + ps->noise.strengthZ; }};
     }},
    {"size multiplier x", "ParticleSimmulation", 3, 0.5f,
     [](const Ref<GameObject>& go, float b, float r) {
       auto ps = emitter(go);
       auto s = sync<SynchronizeParticleSize>(go);
       s->beatSize = b, s->restSize = r;
       // The getters hold a reference into the emitter and not a Ref to it, so they may be called
       // only while the emitter exists.
       auto& m = ps->sizeOverLifetime;
       return Driven{s, [&m] { return m.xMultiplier; }, [&m] { return m.yMultiplier + m.zMultiplier; }};
     }},
    {"size multiplier z", "ParticleSimmulation", 3, 0.5f,
     [](const Ref<GameObject>& go, float b, float r) {
       auto ps = emitter(go);
       auto s = sync<SynchronizeParticleSize>(go);
       // Without this line the x multiplier moves, as in the row above; here x and y become the
       // values left alone.
       s->_SelectAxis = beatsync::Axis::z;
       s->beatSize = b, s->restSize = r;
       auto& m = ps->sizeOverLifetime;
       return Driven{s, [&m] { return m.zMultiplier; }, [&m] { return m.xMultiplier + m.yMultiplier; }};
     }},
    {"spawned size", "SpwamSize", 0.3f, 0.1f,
     [](const Ref<GameObject>& go, float b, float r) {
       emitter(go);
       auto s = sync<SynchronizeParticleSpwamedSize>(go);
       s->beatSize = b, s->restSize = r;
       // Reads the synchronizer's own number, because the renderer receives it a frame later and
       // would miss the exact frame checks.
       return Driven{s, [s] { return s->currentSize(); }, {}};
     }},
};

TEST(NumberSynchronizers, BeatMovesThePropertyAndRestRelaxesIt) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    BeatScene s;
    Driven d = c.make(GameObject::Create("Synced"), c.beat, c.rest);
    // The reader is optional, and calling an empty std::function throws, so it is tested first.
    // The value is taken before any frame runs, which means the final comparison covers the quiet
    // frame as well.
    const float other = d.other ? d.other() : 0;
    s.frame(5);
    // Read after the quiet frame, since relaxing has already moved the number towards rest by
    // then.
    const float before = d.value();
    s.frame(12);  // beat
    ASSERT_TRUE(d.sync->isBeat());
    EXPECT_EQ(d.value(), before) << "the beat frame writes the unchanged value";
    s.frames(2, 12);
    // Exact equality holds because the second frame is past the end of the transition and lands on
    // the target itself.
    EXPECT_EQ(d.value(), c.beat);
    s.frame(12);
    // The third frame finds the target reached and ends the beat. Relaxing waits for this, so a
    // number that misses its target would never settle.
    EXPECT_FALSE(d.sync->isBeat());
    s.frames(40, 12);
    // Relaxing closes a share of the gap each frame and only approaches rest, so the tolerance is
    // 2% of the distance: for 8 and 2 it is 0.12.
    EXPECT_NEAR(d.value(), c.rest, std::fabs(c.beat - c.rest) * 0.02f);
    if (d.other) EXPECT_EQ(d.other(), other) << "left alone";
  }
}

TEST(NumberSynchronizers, TheBeatRestartsTheRoutineOfItsName) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    BeatScene s;
    Driven d = c.make(GameObject::Create("Synced"), c.beat, c.rest);
    s.beat();
    const float at = d.value();
    // The name is the only link to the routine. With a wrong one nothing would be stopped, and the
    // number would move on to the beat value in the frames below.
    d.sync->StopCoroutine(c.routine);
    // Four frames are more than the three a transition needs to arrive and end the beat, so an
    // unstopped one would show.
    s.frames(4, 12);
    EXPECT_EQ(d.value(), at) << "stopping \"" << c.routine << "\" stops the transition";
    // The routine itself ends the beat state, so stopping it leaves the state on. That also holds
    // off relaxing, which is why the number stays exactly where it was.
    EXPECT_TRUE(d.sync->isBeat());
  }
}

// Without the element it needs, a synchronizer changes nothing and the beat state ends.
TEST(NumberSynchronizers, MissingElementChangesNothing) {
  BeatScene s;
  auto go = GameObject::Create("Bare");
  auto light = go->AddComponent<Light>();  // a 2D-light synchronizer ignores it
  auto l = go->AddComponent<SynchronizeLight>();
  // Far from the light's intensity of 1, so driving the wrong kind of light would be noticed.
  l->beatIntensity = 8;
  auto f = go->AddComponent<SynchronizeFlare>();
  auto p = go->AddComponent<SynchronizeParticle>();
  auto n = go->AddComponent<SynchronizeParticleNoice>();
  auto z = go->AddComponent<SynchronizeParticleSize>();
  auto sp = go->AddComponent<SynchronizeParticleSpwamedSize>();
  sp->beatSize = 1;
  s.beat();
  // As many frames as a normal transition takes to end the beat; a missing element must not make
  // it last longer.
  s.frames(3, 12);
  EXPECT_EQ(light->intensity, 1.0f);
  for (const Ref<SoundSyncer>& x : std::vector<Ref<SoundSyncer>>{l, f, p, n, z}) EXPECT_FALSE(x->isBeat());
  EXPECT_EQ(sp->currentSize(), 1.0f) << "its own value still moves";
  // A missing element is a normal case and must not be reported in the log.
  EXPECT_TRUE(s.log.lines().empty());
}

}  // namespace
}  // namespace vantrel::beattest
