// The cost of one frame of the core loop with a scene of the size a theme has: a few hundred
// objects in a hierarchy, each with a behaviour that updates, some running routines, and host
// messages arriving between frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "engine/core/player.h"
#include "engine/core/reflect.h"

namespace vantrel::bench {

class Spinner : public RoutineBehaviour {
  VANTREL_OBJECT(Spinner, RoutineBehaviour)
 public:
  float angle = 0;
  int pings = 0;
  void Update() override {
    angle += 90.0f * Time::deltaTime();
    transform().localRotation = Quaternion::Euler(0, 0, angle);
  }
  void LateUpdate() override { transform().localPosition.x = std::sin(angle * 0.0174533f); }
  void Ping(std::string) { ++pings; }
};

VANTREL_REGISTER(Spinner) { t.op("Ping", &Spinner::Ping); }

Routine blink(Ref<GameObject> go) {
  for (;;) {
    co_await WaitForSeconds(0.25f);
    if (!go) co_return;
    go->SetActive(!go->activeSelf());
  }
}

// objects: total scene objects, three levels deep; every tenth one blinks through a routine.
static void BM_FrameLoop(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  Player player;
  Ref<GameObject> root = GameObject::Create("Theme");
  Ref<Spinner> receiver = root->AddComponent<Spinner>();
  Ref<GameObject> group;
  for (int i = 0; i < objects; ++i) {
    if (i % 20 == 0) {
      group = GameObject::Create("group" + std::to_string(i));
      group->transform().SetParent(root->transformRef());
    }
    Ref<GameObject> go = GameObject::Create("item" + std::to_string(i));
    go->transform().SetParent(group->transformRef());
    go->AddComponent<Spinner>();
    if (i % 10 == 5) {
      Ref<GameObject> child = GameObject::Create("blinker" + std::to_string(i));
      child->transform().SetParent(go->transformRef());
      receiver->StartCoroutine(blink(child));
    }
  }
  player.frame();
  for (auto _ : state) {
    player.SendMessage("Theme", "Ping", "x");
    player.frame();
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
  benchmark::DoNotOptimize(receiver->pings);
}
BENCHMARK(BM_FrameLoop)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace vantrel::bench

BENCHMARK_MAIN();
