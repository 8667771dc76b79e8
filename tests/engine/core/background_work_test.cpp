// Work handed to other threads: under a fixed step it completes at a frame that does not depend
// on how long it took; in real time the frame loop never waits for it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine/core/background.h"
#include "test_components.h"

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;

/// An operation finished by a thread of its own after `delay`, counted as background work as the
/// engine's loaders count theirs. The thread waits for `gate` first when one is given.
class WorkerOperation : public AsyncOperation {
 public:
  explicit WorkerOperation(std::chrono::milliseconds delay, std::shared_future<void> gate = {}) {
    BackgroundWork::begin();
    thread_ = std::thread([this, delay, gate] {
      // Bounded, so that a frame loop that wrongly waits for the gate ends the test instead of
      // hanging it.
      if (gate.valid()) gate.wait_for(10s);
      std::this_thread::sleep_for(delay);
      done_.finish();
      BackgroundWork::end();
    });
  }
  ~WorkerOperation() override {
    if (thread_.joinable()) thread_.join();
  }
  bool isDone() const override { return done_.isDone(); }

 private:
  ManualAsyncOperation done_;
  std::thread thread_;
};

// The frames at which a routine awaiting the operation and one polling it frame by frame resume.
// A poll must not look in the frame the work started in: work that happened to finish before that
// first look would move it a frame earlier (it did, under ThreadSanitizer).
struct Resumed {
  int64_t awaiting = -1;
  int64_t polling = -1;
};

Resumed runWithWorkerDelay(std::chrono::milliseconds delay) {
  Player player;  // fixed step 1/60 s
  auto owner = GameObject::Create("Loader")->AddComponent<Quiet>();
  Resumed r;
  player.frame();
  player.frame();
  // Started inside a frame, as a host message or a routine starts a load.
  std::shared_ptr<WorkerOperation> op;
  int hook = player.addPhaseHook(FramePhase::AfterUpdate, [&] {
    if (op) return;
    op = std::make_shared<WorkerOperation>(delay);
    owner->StartCoroutine("awaits", [](std::shared_ptr<AsyncOperation> o, int64_t* at) -> Routine {
      co_await WaitUntilDone(o);
      *at = Time::frameCount();
    }(op, &r.awaiting));
    owner->StartCoroutine("polls", [](std::shared_ptr<AsyncOperation> o, int64_t* at) -> Routine {
      do co_await NextFrame();
      while (!o->isDone());
      *at = Time::frameCount();
    }(op, &r.polling));
  });
  for (int i = 0; i < 6; ++i) player.frame();
  player.removePhaseHook(hook);
  return r;
}

TEST(BackgroundWork, FixedStepResumesAtTheSameFrameHoweverLateTheWorkerFinishes) {
  const Resumed quick = runWithWorkerDelay(0ms);
  // Started in frame 3: done by the start of frame 4, whose routines see it.
  EXPECT_EQ(quick.awaiting, 4);
  EXPECT_EQ(quick.polling, 4);
  for (auto delay : {5ms, 60ms, 250ms}) {
    SCOPED_TRACE(std::to_string(delay.count()) + " ms");
    const Resumed late = runWithWorkerDelay(delay);
    EXPECT_EQ(late.awaiting, quick.awaiting);
    EXPECT_EQ(late.polling, quick.polling);
  }
  EXPECT_EQ(BackgroundWork::running(), 0);
}

TEST(BackgroundWork, RealTimeFramesDoNotWaitForWorkers) {
  Player player(std::make_unique<RealTimeClock>());
  auto owner = GameObject::Create("Loader")->AddComponent<Quiet>();
  std::promise<void> release;
  auto op = std::make_shared<WorkerOperation>(0ms, release.get_future().share());
  bool resumed = false;
  owner->StartCoroutine("awaits", [](std::shared_ptr<AsyncOperation> o, bool* done) -> Routine {
    co_await WaitUntilDone(o);
    *done = true;
  }(op, &resumed));
  for (int i = 0; i < 3; ++i) player.frame();
  EXPECT_FALSE(op->isDone()) << "the frames waited for the worker";
  EXPECT_FALSE(resumed);
  release.set_value();
  while (!op->isDone()) std::this_thread::sleep_for(1ms);
  player.frame();
  EXPECT_TRUE(resumed);
}

TEST(BackgroundWork, FixedStepDoesNotWaitForOperationsTheMainThreadFinishes) {
  // A scene load is finished by the frame loop itself: waiting for it before a frame, as for a
  // worker's load, would never end.
  Player player;
  TemplateBuilder scene;
  scene.object("Floor");
  player.registerScene("Next", scene.build());
  auto keeper = GameObject::Create("Loader");
  DontDestroyOnLoad(keeper);
  auto owner = keeper->AddComponent<Quiet>();
  auto worker = std::make_shared<WorkerOperation>(30ms);
  std::vector<std::string> order;
  owner->StartCoroutine("scene", [](std::vector<std::string>* out) -> Routine {
    co_await WaitUntilDone(SceneManager::LoadSceneAsync("Next"));
    out->push_back("scene");
  }(&order));
  owner->StartCoroutine("worker", [](std::shared_ptr<AsyncOperation> o, std::vector<std::string>* out) -> Routine {
    co_await WaitUntilDone(o);
    out->push_back("worker");
  }(worker, &order));
  player.frame();
  EXPECT_EQ(order, (std::vector<std::string>{"scene", "worker"}));
  EXPECT_EQ(player.activeSceneName(), "Next");
}

}  // namespace
}  // namespace vantrel::test
