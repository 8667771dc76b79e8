// Applying edited texts: the respawn with the text record, its guarded steps, and the small
// text-mirroring components.
#include <gtest/gtest.h>

#include "content_fixture.h"
#include "module/beatsync/particle_data.h"
#include "module/content/copy_text.h"

namespace vantrel::test {
namespace {

// Follows an EditText message through to the running theme: a waiting dialog opens, the old
// instance is destroyed, and after a wait in scaled time the template is instantiated again and
// the texts from the JSON are written into its slots. SetUp loads a theme with two editable texts,
// "first" and "second", and clears the recorded calls and log, so that a test sees just its own.
// The last test uses no theme: it covers CopyText, which copies once, and CopyTextMesh, which
// copies every frame.
class TextEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    // A template-configured theme: its ParticleData holds two editable portrait texts.
    const std::string themes = writePackage("text-themes.pkg", {{"Wishes", particleTemplate("Wishes")}});
    s.send("ThemeLoader", "DownloadAssetBundle", "Wishes?" + themes + "??");
    s.settle();
    ASSERT_TRUE(s.pc->ThemeLoadObj);
    s.calls.clear();
    s.log.clear();
  }
  /// The editable texts of the theme instance now running.
  std::vector<std::string> shownTexts() {
    std::vector<std::string> out;
    // Reads through ParticleData::instance, so it has to be called after the respawn to see the
    // new texts.
    for (const auto& t : ParticleData::instance->EditableText.at(0)._Text) out.push_back(t->text);
    return out;
  }
  void edit(const std::string& json) {
    s.send("getTextData", "EditText", json);
    // Twelve frames are enough for the destroy, the scaled wait and the respawn at normal time
    // scale.
    for (int i = 0; i < 12; ++i) s.player.frame();
  }
  ContentScene s;
};

TEST_F(TextEdits, RespawnsAfterAScaledWaitAndAppliesTheTexts) {
  Ref<GameObject> before = s.pc->ThemeLoadObj;
  s.replayButton->SetActive(true);
  s.send("getTextData", "EditText", R"({"Bdate":"0","Bmonth":"0","data":["Anna","Ben"]})");
  EXPECT_FALSE(s.replayButton->activeSelf());
  ASSERT_GE(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].method, "ShowDailog");
  EXPECT_EQ(s.calls[0].args, std::vector<std::string>{"Please wait! Rendering Preview."});
  // Stopping scaled time holds the respawn back: 30 frames pass with no theme under the root, and
  // it appears within 8 frames of the scale returning to 1.
  s.player.timeScale = 0;
  for (int i = 0; i < 30; ++i) s.player.frame();
  EXPECT_FALSE(before) << "the old instance is destroyed before the wait";
  EXPECT_TRUE(ContentScene::childNames(s.themeRoot).empty()) << "the wait is in scaled time";
  s.player.timeScale = 1;
  for (int i = 0; i < 8; ++i) s.player.frame();
  EXPECT_EQ(ContentScene::childNames(s.themeRoot), std::vector<std::string>{"Wishes"});
  EXPECT_EQ(shownTexts(), (std::vector<std::string>{"Anna", "Ben"}));
  EXPECT_EQ(s.pc->data.data, (std::vector<std::string>{"Anna", "Ben"}));
  EXPECT_EQ(s.calls.back().method, "CloseDailog");
}

TEST_F(TextEdits, FewerAndMoreNamesThanSlots) {
  // With three names for two slots, Z is unused and nothing is logged. With X alone, slot 0 is
  // written before the lookup of element 1 fails, so slot 1 keeps "second". Without a data member
  // the first lookup fails and both template texts stay.
  struct Case {
    std::string json;
    std::vector<std::string> shown;
    bool failureLogged;
  } cases[] = {
      {R"({"data":["X","Y","Z"]})", {"X", "Y"}, false},
      {R"({"data":["X"]})", {"X", "second"}, true},
      {R"({"Bdate":"1"})", {"first", "second"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    s.log.clear();
    edit(c.json);
    EXPECT_EQ(shownTexts(), c.shown);
    EXPECT_EQ(s.log.contains("EditText ParticleData Ex :the text record has no"), c.failureLogged);
  }
}

TEST_F(TextEdits, MalformedJsonIsLoggedAndTheThemeKeepsRunning) {
  for (const char* bad : {"{oops", "", "[]", R"({"data":[1]})", "\xff\xfe"}) {
    SCOPED_TRACE(bad);
    s.log.clear();
    s.calls.clear();
    edit(bad);
    EXPECT_TRUE(s.log.contains("EditText ParticleData Ex :")) << "logged with the step's prefix";
    EXPECT_EQ(ContentScene::childNames(s.themeRoot), std::vector<std::string>{"Wishes"});
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"first", "second"})) << "the template's texts";
    EXPECT_EQ(s.count("CloseDailog"), 1);
  }
}

TEST_F(TextEdits, WithoutAThemeTemplateTheDialogIsStillClosed) {
  // Clearing the template makes the respawn fail after the dialog has opened, so the failure path
  // has to close it.
  s.app->instantiateObj = {};
  edit(R"({"data":["X"]})");
  EXPECT_TRUE(s.log.contains("EditText respawn failed: The template you want to instantiate is null.; closing the waiting dialog"));
  EXPECT_FALSE(s.app->isDailogOpen);
  EXPECT_EQ(s.count("CloseDailog"), 1);
}

TEST(CopyTexts, CopyTextOnceAtStartAndCopyTextMeshEveryFrame) {
  Player player;
  auto source = GameObject::Create("Source")->AddComponent<Text>();
  source->text = "Happy Birthday";

  auto plainObj = GameObject::Create("Plain");
  // The object stays inactive while its components are set up, so originaltext is assigned before
  // CopyText starts.
  plainObj->SetActive(false);
  auto plain = plainObj->AddComponent<Text>();
  auto copy = plainObj->AddComponent<CopyText>();
  copy->originaltext = source;
  plainObj->SetActive(true);

  auto styledObj = GameObject::Create("Styled");
  styledObj->SetActive(false);
  auto styled = styledObj->AddComponent<StyledText>();
  auto mesh = styledObj->AddComponent<CopyTextMesh>();
  mesh->simpleText = source;
  styledObj->SetActive(true);

  player.frame();
  EXPECT_EQ(plain->text, "Happy Birthday");
  EXPECT_EQ(styled->text, "Happy Birthday");
  source->text = "Congratulations";
  player.frame();
  EXPECT_EQ(plain->text, "Happy Birthday") << "copied once";
  EXPECT_EQ(styled->text, "Congratulations") << "followed every frame";

  // Capture begins here, so the one line counted below comes from the two frames without a source
  // text.
  LogCapture log;
  mesh->simpleText = {};
  player.frame();
  player.frame();
  EXPECT_EQ(log.lines().size(), 1u) << "a missing text is reported once, not every frame";
}

}  // namespace
}  // namespace vantrel::test
