// Host calls through the Java-bridge model: the activity goes first, arguments keep their kinds,
// and a failure is one log line made of the call's prefix and the failure's message.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "app/desktop_host.h"
#include "module/bridge/host_call.h"

namespace vantrel {
namespace {

// One call as the host received it, with the argument kinds preserved.
struct Seen {
  std::string method;
  std::vector<JavaValue> args;
};

class HostCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    host = DesktopHost::create();
    host->onCall([this](const std::string& m, const std::vector<JavaValue>& a) { seen.push_back({m, a}); });
    setJavaBridge(host);
  }
  // The bridge is global and the host's callback captures this fixture, so the bridge is cleared
  // before the fixture goes away.
  void TearDown() override { setJavaBridge(nullptr); }
  std::shared_ptr<DesktopHost> host;
  std::vector<Seen> seen;
  LogCapture log;
};

TEST_F(HostCalls, ArgumentsArriveAfterTheActivityWithTheirKinds) {
  EXPECT_TRUE(callHost("E1 : ", "themeplaypause", {javaBool(true)}));
  EXPECT_TRUE(callHost("E1 : ", "EditInput", {javaString("{\"Bdate\":\"0\"}")}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "themeplaypause");
  // One argument was passed and one is recorded: the activity is not part of the recorded list.
  ASSERT_EQ(seen[0].args.size(), 1u);
  // std::get throws if the variant holds another kind, so this checks the kind as well as the
  // value.
  EXPECT_EQ(std::get<bool>(seen[0].args[0]), true) << "a boolean stays a boolean";
  EXPECT_EQ(std::get<std::string>(seen[1].args[0]), "{\"Bdate\":\"0\"}");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(HostCalls, FailuresAreOneLineWithThePrefix) {
  host->removeMethod("backToMain");
  EXPECT_FALSE(callHost("Exit ex: ", "backToMain"));
  // The failure happens before the host's callback is reached.
  EXPECT_TRUE(seen.empty());
  ASSERT_EQ(log.lines().size(), 1u);
  // rfind with position 0 can match only at the start, so a result of 0 means "starts with". The
  // rest of the line is left open.
  EXPECT_EQ(log.lines()[0].rfind("Exit ex: java.lang.NoSuchMethodError", 0), 0u) << log.lines()[0];

  // Only the global bridge is dropped. The log keeps its first line, so the new one is at index 1.
  setJavaBridge(nullptr);  // no host app at all
  EXPECT_FALSE(callHost("img = ", "SelectPhotos"));
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[1].rfind("img = java.lang.ClassNotFoundException", 0), 0u) << log.lines()[1];
}

// Unlike callHost, which logs one line per failure, this call writes two, in this order: the
// message, then the stack trace.
TEST_F(HostCalls, FailingLoadVideoWritesMessageAndStackTrace) {
  host->removeMethod("LoadVideo");
  callHostLoadVideo();
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].rfind("LoadVideo Ex : java.lang.NoSuchMethodError", 0), 0u);
  EXPECT_EQ(log.lines()[1].rfind("LoadVideo StackTrace Ex : at ", 0), 0u) << log.lines()[1];
}

TEST_F(HostCalls, NoHandleIsCachedBetweenCalls) {
  EXPECT_TRUE(callHost("Ex : ", "OpenMotion"));
  // The method is removed after a successful call, since a handle kept from that call would let
  // the second one succeed.
  host->removeMethod("OpenMotion");
  EXPECT_FALSE(callHost("Ex : ", "OpenMotion")) << "the second call looks the class up again";
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace vantrel
