// The colour synchronizer in its two modes, and the gradient's continuous spin with its wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "beat_fixture.h"
#include "engine/scene2d/lights.h"
#include "engine/scene2d/particle_system.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_effects.h"
#include "module/beatsync/look_synchronizers.h"

namespace vantrel::beattest {
namespace {

// Checks which elements SynchronizeColor drives on a beat and in which frame, and how
// SynchronizeUIGradient spins and shifts a gradient. The colour tests pass one frame below the
// threshold, then step frames above it and compare exact values. In own-object mode an image or
// emitter material keeps its old colour in the beat frame, is two thirds of the way one frame
// later and on the target after two; a third frame ends the beat, and relaxing starts with the
// fourth. List mode runs longer, since its elements take turns within one routine.
const Color kBeat{1, 0, 0, 1};
const Color kRest{0, 0, 1, 0.5f};
const Color kStart{0.2f, 0.2f, 0.2f, 1};
// Share of the remaining gap to the rest colour that one relaxing frame closes: 7/60, about 0.117,
// at 1/60 s a frame. One step from kBeat towards kRest takes red from 1 to about 0.883.
const float kK = 7.0f * kDt;

Color tint(const Ref<Material>& m) { return m->GetColor(ParticleSystemRenderer::kTintColor); }

struct OwnCase {
  const char* what;
  bool atOnce;  // lights take the colour inside OnBeat, and the same frame relaxes them
  // Adds the elements to the object and returns two getters: first the colour that must follow the
  // beat, then the colour that must stay at kStart. Both kinds sit on the same object, so only the
  // order of choice decides between them.
  std::function<std::pair<std::function<Color()>, std::function<Color()>>(const Ref<GameObject>&)> make;
};

// Own-object mode: the first element kind in the order image, text, emitter, light, 2D light.
TEST(SynchronizeColor, OwnObjectDrivesTheFirstKindOnly) {
  const OwnCase cases[] = {
      {"image before text", false,
       [](const Ref<GameObject>& go) {
         auto img = go->AddComponent<Image>();
         auto txt = go->AddComponent<Text>();
         img->color = txt->color = kStart;
         return std::pair<std::function<Color()>, std::function<Color()>>{[img] { return img->color; },
                                                                          [txt] { return txt->color; }};
       }},
      {"emitter material before light", false,
       [](const Ref<GameObject>& go) {
         go->AddComponent<ParticleSystem>();
         auto r = go->AddComponent<ParticleSystemRenderer>();
         r->material()->SetColor(ParticleSystemRenderer::kTintColor, kStart);
         auto light = go->AddComponent<Light>();
         light->color = kStart;
         return std::pair<std::function<Color()>, std::function<Color()>>{[r] { return tint(r->material()); },
                                                                          [light] { return light->color; }};
       }},
      {"light before 2D light", true,
       [](const Ref<GameObject>& go) {
         auto light = go->AddComponent<Light>();
         auto l2 = go->AddComponent<Light2D>();
         light->color = l2->color = kStart;
         return std::pair<std::function<Color()>, std::function<Color()>>{[light] { return light->color; },
                                                                          [l2] { return l2->color; }};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BeatScene s;
    auto go = GameObject::Create("Synced");
    auto [driven, other] = c.make(go);
    auto sync = go->AddComponent<SynchronizeColor>();
    sync->beatColors = {kBeat};
    sync->restColor = kStart;  // nothing drifts before the beat
    s.frame(5);
    // The rest colour changes only after the quiet frame. Set earlier, it would have pulled the
    // colour away from kStart before the beat, and the exact comparisons below would fail.
    sync->restColor = kRest;
    s.frame(12);
    if (c.atOnce) {
      EXPECT_EQ(driven(), Color::Lerp(kBeat, kRest, kK)) << "set in the beat, relaxed in the same frame";
      EXPECT_FALSE(sync->isBeat());
    } else {
      EXPECT_EQ(driven(), kStart);
      // Two frames are needed because the transition lasts 0.025 s: the first reaches (1/60) /
      // 0.025 = 2/3 of the way, the second is past the end and lands on kBeat exactly.
      s.frames(2, 12);
      EXPECT_EQ(driven(), kBeat);
      // This frame only ends the beat and leaves the colour alone, so the frame after it shows
      // exactly one relaxing step.
      s.frame(12);
      EXPECT_FALSE(sync->isBeat());
      s.frame(12);
      EXPECT_EQ(driven(), Color::Lerp(kBeat, kRest, kK));
    }
    EXPECT_EQ(other(), kStart) << "later kinds are not looked at";
  }
}

// List mode with two emitters and a light: images and texts at once, material 0 then material 1
// over timeToBeat each, and only then the light; no relaxation before the light has changed.
TEST(SynchronizeColor, ListModeMovesMaterialsOneAfterTheOtherAndTheLightLast) {
  BeatScene s;
  auto img = s.make<Image>("Image");
  auto txt = s.make<Text>("Text");
  auto light = s.make<Light>("Light");
  std::vector<Ref<ParticleSystem>> emitters;
  std::vector<Ref<ParticleSystemRenderer>> renderers;
  for (int i = 0; i < 2; ++i) {
    auto go = GameObject::Create("Emitter" + std::to_string(i));
    emitters.push_back(go->AddComponent<ParticleSystem>());
    renderers.push_back(go->AddComponent<ParticleSystemRenderer>());
    renderers.back()->material()->SetColor(ParticleSystemRenderer::kTintColor, kStart);
  }
  img->color = txt->color = light->color = kStart;
  auto sync = s.make<SynchronizeColor>("Lists");
  // Switches from the object's own elements to the lists below. The synchronizer's object carries
  // no image, text, emitter or light here, so whatever moves was reached through a list.
  sync->UseWithoutSelf = true;
  sync->beatColors = {kBeat};
  sync->restColor = kStart;
  sync->_ImageList = {img};
  sync->_TextList = {txt};
  sync->_ParticleSystem = emitters;
  sync->_Lights = {light};
  s.frame(5);
  // The materials are collected from the emitters by the end of the first frame, before a beat
  // needs them. The size is asserted because the next check indexes the list.
  ASSERT_EQ(sync->particleMaterials().size(), 2u);
  EXPECT_EQ(sync->particleMaterials()[1], renderers[1]->material()) << "each emitter's own instance";
  sync->restColor = kRest;

  struct Seen {
    Color image, m0, m1, light;
  };
  std::vector<Seen> seen;
  s.frame(12);
  seen.push_back({img->color, tint(renderers[0]->material()), tint(renderers[1]->material()), light->color});
  for (int i = 0; i < 7; ++i) {
    s.frame(12);
    seen.push_back({img->color, tint(renderers[0]->material()), tint(renderers[1]->material()), light->color});
  }
  // Colour after one frame of a material's transition, 2/3 of the way: red goes from 0.2 to about
  // 0.733, green from 0.2 to about 0.067.
  const Color part = Color::Lerp(kStart, kBeat, kDt / 0.025f);
  // frame:            beat   +1     +2     +3     +4     +5     +6     +7
  const Color m0[] = {kStart, part, kBeat, kBeat, kBeat, kBeat, kBeat};
  // Material 1 is still at its start in frame +3, one frame after material 0 arrived. Its own
  // transition then shows in +4 and ends in +5, which leaves +6 for the light.
  const Color m1[] = {kStart, kStart, kStart, kStart, part, kBeat, kBeat};
  for (int f = 0; f < 7; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(seen[f].image, kBeat) << "images at once, not relaxed while the routine runs";
    EXPECT_EQ(seen[f].m0, m0[f]);
    EXPECT_EQ(seen[f].m1, m1[f]);
    EXPECT_EQ(seen[f].light, f < 6 ? kStart : kBeat);
  }
  EXPECT_EQ(seen[7].image, Color::Lerp(kBeat, kRest, kK)) << "relaxation resumes after the light";
  EXPECT_EQ(seen[7].light, Color::Lerp(kBeat, kRest, kK));
}

TEST(SynchronizeColor, PaletteGivesWhiteWhenEmptyAndIsRepeatableUnderASeed) {
  BeatScene s;
  auto l2 = s.make<Light2D>();
  auto sync = l2->gameObject()->AddComponent<SynchronizeColor>();
  // No palette has been set, so this beat takes the fallback colour.
  s.beat();
  EXPECT_EQ(sync->lastBeatColor(), Color::white());

  const std::vector<Color> palette = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  auto picks = [&](uint64_t seed) {
    // Seeding comes before the component exists, so its picks all follow from the seed.
    Random::InitState(seed);
    auto go = GameObject::Create("Palette");
    go->AddComponent<Light>();
    auto p = go->AddComponent<SynchronizeColor>();
    p->beatColors = palette;
    std::vector<Color> out;
    for (int i = 0; i < 12; ++i) {
      s.frame(i % 2 ? 20 : 0);  // a crossing in every frame after the first
      // The first frame only sets the starting level and has no beat, so 11 picks are kept from 12
      // frames.
      if (i > 0) out.push_back(p->lastBeatColor());
    }
    // Left alive, this component would go on beating during the next run and could take numbers
    // from the random sequence that run depends on.
    DestroyImmediate(go);
    return out;
  };
  const auto a = picks(7), b = picks(7);
  EXPECT_EQ(a, b);
  ASSERT_FALSE(a.empty());
  for (const Color& c : a) EXPECT_NE(std::find(palette.begin(), palette.end(), c), palette.end());
}

// A BySpeed gradient spins every frame; above 180 it wraps to -180 before adding.
TEST(SynchronizeUIGradient, SpinWrapsFromAbove180) {
  BeatScene s;
  auto g = s.make<UIGradient>();
  g->setRotation(179);
  auto sync = g->gameObject()->AddComponent<SynchronizeUIGradient>();
  sync->IsSynchronizeRotation = true;
  // Rest equals the current speed, so relaxing does not change it and each frame adds 360 / 60 = 6
  // degrees: 179 becomes 185.
  sync->restRotation = 360;
  sync->setCurrentSpeed(360);
  s.frame();
  EXPECT_FLOAT_EQ(g->rotation(), 185);
  s.frame();
  // 185 is above 180, so the angle is first set to -180 and then gets its 6 degrees. The wrap
  // drops the excess of 5 degrees; a true modulo would give -169.
  EXPECT_FLOAT_EQ(g->rotation(), -174);

  sync->IsSynchronizeRotation = false;  // the flag also stops the spin
  s.frame();
  EXPECT_FLOAT_EQ(g->rotation(), -174);
}

// The separate flag selects the two-component offset, and both components run on one transition:
// they arrive together after two frames, and the third ends the beat. The plain offset has its own
// flag, which stays off, so it remains 0.
TEST(SynchronizeUIGradient, TwoDimensionalOffsetMatchesAsAVector) {
  BeatScene s;
  auto g = s.make<UIGradient>();
  auto sync = g->gameObject()->AddComponent<SynchronizeUIGradient>();
  sync->IsSynchronizeVerticleHorizontalOffset = true;
  sync->VAndHBeatOffset = {0.5f, -0.25f};
  s.beat();
  s.frames(2, 12);
  EXPECT_EQ(g->offset2D, (Vector2{0.5f, -0.25f}));
  EXPECT_EQ(g->offset, 0.0f);
  s.frame(12);
  EXPECT_FALSE(sync->isBeat());
}

}  // namespace
}  // namespace vantrel::beattest
