// The per-template record: the user's texts copied into a fresh template, and the configurators
// that add a sampler or a synchronizer, copy their settings and register it.
#include <gtest/gtest.h>

#include "beat_fixture.h"
#include "module/animation/test_scene.h"
#include "module/beatsync/configurators.h"
#include "module/beatsync/particle_data.h"

namespace vantrel::beattest {
namespace {

using moduletest::ModuleScene;

// Each row builds its own scene and record, so no text or log line carries over from the row
// before. The strings wait in the preview controller's data before the record exists, and the
// texts are read back one frame after the record is activated.
TEST(ParticleDataTexts, UserStringsFillTheTextsOfTheOrientation) {
  // Live keeps the fixture's controller. Gone destroys it but leaves the static reference as it
  // was, while Never empties that reference. The two differ in outcome: after Gone the strings are
  // still copied, after Never the texts stay as they were and a line is logged.
  enum Controller { Live, Gone, Never };
  const struct {
    const char* what;
    int orientation;
    std::vector<std::string> strings;
    std::vector<std::string> expected;  // the three texts of that orientation afterwards
    bool logged;
    Controller controller = Live;  // Gone: the preview scene was left, as for the output scene
  } cases[] = {
      {"five strings for three texts", 1, {"a", "b", "c", "d", "e"}, {"a", "b", "c"}, false},
      {"two strings for three texts", 1, {"a", "b"}, {"a", "b", "T2"}, false},
      {"orientation 2 selects the second list", 2, {"a", "b", "c"}, {"a", "b", "c"}, false},
      {"no user strings: nothing changes, nothing logged", 1, {}, {"T0", "T1", "T2"}, false},
      {"an orientation without a list is logged", 3, {"a"}, {"T0", "T1", "T2"}, true},
      // The output scene shows what the preview showed: the last controller's record still counts.
      {"the preview controller is gone", 1, {"a", "b"}, {"a", "b", "T2"}, false, Gone},
      {"there never was a preview controller", 1, {"a", "b"}, {"T0", "T1", "T2"}, true, Never},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleScene s(1.0 / 60);
    s.app->ThemeOrientation = c.orientation;
    s.preview->data.data = c.strings;
    if (c.controller == Gone) {
      Destroy(s.preview->gameObject());
      // The frame lets the destruction take effect. After it the reference tests false, yet the
      // row still expects "a", "b", "T2", so a plain truth test on the instance cannot decide
      // whether there are strings to copy.
      s.frames(1);
      ASSERT_FALSE(PreviewController::instance) << "a destroyed controller no longer counts as published";
    }
    if (c.controller == Never) PreviewController::instance = {};
    auto go = GameObject::Create("Theme");
    // The object stays inactive until its lists are filled, so that activation finds a finished
    // record.
    go->SetActive(false);
    auto record = go->AddComponent<ParticleData>();
    // Two lists serve orientations 1 and 2, at index 0 and 1. Orientation 3 would need index 2,
    // which does not exist, and that is the row that must log without touching a text.
    record->EditableText.resize(2);
    for (auto& list : record->EditableText)
      for (int i = 0; i < 3; ++i) {
        auto t = GameObject::Create("T")->AddComponent<Text>();
        t->text = "T" + std::to_string(i);
        list._Text.push_back(t);
      }
    go->SetActive(true);
    // The record is published by activation alone, before a frame has run.
    EXPECT_EQ(ParticleData::instance, record);
    s.frames(1);
    // Orientation 3 falls back to index 0 here, merely to have a list whose texts can be shown to
    // be unchanged.
    const size_t chosen = c.orientation == 2 ? 1 : 0;
    std::vector<std::string> texts;
    for (const auto& t : record->EditableText[chosen]._Text) texts.push_back(t->text);
    EXPECT_EQ(texts, c.expected);
    if (chosen == 1) {
      EXPECT_EQ(record->EditableText[0]._Text[0]->text, "T0") << "the other orientation keeps its texts";
    }
    // The comparison works both ways: a row with false fails if the line appears.
    EXPECT_EQ(s.log.contains(" BW Theme s1 ex: "), c.logged);
  }
}

class Configurators : public ::testing::Test {
 protected:
  /// A configurator on its own object, pointing at the record.
  template <class C>
  Ref<C> add(bool affected) {
    // The `template` keyword is required because the type of Create's result call depends on C.
    // Each configurator sits on an object of its own, named after its class.
    auto c = GameObject::Create(C::staticType().name)->template AddComponent<C>();
    // Both fields are set only after AddComponent returns, and tests change further settings after
    // that. The synchronizer is therefore looked for only once a frame has run.
    c->_IsAffectedToUserSetting = affected;
    c->_TemplateData = record;
    return c;
  }
  BeatScene s;
  // This must stay below the scene member: members are initialised in declaration order, and this
  // initialiser already uses the scene.
  Ref<ParticleData> record = s.make<ParticleData>("Template");
};

// The values set here differ from the defaults, so a setting that is not copied shows up. Fields
// left alone, such as the light's Beats, check the defaults instead.
TEST_F(Configurators, CopyTheirSettingsAndKeepEverythingElseAtTheDefaults) {
  auto img = s.make<Image>("Img");
  auto color = add<AddInSynchronizeColor>(true);
  color->Beats = 4;
  color->UseWithoutSelf = true;
  color->beatColors = {{1, 0, 0, 1}};
  color->restColor = {0, 1, 0, 1};
  color->_ImageList = {img};
  auto rotation = add<AddInSynchronizeRotation>(false);
  rotation->Beats = 6, rotation->beatSpeed = 90, rotation->restSpeed = 9, rotation->ClockWise = true;
  rotation->timeStep = 0.09f;
  auto light = add<AddInSynchronizeLight>(false);
  light->beatIntensity = 3;
  auto vibration = add<AddInSynchronizeVibration>(false);
  vibration->Beat = 2, vibration->beatVibration = 4, vibration->restVibration = 1;
  vibration->timeStep = 0.2f;
  auto scale = add<AddInSynchronizeScale>(false);
  // The sampler is made without add(), so it gets no record and must still create its component.
  auto sampler = s.make<AddInSpectrolizer>("Sampler");
  sampler->speed = 42;
  sampler->normalizeLoudness = true;
  s.frame();

  ASSERT_TRUE(color->added());
  const SynchronizeColor& c = *color->added();
  // The synchronizer is added to the configurator's own object, not to a new one.
  EXPECT_EQ(c.gameObject(), color->gameObject());
  EXPECT_EQ(c.Beats, 4.0f);
  EXPECT_TRUE(c.UseWithoutSelf);
  EXPECT_EQ(c.beatColors, color->beatColors);
  EXPECT_EQ(c.restColor, (Color{0, 1, 0, 1}));
  EXPECT_EQ(c._ImageList, color->_ImageList);
  EXPECT_TRUE(c._IsAffectedToUserSetting);
  EXPECT_TRUE(c._light2D.empty());
  EXPECT_EQ(c.timeStep, 0.005f) << "a configurator that does not set it leaves the rule's time step";
  EXPECT_EQ(c.timeToBeat, 0.025f);
  EXPECT_EQ(c.restSmoothTime, 7.0f);
  // The image starts white, so after one step red is 1 - 7 * kDt while green stays 1. It also
  // shows that the synchronizer already updates in the frame that creates it.
  EXPECT_EQ(img->color, Color::Lerp(Color::white(), {0, 1, 0, 1}, 7.0f * kDt)) << "it works on the copied lists";

  const SynchronizeRotation& r = *rotation->added();
  EXPECT_EQ(r.Beats, 6.0f);
  EXPECT_EQ(r.beatSpeed, 90.0f);
  EXPECT_EQ(r.restSpeed, 9.0f);
  EXPECT_TRUE(r.ClockWise);
  EXPECT_EQ(r.timeStep, 0.09f) << "the time step a configurator sets is copied";
  // EXPECT_EQ compares floats exactly. The relaxation step is written out in full because a
  // shortened 63 * kDt could round differently.
  EXPECT_EQ(rotation->added()->speed, 0.0f + (9.0f - 0.0f) * (7.0f * kDt)) << "the spin starts at 0 and relaxes";

  EXPECT_EQ(light->added()->_LigthType, beatsync::LightType::_2D);
  EXPECT_EQ(light->added()->beatIntensity, 3.0f);
  EXPECT_EQ(light->added()->Beats, 0.0f);

  // Beat was set to 2 above, but the threshold stays at 10. The threshold test at the end relies
  // on the same 10.
  EXPECT_EQ(vibration->added()->Beats, 10.0f) << "Beat is not applied";
  EXPECT_EQ(vibration->added()->timeStep, 0.2f) << "the time step is";
  EXPECT_EQ(vibration->added()->beatVibration, 4.0f);
  EXPECT_EQ(vibration->added()->restVibration, 1.0f);

  // Nothing was set on the scale configurator, so these are the defaults as they arrive in the
  // synchronizer.
  EXPECT_EQ(scale->added()->beatScale, (Vector3{1.01f, 1.01f, 1.01f}));
  EXPECT_EQ(scale->added()->_ScaleOnAxis, beatsync::Axiss::All);

  ASSERT_TRUE(sampler->added());
  EXPECT_EQ(sampler->added()->speed, 42.0f);
  EXPECT_TRUE(sampler->added()->normalizeLoudness);
  EXPECT_FALSE(SpectrolizerSettings{}.normalizeLoudness) << "off unless a template sets it";
  EXPECT_EQ(sampler->gameObject()->GetComponent<Spectrolizer>(), sampler->added());
}

// AllUsedSynchronizablePlugins receives a synchronizer whether or not the user setting affects it,
// and _SynchronizablePlugins only an affected one. Whole vectors are compared, so the order of
// creation counts, and the orphan, though marked as affected, must be in neither flare list.
TEST_F(Configurators, RegisterInOneListOrTwo) {
  auto affected = add<AddInSynchronizeFlare>(true);
  auto plain = add<AddInSynchronizeFlare>(false);
  auto tone = add<AddInSynchronizeUiEffectToneMode>(false);
  auto orphan = add<AddInSynchronizeFlare>(true);
  // The record is taken away before the first frame, thus before registration.
  orphan->_TemplateData = {};
  s.frame();
  EXPECT_EQ(record->_SynchronizablePlugins._SynchronizeFlare, (std::vector<Ref<SynchronizeFlare>>{affected->added()}));
  EXPECT_EQ(record->AllUsedSynchronizablePlugins._SynchronizeFlare,
            (std::vector<Ref<SynchronizeFlare>>{affected->added(), plain->added()}));
  EXPECT_EQ(record->AllUsedSynchronizablePlugins._SynchronizeUiEffectToneMode,
            (std::vector<Ref<SynchronizeUiEffectToneMode>>{tone->added()}));
  EXPECT_TRUE(record->_SynchronizablePlugins._SynchronizeUiEffectToneMode.empty());
  EXPECT_TRUE(orphan->added()) << "without a record the synchronizer is still made";
}

// Every configurator makes its own class and registers it in that class's list.
TEST_F(Configurators, EachMakesItsClassAndFillsItsList) {
  // Passing true throughout makes each synchronizer land in both sets of lists, so one loop can
  // check them alike.
  add<AddInSynchronizeColor>(true);
  add<AddInSynchronizeFlare>(true);
  add<AddInSynchronizeImageFill>(true);
  add<AddInSynchronizeLight>(true);
  add<AddInSynchronizeParticle>(true);
  add<AddInSynchronizeParticleNoice>(true);
  add<AddInSynchronizeParticleSize>(true);
  add<AddInSynchronizePosition>(true);
  add<AddInSynchronizeRotation>(true);
  add<AddInSynchronizeScale>(true);
  add<AddInSynchronizeUIGradient>(true);
  add<AddInSynchronizeUiEffectToneMode>(true);
  add<AddInSynchronizeVibration>(true);
  s.frame();
  // A size of exactly 1 catches a mix-up: if two configurators shared a list, it would hold 2 and
  // another would hold 0.
  for (const SynchronizablePlugins* p : {&record->_SynchronizablePlugins, &record->AllUsedSynchronizablePlugins}) {
    EXPECT_EQ(p->_SynchronizeColors.size(), 1u);
    EXPECT_EQ(p->_SynchronizeFlare.size(), 1u);
    EXPECT_EQ(p->_SynchronizeImageFill.size(), 1u);
    EXPECT_EQ(p->_SynchronizeLight.size(), 1u);
    EXPECT_EQ(p->_SynchronizeParticle.size(), 1u);
    EXPECT_EQ(p->_SynchronizeParticleNoice.size(), 1u);
    EXPECT_EQ(p->_SynchronizeParticleSize.size(), 1u);
    EXPECT_EQ(p->_SynchronizePosition.size(), 1u);
    EXPECT_EQ(p->_SynchronizeRotation.size(), 1u);
    EXPECT_EQ(p->_SynchronizeScale.size(), 1u);
    EXPECT_EQ(p->_SynchronizeUIGradient.size(), 1u);
    EXPECT_EQ(p->_SynchronizeUiEffectToneMode.size(), 1u);
    EXPECT_EQ(p->_SynchronizeVibration.size(), 1u);
    // No configurator added here belongs to this list, so it must stay empty even though
    // ParticleSize was registered.
    EXPECT_TRUE(p->_SynchronizeParticleSpwamedSize.empty());
  }
  EXPECT_EQ(record->AllUsedSynchronizablePlugins._SynchronizeImageFill[0]->BeatAmount, 1.0f);
  EXPECT_EQ(record->AllUsedSynchronizablePlugins._SynchronizeImageFill[0]->RestAmount, 0.1f);
}

// A configurator's threshold defaults to 0: its synchronizer fires whenever the value leaves or
// returns to 0.
TEST_F(Configurators, ThresholdLeftAtZeroFiresOnLeavingAndReturningToZero) {
  auto flare = add<AddInSynchronizeFlare>(false);
  flare->gameObject()->AddComponent<LensFlare>();
  auto vibration = add<AddInSynchronizeVibration>(false);
  // The first frame creates the synchronizers and gives them 0 as the value to compare the next
  // one with.
  s.frame(0);
  // Going from 0 to 0.5 passes a threshold of 0 but stays far below 10, so only the flare fires.
  s.frame(0.5f);
  EXPECT_TRUE(flare->added()->isBeat());
  EXPECT_FALSE(vibration->added()->isBeat()) << "threshold 10";
  // A steady 0.5 crosses nothing, and four frames are enough for the flare's beat to end. Without
  // this the next check could see the old beat.
  s.frames(4, 0.5f);
  EXPECT_FALSE(flare->added()->isBeat());
  s.frame(0);
  EXPECT_TRUE(flare->added()->isBeat());
}

}  // namespace
}  // namespace vantrel::beattest
