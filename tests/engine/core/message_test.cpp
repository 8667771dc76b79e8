// Host messages: delivery between frames, in order, to every component that registered the operation.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/log.h"
#include "test_components.h"

namespace vantrel::test {
namespace {

// Builds one receiver with three components in the order a, Quiet, b, which the delivery test
// relies on. They are added while the object is inactive so that the labels are set before Awake.
// The second clear drops the waking entries, but Start is still to come in the first frame.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    journal().clear();
    go = GameObject::Create("Receiver");
    go->SetActive(false);
    auto a = go->AddComponent<Recorder>();
    a->label = "a";
    go->AddComponent<Quiet>();
    auto b = go->AddComponent<Recorder>();
    b->label = "b";
    go->SetActive(true);
    journal().clear();
  }
  Player player;
  Ref<GameObject> go;
};

TEST_F(Messages, DeliveredInOrderToEveryComponentWithTheOperation) {
  player.SendMessage("Receiver", "Say", "one");
  player.SendMessage("Receiver", "Ping");
  EXPECT_TRUE(journal().empty()) << "nothing happens before the next frame";
  player.frame();
  // Say reaches two components because Quiet registers just Ping. Each message goes to all its
  // receivers, in component order, before the next message begins. Slicing five entries and
  // reading index 5 needs at least six in the journal.
  std::vector<std::string> head(journal().begin(), journal().begin() + 5);
  EXPECT_EQ(head, (std::vector<std::string>{"a.Say(one)", "b.Say(one)", "a.Ping", "quiet.Ping", "b.Ping"}));
  EXPECT_EQ(journal()[5], "a.Start") << "messages come before Start and Update";
}

TEST_F(Messages, UnknownObjectOrOperationDoesNothing) {
  LogCapture log;
  player.SendMessage("Nobody", "Ping");
  player.SendMessage("Receiver", "NoSuchOperation", "x");
  player.frame();
  go->SetActive(false);
  journal().clear();
  player.SendMessage("Receiver", "Ping");  // inactive objects are not found
  player.frame();
  EXPECT_TRUE(journal().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Messages, AThrowingHandlerIsLoggedAndTheOthersStillRun) {
  LogCapture log;
  player.SendMessage("Receiver", "Fail", "boom");
  player.SendMessage("Receiver", "Ping");
  player.frame();
  // One line for each Recorder: the first handler's exception stops neither the second handler nor
  // the Ping queued behind it.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Fail called with boom", "Fail called with boom"}));
  EXPECT_NE(std::find(journal().begin(), journal().end(), "b.Ping"), journal().end());
}

TEST_F(Messages, MessagesFromAnotherThreadArriveInOrder) {
  std::thread t([this] {
    for (int i = 0; i < 100; ++i) player.SendMessage("Receiver", "Say", std::to_string(i));
  });
  // Joining before the frame guarantees that all 100 messages are queued when delivery starts.
  t.join();
  player.frame();
  std::vector<std::string> says;
  // Recorder b journals each message too, so the entries are filtered by the prefix "a.Say(" to
  // get 100 rather than 200.
  for (const auto& j : journal())
    if (j.rfind("a.Say(", 0) == 0) says.push_back(j);
  ASSERT_EQ(says.size(), 100u);
  EXPECT_EQ(says.front(), "a.Say(0)");
  EXPECT_EQ(says.back(), "a.Say(99)");
}

TEST_F(Messages, DeviceInputLastsOneFrame) {
  struct Pauses : RoutineBehaviour {
    std::vector<std::string> seen;
    void OnApplicationPause(bool p) override { seen.push_back(p ? "pause" : "resume"); }
    void OnApplicationFocus(bool f) override { seen.push_back(f ? "focus" : "blur"); }
    void Update() override {
      if (Input::GetKeyDown(KeyCode::Escape)) seen.push_back("back");
    }
  };
  auto p = go->AddComponent<Pauses>();
  player.frame();
  player.injectPause(true);
  player.injectFocus(false);
  player.injectBackKey();
  player.frame();
  // The key counts as down for the frame after its injection and no longer, so this frame must not
  // add a second "back".
  player.frame();
  EXPECT_EQ(p->seen, (std::vector<std::string>{"pause", "blur", "back"}));
}

TEST_F(Messages, AppEventsCanBeDeliveredBetweenFramesAndOnlyOnce) {
  // A host whose frames stop while the app is away tells the components at once.
  struct Pauses : RoutineBehaviour {
    std::vector<std::string> seen;
    void OnApplicationPause(bool p) override { seen.push_back(p ? "pause" : "resume"); }
    void OnApplicationFocus(bool f) override { seen.push_back(f ? "focus" : "blur"); }
  };
  auto p = go->AddComponent<Pauses>();
  player.frame();
  player.injectFocus(false);
  player.injectPause(true);
  // Both notifications arrive inside this call, in the order they were injected, and are then used
  // up, so the next frame does not repeat them.
  player.deliverAppEvents();
  EXPECT_EQ(p->seen, (std::vector<std::string>{"blur", "pause"}));
  player.frame();
  EXPECT_EQ(p->seen.size(), 2u) << "each notification reaches a component once";
}

TEST(RealTimeClockRestart, TheFrameAfterAStandstillIsAnOrdinaryOne) {
  RealTimeClock clock;
  // With no earlier reading to measure from, the clock returns the nominal step of 1/60 s. After
  // restart() it does so again, and the second sleep leaves no trace.
  EXPECT_DOUBLE_EQ(clock.nextFrameSeconds(), 1.0 / 60.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_GE(clock.nextFrameSeconds(), 0.1) << "without a restart the time away counts";
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  clock.restart();
  EXPECT_DOUBLE_EQ(clock.nextFrameSeconds(), 1.0 / 60.0);
}

}  // namespace
}  // namespace vantrel::test
