// A theme-like template with every kind of scene element, loaded from a package built from
// tests/data/scene-elements and run for a few hundred fixed-step frames.
#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/assets/asset_package.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "engine/scene2d/lights.h"
#include "engine/scene2d/line_renderer.h"
#include "engine/scene2d/particle_system.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

namespace vantrel {

// Hears the same animation events the emitter gets (every component of the animated object that
// has the operation receives them).
class EventTally : public RoutineBehaviour {
  VANTREL_OBJECT(EventTally, RoutineBehaviour)
 public:
  std::vector<std::pair<std::string, float>> heard;
  void Clear() { heard.emplace_back("Clear", static_cast<float>(Player::current().time())); }
  void Play() { heard.emplace_back("Play", static_cast<float>(Player::current().time())); }
  void Stop() { heard.emplace_back("Stop", static_cast<float>(Player::current().time())); }
};
VANTREL_REGISTER(EventTally) {
  t.op("Clear", &EventTally::Clear);
  t.op("Play", &EventTally::Play);
  t.op("Stop", &EventTally::Stop);
}

namespace {

TEST(SceneElements, PackagedTemplateRunsWithItsEventsCurvesAndEmitter) {
  Player player;
  std::string error;
  Ref<AssetPackage> package = AssetPackage::LoadFromFile(VANTREL_BINARY_DIR "/test-packages/scene-elements.pkg", &error);
  ASSERT_TRUE(package) << error;
  Ref<Template> tmpl = package->LoadAsset("Elements", &Template::staticType()).as<Template>();
  ASSERT_TRUE(tmpl);
  package->Unload(false);

  Ref<GameObject> root = Instantiate(tmpl);
  Ref<EventTally> tally = root->AddComponent<EventTally>();
  Ref<Image> photo = root->transform().Find("Canvas/Photo")->GetComponent<Image>();
  Ref<Light> light = root->transform().Find("Glow")->GetComponent<Light>();
  Ref<ParticleSystem> emitter = root->GetComponent<ParticleSystem>();
  ASSERT_TRUE(photo && light && emitter);
  EXPECT_EQ(root->transform().Find("Canvas/Title")->GetComponent<Text>()->text, "Happy Birthday");
  EXPECT_EQ(root->transform().Find("Line")->GetComponent<LineRenderer>()->positionCount(), 3);
  EXPECT_TRUE(root->transform().Find("Flare")->GetComponent<LensFlare>());

  // Half-way through the first pass the photo's alpha peaks and the fill is at one half.
  for (int i = 0; i < 30; ++i) player.frame();
  EXPECT_NEAR(photo->color.a, 1.0f, 0.05f);
  EXPECT_NEAR(photo->fillAmount(), 0.5f, 0.05f);
  EXPECT_GT(light->intensity, 1.5f);

  for (int i = 30; i < 120; ++i) player.frame();
  EXPECT_FALSE(emitter->particles().empty()) << "the emitter plays and emits";
  for (int i = 120; i < 300; ++i) player.frame();
  // Three passes of the pulse (events at 0 and 0.5 each); reaching the exit time at 3 s crosses the
  // start of a fourth pass, then the looping hold state fires its end event at 4 s and 5 s.
  std::vector<std::string> names;
  for (const auto& [name, at] : tally->heard) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Clear", "Play", "Clear", "Play", "Clear", "Play", "Clear", "Stop", "Stop"}));
  ASSERT_EQ(tally->heard.size(), 9u);
  EXPECT_NEAR(tally->heard[3].second, 1.5f, 0.02f);
  EXPECT_NEAR(tally->heard[6].second, 3.0f, 0.02f);
  EXPECT_NEAR(tally->heard[7].second, 4.0f, 0.02f);
  EXPECT_EQ(root->GetComponent<Animator>()->currentStateName(0), "Hold");
  EXPECT_NEAR(photo->color.a, 1.0f, 1e-4f) << "the hold state writes a constant";
  EXPECT_FALSE(emitter->isPlaying()) << "the hold state's end event stopped the emitter";
}

}  // namespace
}  // namespace vantrel
