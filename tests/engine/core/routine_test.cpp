// Routines: waits, time scale, stopping, ownership, failures.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "test_components.h"

namespace vantrel::test {
namespace {

class Routines : public ::testing::Test {
 protected:
  void SetUp() override {
    journal().clear();
    go = GameObject::Create("Host");
    owner = go->AddComponent<Quiet>();
  }
  Player player;  // fixed step 1/60 s
  Ref<GameObject> go;
  Ref<Quiet> owner;
};

// The tag is taken by value so that the coroutine keeps its own copy across the wait; a reference
// to the caller's temporary would dangle.
Routine waitsThenLogs(std::string tag, float seconds) {
  co_await WaitForSeconds(seconds);
  journal().push_back(tag);
}

// Endless by design, so it runs until something stops it. The first increment happens inside the
// start call, which makes the count one more than the number of frames run. The pointed-to counter
// must outlive the frames that resume the routine.
Routine countsFrames(int* n) {
  for (;;) {
    ++*n;
    co_await NextFrame();
  }
}

TEST_F(Routines, ScaledWaitsFreezeUnderTimeScaleZeroButFrameWaitsDoNot) {
  int frames = 0;
  owner->StartCoroutine("frames", countsFrames(&frames));
  owner->StartCoroutine("wait", waitsThenLogs("waited", 0.1f));
  player.timeScale = 0;
  for (int i = 0; i < 30; ++i) player.frame();
  EXPECT_TRUE(journal().empty()) << "scaled time did not move";
  // One step in the start call plus 30 frames: a frame wait pays no attention to the time scale.
  EXPECT_EQ(frames, 31);
  player.timeScale = 1;
  // Five frames make about 0.083 s, still short of the 0.1 s wait, and none of the 30 frozen
  // frames counted towards it.
  for (int i = 0; i < 5; ++i) player.frame();
  EXPECT_TRUE(journal().empty());
  player.frame();  // 6 frames of 1/60 s reach 0.1 s
  EXPECT_EQ(journal(), std::vector<std::string>{"waited"});
}

TEST_F(Routines, StopByNameStopsEveryRoutineOfThatNameOnThatComponentOnly) {
  int a = 0, b = 0, c = 0, other = 0;
  owner->StartCoroutine("Move", countsFrames(&a));
  owner->StartCoroutine("Move", countsFrames(&b));
  owner->StartCoroutine("Keep", countsFrames(&c));
  auto second = go->AddComponent<Quiet>();
  second->StartCoroutine("Move", countsFrames(&other));
  // Routines a and b keep the 1 from their start calls. The others reach 1 + 2 = 3: one has a
  // different name, and the other has the same name but belongs to another component of the same
  // object.
  owner->StopCoroutine("Move");
  player.frame();
  player.frame();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(other, 3);
}

TEST_F(Routines, RoutinesEndWithTheirComponentOrWhenTheObjectIsDeactivated) {
  int n = 0, m = 0;
  owner->StartCoroutine("a", countsFrames(&n));
  player.frame();
  // The count stands at 2, from the start call and one frame. Activating the object again does not
  // bring the routine back, so the next frame leaves it there.
  go->SetActive(false);
  go->SetActive(true);
  player.frame();
  EXPECT_EQ(n, 2) << "deactivation stopped it";

  owner->StartCoroutine("b", countsFrames(&m));
  Destroy(go);
  player.frame();  // still runs this frame: destruction takes effect at its end
  player.frame();
  player.frame();
  EXPECT_EQ(m, 2);
}

TEST_F(Routines, StartOnInactiveObjectFailsWithALogLine) {
  LogCapture log;
  go->SetActive(false);
  int n = 0;
  // The Routine object is created before StartCoroutine can refuse it, yet n stays 0: calling a
  // coroutine function does not run its body, starting it does.
  auto h = owner->StartCoroutine("x", countsFrames(&n));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(h.valid());
  EXPECT_TRUE(log.contains("could not start"));
}

Routine nested(std::vector<std::string>* out) {
  out->push_back("inner.begin");
  co_await NextFrame();
  out->push_back("inner.end");
}

// Awaiting a routine runs its first step at once. When the inner one ends, the outer one carries
// on in the same frame, and its end-of-frame wait is met in that frame too, so a single frame
// completes the whole chain.
Routine outer(std::vector<std::string>* out) {
  out->push_back("outer.begin");
  co_await nested(out);
  out->push_back("outer.after");
  co_await WaitForEndOfFrame();
  out->push_back("outer.eof");
}

TEST_F(Routines, NestedRoutinesAndEndOfFrame) {
  std::vector<std::string> out;
  owner->StartCoroutine("o", outer(&out));
  EXPECT_EQ(out, (std::vector<std::string>{"outer.begin", "inner.begin"}));
  player.frame();
  EXPECT_EQ(out, (std::vector<std::string>{"outer.begin", "inner.begin", "inner.end", "outer.after", "outer.eof"}));
}

Routine throwsAfterAFrame(int* reached) {
  co_await NextFrame();
  ++*reached;
  throw std::runtime_error("routine broke");
}

Routine nestedThrow() {
  co_await NextFrame();
  throw std::runtime_error("inner broke");
}

// The nested routine fails a frame after it was awaited, and the exception comes out of the
// co_await here, where an ordinary catch can handle it.
Routine catchesNested(std::vector<std::string>* out) {
  try {
    co_await nestedThrow();
  } catch (const std::exception& e) {
    out->push_back(std::string("caught ") + e.what());
  }
}

TEST_F(Routines, AnExceptionEndsOnlyThatRoutineAndIsLogged) {
  LogCapture log;
  int reached = 0, n = 0;
  owner->StartCoroutine("bad", throwsAfterAFrame(&reached));
  owner->StartCoroutine("good", countsFrames(&n));
  for (int i = 0; i < 3; ++i) player.frame();
  EXPECT_EQ(reached, 1);
  // The start call plus three frames give 4, so the failing neighbour did not cost this routine a
  // step.
  EXPECT_EQ(n, 4);
  EXPECT_TRUE(log.has("routine broke"));

  std::vector<std::string> out;
  owner->StartCoroutine("c", catchesNested(&out));
  player.frame();
  EXPECT_EQ(out, std::vector<std::string>{"caught inner broke"}) << "a nested failure reaches the awaiting routine";
}

TEST_F(Routines, WaitUntilDoneResumesTheFrameAfterTheOperationFinishes) {
  auto op = std::make_shared<ManualAsyncOperation>();
  owner->StartCoroutine("load", [](std::shared_ptr<AsyncOperation> o) -> Routine {
    co_await WaitUntilDone(o);
    journal().push_back("loaded");
  }(op));
  player.frame();
  player.frame();
  EXPECT_TRUE(journal().empty());
  // finish() is called between frames; the waiting routine notices during the next frame.
  op->finish();
  player.frame();
  EXPECT_EQ(journal(), std::vector<std::string>{"loaded"});
}

TEST_F(Routines, ARoutineCanStopItself) {
  int n = 0;
  owner->StartCoroutine("self", [](Ref<Quiet> q, int* count) -> Routine {
    for (;;) {
      ++*count;
      // The stop comes from inside the running routine, which still continues to its next co_await
      // and is then not resumed. The count is 1 in the start call and 2 in the first frame, and
      // the remaining three frames add nothing.
      if (*count == 2) q->StopCoroutine("self");
      co_await NextFrame();
    }
  }(owner, &n));
  for (int i = 0; i < 4; ++i) player.frame();
  EXPECT_EQ(n, 2);
}

TEST_F(Routines, RoutineOperationStartsByName) {
  auto r = go->AddComponent<Recorder>();
  // Count is registered as an operation that returns a Routine, so it can be started by name with
  // arguments. The counter gets 1 from the start and 1 from the frame.
  r->StartCoroutine("Count", OpArgs{});
  player.frame();
  EXPECT_EQ(r->counter, 2);
  r->StopCoroutine("Count");
  player.frame();
  EXPECT_EQ(r->counter, 2);
}

}  // namespace
}  // namespace vantrel::test
