// Scene loading and objects kept across scenes.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "test_components.h"

namespace vantrel::test {
namespace {

Ref<Template> sceneWith(const std::string& objName, const std::string& label) {
  TemplateBuilder b;
  int a = b.object(objName);
  b.component(a, "Recorder", {{"label", label}});
  b.object("Floor");
  return b.build();
}

TEST(Scenes, LoadCompletesNextFrameKeepingKeptObjects) {
  journal().clear();
  Player player;
  player.registerScene("One", sceneWith("First", "one"));
  player.registerScene("Two", sceneWith("Second", "two"));
  // Loading is merely requested here; the active scene name stays empty until the next frame
  // carries it out.
  player.LoadScene("One");
  EXPECT_EQ(player.activeSceneName(), "");
  player.frame();
  EXPECT_EQ(player.activeSceneName(), "One");
  ASSERT_TRUE(GameObject::Find("First"));

  auto kept = GameObject::Create("Keeper");
  DontDestroyOnLoad(kept);
  // This handle is held across the load to show that the old scene's object is destroyed, whereas
  // the object marked with DontDestroyOnLoad lives on.
  Ref<GameObject> first = GameObject::Find("First");
  // Drops the entries from scene One's own waking, so that the journal starts with its teardown.
  journal().clear();

  auto op = player.LoadSceneAsync("Two");
  EXPECT_FALSE(op->isDone());
  player.frame();
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(player.activeSceneName(), "Two");
  EXPECT_FALSE(first);
  EXPECT_TRUE(kept);
  EXPECT_TRUE(GameObject::Find("Second"));
  EXPECT_TRUE(GameObject::Find("Keeper"));
  // The old scene's objects go before the new ones wake; Start comes in the same frame.
  std::vector<std::string> head(journal().begin(), journal().begin() + 5);
  EXPECT_EQ(head, (std::vector<std::string>{"one.OnDisable", "one.OnDestroy", "two.Awake", "two.OnEnable", "two.Start"}));
}

TEST(Scenes, UnknownSceneIsLoggedAndIgnored) {
  Player player;
  LogCapture log;
  auto op = player.LoadSceneAsync("Nowhere");
  // For an unknown name the returned operation is already done, so code that polls it does not
  // wait for a load that will never happen. The active scene is left as it was.
  EXPECT_TRUE(op->isDone());
  player.frame();
  EXPECT_EQ(player.activeSceneName(), "");
  EXPECT_TRUE(log.contains("Nowhere"));
}

}  // namespace
}  // namespace vantrel::test
