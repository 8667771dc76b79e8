// Lights, 2D lights, lens flares and line renderers: their template form and the line's points.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/template.h"
#include "engine/scene2d/lights.h"
#include "engine/scene2d/line_renderer.h"

namespace vantrel::test {
namespace {

// Each component goes into the template as JSON and is read back from the instantiated object, so
// the test covers field names, the enum given as text and the colour forms together.
TEST(Scene2dLights, LoadFromTemplates) {
  Player player;
  auto flareTex = makeObject<Texture>(8, 8);
  TemplateBuilder b;
  b.asset("flare.png", flareTex);
  int root = b.object("Lights");
  // Three colour numbers are enough: the alpha left out here is expected to read back as 1.
  b.component(root, "Light", {{"type", "Spot"}, {"color", {1, 0.5, 0}}, {"intensity", 2.5}, {"range", 4}});
  b.component(root, "Light2D", {{"color", "#00FF00"}, {"intensity", 0.5}, {"radius", 3}});
  b.component(root, "LensFlare", {{"flare", {{"asset", "flare.png"}}}, {"brightness", 10}, {"color", {0, 0, 1, 0.5}}});
  auto go = Instantiate(b.build());
  auto light = go->GetComponent<Light>();
  EXPECT_EQ(light->lightType, LightType::Spot);
  EXPECT_EQ(light->color, (Color{1, 0.5f, 0, 1}));
  EXPECT_FLOAT_EQ(light->intensity, 2.5f);
  EXPECT_FLOAT_EQ(light->range, 4);
  auto l2 = go->GetComponent<Light2D>();
  EXPECT_EQ(l2->color, (Color{0, 1, 0, 1}));
  EXPECT_FLOAT_EQ(l2->radius, 3);
  auto flare = go->GetComponent<LensFlare>();
  // The references are compared, so the asset name must resolve to the very texture registered
  // with the builder, not to a copy.
  EXPECT_EQ(flare->flare, flareTex);
  EXPECT_FLOAT_EQ(flare->brightness, 10);
}

TEST(Scene2dLines, PointsFollowCountAndIndex) {
  Player player;
  TemplateBuilder b;
  int root = b.object("Line");
  b.component(root, "LineRenderer",
              {{"positions", {{0, 0, 0}, {1, 1, 0}}}, {"positionCount", 3}, {"startWidth", 0.1}, {"endColor", {1, 0, 0}}});
  auto lr = Instantiate(b.build())->GetComponent<LineRenderer>();
  // Two points and a count of 3 leave a third point, which must start at the origin.
  ASSERT_EQ(lr->positionCount(), 3) << "the count given after the points resizes them";
  EXPECT_EQ(lr->GetPosition(1), (Vector3{1, 1, 0}));
  EXPECT_EQ(lr->GetPosition(2), (Vector3{0, 0, 0}));

  lr->SetPosition(2, {5, 6, 7});
  EXPECT_EQ(lr->GetPosition(2), (Vector3{5, 6, 7}));

  LogCapture log;
  // With three points the valid indexes are 0 to 2, so 3 is the first one past the end. Each of
  // these three bad calls must log a message and leave the points alone.
  lr->SetPosition(3, {9, 9, 9});
  lr->setPositionCount(-1);
  EXPECT_EQ(lr->GetPosition(-1), (Vector3{}));
  EXPECT_EQ(lr->positionCount(), 3) << "bad indexes and counts change nothing";
  EXPECT_EQ(lr->GetPosition(2), (Vector3{5, 6, 7}));
  EXPECT_TRUE(log.has("LineRenderer 'Line': point 3 is outside 0..2"));
  EXPECT_TRUE(log.has("LineRenderer 'Line': invalid point count -1"));
  EXPECT_TRUE(log.has("LineRenderer 'Line': point -1 is outside 0..2"));

  // Shrinking drops points from the end, so the first one survives.
  lr->setPositionCount(1);
  EXPECT_EQ(lr->positions(), (std::vector<Vector3>{{0, 0, 0}}));
}

}  // namespace
}  // namespace vantrel::test
