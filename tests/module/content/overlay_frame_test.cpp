// Overlays and frames: loads through the shared package sequence, one instance of each kind, the
// orientation variant, removal, and what a theme load does to them.
#include <gtest/gtest.h>

#include "content_fixture.h"

namespace vantrel::test {
namespace {

// Sends load and destroy messages to the LoadOverlayFrame object and checks the three places where
// a choice shows up: the flag on the app object, the instance and template held by the loader, and
// the children of the scene root. Messages carry a field list, template name then package path,
// separated by question marks. An empty list repeats the previous one. SetUp writes two packages,
// each with one overlay and one frame, so that a second load can replace the first.
class OverlaysAndFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    first = writePackage("decor1.pkg", {{"Hearts", variantTemplate("Hearts", "OverlayData", "OverlayObject")},
                                         {"Gold", variantTemplate("Gold", "FrameData", "FrameObject")}});
    second = writePackage("decor2.pkg", {{"Stars", variantTemplate("Stars", "OverlayData", "OverlayObject")},
                                          {"Wood", variantTemplate("Wood", "FrameData", "FrameObject")}});
  }
  void load(const std::string& op, const std::string& fields) {
    s.send("LoadOverlayFrame", op, fields);
    s.settle(30);
  }
  ContentScene s;
  std::string first, second;
};

// Pointers to members let one test body run for overlays and frames alike: flag is read on s.app,
// instance and bundle on s.overlays, and root on the scene itself.
struct Kind {
  const char* load;
  const char* destroy;
  const char* firstName;
  const char* secondName;
  bool dontDestroyScript::*flag;
  Ref<GameObject> LoadOverlayFrame::*instance;
  Ref<Template> LoadOverlayFrame::*bundle;
  Ref<GameObject> ContentScene::*root;
};

const Kind kKinds[] = {
    {"LoadOverlay", "destroyOverlay", "Hearts", "Stars", &dontDestroyScript::isOverlay,
     &LoadOverlayFrame::OverlayBundleObject, &LoadOverlayFrame::OverlayBundle, &ContentScene::overlayRoot},
    {"LoadFrame", "destroyFrame", "Gold", "Wood", &dontDestroyScript::IsFrame, &LoadOverlayFrame::FrameBundleObject,
     &LoadOverlayFrame::FrameBundle, &ContentScene::frameRoot},
};

TEST_F(OverlaysAndFrames, SquareShowsTheThirdVariantAndASecondLoadReplacesTheFirst) {
  // Code 3 selects the last of the three variants checked below; it is sent once and holds for
  // both kinds.
  s.send("ThemeLoader", "themeSize", "3");
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.load);
    load(k.load, std::string(k.firstName) + "?" + first);
    EXPECT_TRUE(s.app.get()->*k.flag);
    Ref<GameObject> shown = s.overlays.get()->*k.instance;
    ASSERT_TRUE(shown);
    EXPECT_EQ(ContentScene::childNames(s.*k.root), std::vector<std::string>{k.firstName});
    const auto& variants = shown->children();
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_FALSE(variants[0]->activeSelf());
    EXPECT_FALSE(variants[1]->activeSelf());
    EXPECT_TRUE(variants[2]->activeSelf());

    // The third field has no effect on the load, which needs just the name and the path.
    load(k.load, std::string(k.secondName) + "?" + second + "?ignored");
    // shown is a separate reference to the first instance, so it turns false when that object is
    // destroyed, whatever the loader now holds.
    EXPECT_FALSE(shown) << "the first instance is gone";
    EXPECT_EQ(ContentScene::childNames(s.*k.root), std::vector<std::string>{k.secondName});
    EXPECT_EQ((s.overlays.get()->*k.bundle)->objects.at(0).name, k.secondName);

    load(k.load, "");  // the previous list again
    EXPECT_EQ(ContentScene::childNames(s.*k.root), std::vector<std::string>{k.secondName});
    EXPECT_EQ(s.log.contains("Overlay Object ex : "), false);
  }
}

TEST_F(OverlaysAndFrames, EmptyListWithoutAnEarlierOneFails) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.load);
    // Each test starts with a fresh scene, so no earlier list exists for the empty one to repeat.
    load(k.load, "");
    EXPECT_TRUE(s.log.contains("field list has 0 fields; two are needed"));
    EXPECT_FALSE(s.app.get()->*k.flag);
  }
}

TEST_F(OverlaysAndFrames, DestroyFrameThenAThemeLoadLeavesNoFrameAndKeepsTheOverlayInstance) {
  const std::string themes = writePackage("themes.pkg", {{"ThemeA", themeTemplate("ThemeA")}});
  load("LoadOverlay", "Hearts?" + first);
  load("LoadFrame", "Gold?" + first);
  load("destroyFrame", "");
  EXPECT_FALSE(s.app->IsFrame);
  EXPECT_FALSE(s.overlays->FrameBundleObject);
  EXPECT_TRUE(ContentScene::childNames(s.frameRoot).empty());
  EXPECT_TRUE(s.overlays->FrameBundle.get()) << "the template stays for a later load";

  // The list's third and fourth fields are empty: no song and no particle.
  s.send("ThemeLoader", "DownloadAssetBundle", "ThemeA?" + themes + "??");
  s.settle();
  EXPECT_FALSE(s.app->IsFrame);
  EXPECT_FALSE(s.app->isOverlay) << "the output will not re-create the overlay";
  EXPECT_TRUE(s.overlays->OverlayBundleObject) << "but the preview keeps showing it";
  EXPECT_TRUE(ContentScene::childNames(s.frameRoot).empty());
}

TEST_F(OverlaysAndFrames, AFailedLoadDropsTheChoiceSoTheOutputDoesNotWaitForIt) {
  const std::string missing = (scratch() / "nothing.pkg").string();
  struct Case {
    std::string fields;
    bool templateKept;  // an unopenable package leaves the slot as it was
  } cases[] = {{"Nope?" + first, false}, {"Hearts?" + missing, true}};
  // The first case opens the package but finds no Nope in it, and the template slot ends empty.
  // The second cannot open the package, and the slot still holds Hearts. Either way the instance
  // and the flag are gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    load("LoadOverlay", "Hearts?" + first);
    Ref<GameObject> before = s.overlays->OverlayBundleObject;
    ASSERT_TRUE(before);
    // Clears what the successful load logged, so the line checked below comes from the failing
    // one.
    s.log.clear();
    load("LoadOverlay", c.fields);
    EXPECT_FALSE(before) << "the previous instance was destroyed first";
    EXPECT_FALSE(s.overlays->OverlayBundleObject);
    EXPECT_EQ(static_cast<bool>(s.overlays->OverlayBundle.get()), c.templateKept);
    EXPECT_FALSE(s.app->isOverlay);
    EXPECT_TRUE(s.log.contains("; no overlay is chosen"));
  }
}

}  // namespace
}  // namespace vantrel::test
