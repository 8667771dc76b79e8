// The JNI bridge inside a JVM that the test starts: values crossing both ways, every failure as a
// JavaException that reads like Java's own, threads the JVM does not know, runnables, and the
// module's host-call paths over it. Without a JDK at build time there is nothing to test.
#include <gtest/gtest.h>

#if __has_include(<jni.h>) && defined(VANTREL_TEST_HOST_CLASSES)

#include <atomic>
#include <thread>

#include "engine/core/log.h"
#include "host-java/native/jni_bridge.h"
#include "module/bridge/host_call.h"

namespace vantrel::test {
namespace {

// Calls one Java fixture class through JniBridge and compares the converted results, or the text
// of the exception thrown, with literals. jvm() starts the virtual machine on first use and
// registers the native callback for runnables; SetUp then makes a new bridge and looks the fixture
// up again, so tests share the machine but not the bridge. The last test also swaps process-wide
// settings and puts them back before its first fatal assertion.
const char* kFixture = "com.vantrel.testhost.BridgeFixture";

void JNICALL runNative(JNIEnv* env, jclass, jlong handle) { JniBridge::runNative(env, handle); }

// One JVM for the whole program (a process can start only one).
JNIEnv* jvm() {
  // The initializer runs once and a null result is kept too, so after a failed start each fixture
  // test fails in SetUp instead of trying again. The JNIEnv is valid only on the thread that made
  // the JVM.
  static JNIEnv* env = [] {
    // The options hold raw pointers into this string, so it must live until JNI_CreateJavaVM
    // returns.
    std::string classPath = std::string("-Djava.class.path=") + VANTREL_TEST_HOST_CLASSES + ":" + VANTREL_PLAYER_JAR;
    JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr},
                              {const_cast<char*>("-Djava.awt.headless=true"), nullptr}};
    JavaVMInitArgs args{JNI_VERSION_1_6, 2, options, JNI_FALSE};
    JavaVM* vm = nullptr;
    JNIEnv* e = nullptr;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&e), &args) != JNI_OK) return static_cast<JNIEnv*>(nullptr);
    setJavaVm(vm);
    jclass runnable = e->FindClass("com/vantrel/player/NativeRunnable");
    JNINativeMethod m{const_cast<char*>("runNative"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(runNative)};
    if (!runnable || e->RegisterNatives(runnable, &m, 1) != 0) return static_cast<JNIEnv*>(nullptr);
    return e;
  }();
  return env;
}

class JniBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test uses a null bridge or
    // fixture.
    ASSERT_NE(jvm(), nullptr) << "the JVM did not start";
    bridge = JniBridge::create(jvm(), nullptr, "com.vantrel.player.NativeRunnable");
    fixture = bridge->findClass(kFixture);
  }
  std::shared_ptr<JniBridge> bridge;
  std::shared_ptr<JavaClass> fixture;
};

TEST_F(JniBridgeTest, ValuesCrossBothWays) {
  // Texts beyond ASCII, an embedded NUL and a character outside the BMP survive the round trip.
  for (const std::string& s : {std::string(""), std::string("plain"), std::string("caf\xC3\xA9 \xE2\x9C\x93"),
                              std::string("a\0b", 3), std::string("\xF0\x9F\x8E\xB5 song")})
    EXPECT_EQ(std::get<std::string>(fixture->callStatic("echo", {s})), s);
  // U+1F3B5 is four bytes in UTF-8 but the two UTF-16 units D83C DFB5 in Java, whose length counts
  // units.
  EXPECT_EQ(std::get<int>(fixture->callStatic("length", {std::string("\xF0\x9F\x8E\xB5")})), 2) << "one surrogate pair";
  // Bytes that are not UTF-8 become U+FFFD, one per bad byte, and the rest of the text stays.
  EXPECT_EQ(std::get<std::string>(fixture->callStatic("echo", {std::string("a\xFF\xC3z")})),
            "a\xEF\xBF\xBD\xEF\xBF\xBDz");
  // Plain bit arithmetic would turn ED A0 80 into U+D800, a lone surrogate, which valid UTF-8 may
  // not encode.
  EXPECT_EQ(std::get<int>(fixture->callStatic("codePoint", {std::string("\xED\xA0\x80"), 0})), 0xFFFD)
      << "an encoded surrogate is not a character";

  EXPECT_EQ(std::get<bool>(fixture->callStatic("flip", {true})), false);
  // std::get throws when the variant holds another type, so this passes only if the Java long
  // arrives as an int.
  EXPECT_EQ(std::get<int>(fixture->callStatic("twice", {21})), 42) << "a long result";
  EXPECT_EQ(std::get<bool>(fixture->callStatic("isNull", {JavaValue{}})), true);

  EXPECT_EQ(std::get<int>(fixture->getStatic("COUNT")), 7);
  EXPECT_EQ(std::get<std::string>(fixture->getStatic("NAME")), "fixture \xE2\x9C\x93");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(fixture->getStatic("NOTHING")));
  EXPECT_EQ(std::get<bool>(fixture->getStatic("FLAG")), true);

  // An object handed back is held across calls and can be passed in again.
  auto obj = asJavaObject(fixture->callStatic("make", {std::string("L")}), "fixture");
  EXPECT_EQ(obj->className(), kFixture);
  EXPECT_EQ(std::get<std::string>(obj->call("label", {})), "L");
  // The lookup has to accept a String where the parameter is a CharSequence; matching exact types
  // only would find no method.
  EXPECT_EQ(std::get<std::string>(obj->call("join", {std::string("x"), false})), "L:x:false") << "a CharSequence parameter";
  EXPECT_EQ(std::get<bool>(fixture->callStatic("isNull", {JavaValue(obj)})), false);
}

TEST_F(JniBridgeTest, EveryFailureIsAJavaExceptionAndTheNextCallWorks) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  const std::string f = kFixture;
  // Each message is the Java class name, a colon and the detail. For methods the detail lists the
  // argument kinds, since the lookup depends on them: flip takes a boolean, so null matches
  // nothing rather than passing as false.
  const Case cases[] = {
      {"missing class", [&] { bridge->findClass("com.vantrel.testhost.Nope"); },
       "java.lang.ClassNotFoundException: com.vantrel.testhost.Nope"},
      {"empty class name", [&] { bridge->findClass(""); }, "java.lang.ClassNotFoundException: (an empty class name)"},
      {"missing field", [&] { fixture->getStatic("nope"); },
       "java.lang.NoSuchFieldError: no static field \"nope\" in class " + f},
      {"instance field read as static", [&] { fixture->getStatic("instanceOnly"); },
       "java.lang.NoSuchFieldError: no static field \"instanceOnly\" in class " + f},
      {"missing method", [&] { fixture->callStatic("nope", {}); },
       "java.lang.NoSuchMethodError: no static method \"nope\" taking () in class " + f},
      {"wrong argument kinds", [&] { fixture->callStatic("echo", {true}); },
       "java.lang.NoSuchMethodError: no static method \"echo\" taking (boolean) in class " + f},
      {"instance method called as static", [&] { fixture->callStatic("label", {}); },
       "java.lang.NoSuchMethodError: no static method \"label\" taking () in class " + f},
      {"null for a primitive", [&] { fixture->callStatic("flip", {JavaValue{}}); },
       "java.lang.NoSuchMethodError: no static method \"flip\" taking (null) in class " + f},
      {"a method that throws", [&] { fixture->callStatic("fail", {std::string("bad input")}); },
       "java.lang.IllegalArgumentException: bad input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const JavaException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    // Most JNI functions may not be called while an exception is pending, so one left behind would
    // spoil the next call.
    EXPECT_FALSE(jvm()->ExceptionCheck()) << "the Java exception was cleared";
    EXPECT_EQ(std::get<int>(fixture->getStatic("COUNT")), 7) << "the bridge still works";
  }

  try {
    fixture->callStatic("fail", {std::string("why")});
  } catch (const JavaException& e) {
    EXPECT_NE(e.stackTrace().find("java.lang.IllegalArgumentException: why"), std::string::npos) << e.stackTrace();
    // The text stops before the line number, so edits to the fixture's source do not break the
    // match.
    EXPECT_NE(e.stackTrace().find("at com.vantrel.testhost.BridgeFixture.fail(BridgeFixture.java"), std::string::npos)
        << e.stackTrace();
  }
}

TEST_F(JniBridgeTest, AThreadTheJvmDoesNotKnowIsAttached) {
  // As the recorder's completion callback: a native thread calls through the bridge.
  std::string name, text;
  std::thread worker([&] {
    // An exception that leaves a thread's function ends the whole process through std::terminate,
    // so it is turned into text that the check on name reports.
    try {
      name = std::get<std::string>(fixture->callStatic("threadName", {}));
      auto obj = asJavaObject(fixture->callStatic("make", {std::string("from a thread")}), "fixture");
      text = std::get<std::string>(obj->call("label", {}));
    } catch (const std::exception& e) {
      name = std::string("failed: ") + e.what();
    }
  });
  worker.join();
  EXPECT_EQ(name, "vantrel-native");
  EXPECT_EQ(text, "from a thread");
}

TEST_F(JniBridgeTest, ARunnableRunsItsFunctionOnceAndReportsItsFailure) {
  int runs = 0;
  EXPECT_EQ(std::get<std::string>(fixture->callStatic("runTwice", {JavaValue(bridge->makeRunnable([&] { ++runs; }))})),
            "ok");
  EXPECT_EQ(runs, 1);

  // The failure crosses the border twice: Java's IllegalArgumentException becomes a C++
  // JavaException in the lambda, and its text goes back to Java inside a RuntimeException, hence
  // the two class names in a row.
  auto failing = bridge->makeRunnable([&] { fixture->callStatic("fail", {std::string("inside")}); });
  EXPECT_EQ(std::get<std::string>(fixture->callStatic("runTwice", {JavaValue(failing)})),
            "java.lang.RuntimeException: java.lang.IllegalArgumentException: inside");
}

TEST_F(JniBridgeTest, HostCallsLogTheirPrefixAndLoadVideoItsStackTrace) {
  std::vector<std::string> lines;
  const int sink = addLogSink([&](const std::string& l) { lines.push_back(l); });
  setJavaBridge(bridge);
  HostClassNames saved = hostClassNames();
  hostClassNames().playerClass = kFixture;  // any class with a static field serves as the player
  hostClassNames().activityField = "NOTHING";
  hostClassNames().bridgeClass = "com.vantrel.testhost.BrokenPluginClass";

  EXPECT_FALSE(callHost("ShowDailog call method : ", "ShowDailog", {javaString("x")}));
  EXPECT_FALSE(callHost("CloseDailog call : ", "CloseDailog"));
  callHostLoadVideo();

  // Restored from the copy before ASSERT_EQ, which returns from the test when it fails. The sink
  // must go too, because it refers to the local lines vector.
  hostClassNames() = saved;
  setJavaBridge(nullptr);
  removeLogSink(sink);
  // One line for each failed callHost and two for LoadVideo, its message and its stack trace. The
  // check is fatal because the indexing below needs all four.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ShowDailog call method : java.lang.IllegalStateException: the dialog is broken");
  // rfind with position 0 matches only at the start, so this tests a prefix and leaves the rest of
  // the message open.
  EXPECT_EQ(lines[1].rfind("CloseDailog call : java.lang.NoSuchMethodError: no static method \"CloseDailog\"", 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2], "LoadVideo Ex : java.lang.UnsupportedOperationException: no project to load");
  EXPECT_EQ(lines[3].rfind("LoadVideo StackTrace Ex : java.lang.UnsupportedOperationException: no project to load", 0), 0u)
      << lines[3];
  EXPECT_NE(lines[3].find("at com.vantrel.testhost.BrokenPluginClass.LoadVideo("), std::string::npos) << lines[3];
}

}  // namespace
}  // namespace vantrel::test

#else

// Shows up as skipped, with the reason, so a build without the JDK is not mistaken for a pass.
TEST(JniBridge, NeedsAJdk) { GTEST_SKIP() << "built without the JDK's jni.h"; }

#endif
