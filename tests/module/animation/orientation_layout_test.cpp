// OrientationLayout: a photo theme's object placed for the orientation the theme is made in.
#include <gtest/gtest.h>

#include "engine/assets/template_reader.h"
#include "engine/core/template.h"
#include "engine/ui/rect_transform.h"
#include "module/animation/orientation_layout.h"
#include "module/animation/scene_behaviours.h"
#include "module/animation/test_scene.h"

namespace vantrel::moduletest {
namespace {

// Builds a one-badge theme from JSON and checks where OrientationLayout puts the badge. The
// caller's text becomes the component's fields, so a test can supply complete, short or mismatched
// lists. The badge also carries StopRotation with a position of its own, which lets the tests see
// whether the two components agree after some frames. ThemeOrientation has to be set before the
// theme is instantiated, since the placement is chosen at creation.
Ref<Template> themeWith(const std::string& layoutFields) {
  const std::string json = R"({"roots": [{"name": "Theme", "rectTransform": {"sizeDelta": [720, 1280]},
    "children": [{"name": "Badge", "rectTransform": {"anchoredPosition": [250, 520], "sizeDelta": [170, 170]},
      "components": [{"type": "OrientationLayout", "fields": )" +
                           layoutFields + R"(},
                     {"type": "StopRotation", "fields": {"CurPos": [2.5, 5.2, 0]}}]}]}]})";
  // The template names no asset, so the lookup exists only to fail loudly if one is requested.
  return readTemplateJson(json,
                          [](const std::string& path) -> Ref<Object> { throw std::runtime_error("no asset " + path); });
}

// Orientation codes count from 1 while the lists count from 0: code 2 takes the second entries,
// position 380, 510, size 180 and scale 1.1.
TEST(OrientationLayout, PlacesItsObjectForTheOrientationItIsCreatedIn) {
  const std::string fields = R"({"anchoredPosition": [[250, 520], [380, 510], [330, 330]],
    "sizeDelta": [[170, 170], [180, 180], [200, 200]], "localScale": [[1, 1, 1], [1.1, 1.1, 1], [0.9, 0.9, 1]]})";
  struct Case {
    int code;
    Vector2 position, size;
    float scale;
  } cases[] = {{1, {250, 520}, {170, 170}, 1}, {2, {380, 510}, {180, 180}, 1.1f}, {3, {330, 330}, {200, 200}, 0.9f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.code));
    ModuleScene scene;
    scene.app->ThemeOrientation = c.code;
    Ref<GameObject> theme = Instantiate(themeWith(fields));
    auto badge = theme->transform().Find("Badge");
    ASSERT_TRUE(badge.get());
    auto* rect = dynamic_cast<RectTransform*>(badge.get());
    ASSERT_NE(rect, nullptr);
    // These checks come before a frame has run, so the layout must already be applied when
    // Instantiate returns.
    EXPECT_EQ(rect->anchoredPosition(), c.position);
    EXPECT_EQ(rect->sizeDelta(), c.size);
    EXPECT_FLOAT_EQ(rect->localScale.x, c.scale);
    // StopRotation gets two frames to act. Had it kept the template's CurPos of 2.5, 5.2, it could
    // pull the badge away from the place just checked.
    scene.frames(2);
    // The held object holds the layout's place, not the template's portrait one.
    const Vector3 held = badge->gameObject()->GetComponent<StopRotation>()->CurPos;
    EXPECT_NEAR(held.x, c.position.x, 1e-3);
    EXPECT_NEAR(held.y, c.position.y, 1e-3);
    EXPECT_NEAR(rect->anchoredPosition().x, c.position.x, 1e-3);
    EXPECT_FALSE(scene.log.contains("Orientation layout ex : "));
  }
}

// One bad list rejects the whole layout. In the second case sizeDelta has a valid third entry, yet
// the size stays 170 because localScale has one entry instead of three. Code 4 fails although its
// list is complete.
TEST(OrientationLayout, AListWithoutOneEntryPerOrientationKeepsTheTemplatePlacement) {
  struct Case {
    const char* name;
    const char* fields;
    int code;
  } cases[] = {
      {"two entries", R"({"anchoredPosition": [[0, 0], [10, 10]]})", 1},
      {"one list right, one short", R"({"sizeDelta": [[1, 1], [2, 2], [3, 3]], "localScale": [[2, 2, 1]]})", 3},
      {"an orientation code without an entry", R"({"anchoredPosition": [[0, 0], [10, 10], [20, 20]]})", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleScene scene;
    scene.app->ThemeOrientation = c.code;
    Ref<GameObject> theme = Instantiate(themeWith(c.fields));
    auto* rect = dynamic_cast<RectTransform*>(theme->transform().Find("Badge").get());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->anchoredPosition(), (Vector2{250, 520}));
    EXPECT_EQ(rect->sizeDelta(), (Vector2{170, 170}));
    EXPECT_FLOAT_EQ(rect->localScale.x, 1);
    EXPECT_TRUE(scene.log.contains("Orientation layout ex : ")) << "the fault is logged";
  }
}

}  // namespace
}  // namespace vantrel::moduletest
