// Per-frame cost of beat synchronization: 200 synchronizers of mixed kinds and the spectrum
// sampler reading a playing song, in fixed-step frames. Between beats a frame must not allocate;
// the allocs_per_frame counters show it (the frame loop itself makes a few allocations per frame;
// compare with BM_FrameWithSamplerOnly). Goal: under 200 microseconds per frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/player.h"
#include "engine/core/template.h"
#include "engine/scene2d/lights.h"
#include "engine/scene2d/particle_system.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_effects.h"
#include "module/beatsync/beat_detector.h"
#include "module/beatsync/look_synchronizers.h"
#include "module/beatsync/motion_synchronizers.h"
#include "module/content/theme_music_handle.h"
#include "module/module.h"

// The counting operator new below hands out malloc memory and its operator delete frees it; GCC
// cannot see that they belong together where it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<long long> gAllocs{0};
}

void* operator new(std::size_t n) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vantrel {
namespace {

struct SyncScene {
  Player player{std::make_unique<FixedStepClock>(1.0 / 60)};
  Ref<AudioSource> source;
  std::vector<Ref<SoundSyncer>> syncs;

  /// `pulsing`: the song alternates every half second between reading 25 and 5 (a beat each
  /// way); otherwise it reads a steady 5, below every threshold.
  explicit SyncScene(bool pulsing, int count = 200) {
    module::resetState();
    player.registerScene("MainMenuScene", makeObject<Template>());
    player.LoadScene("MainMenuScene");
    player.frame();
    auto musicGo = GameObject::Create("ThemeMusicHandle");
    auto music = musicGo->AddComponent<ThemeMusicHandle>();
    source = music->audioSourceMp3 = musicGo->AddComponent<AudioSource>();
    std::vector<float> samples(48000 * 2 * 60, 0.1f);
    if (pulsing)
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 48000) % 2 ? 0.5f : 0.1f;
    source->setClip(AudioClip::Create("song", std::move(samples), 2, 48000));
    source->setLoop(true);
    source->Play();
    GameObject::Create("Sampler")->AddComponent<Spectrolizer>()->speed = 50;

    const std::vector<std::function<Ref<SoundSyncer>(const Ref<GameObject>&)>> kinds = {
        [](auto& go) { go->template AddComponent<Image>(); return go->template AddComponent<SynchronizeColor>(); },
        [](auto& go) { go->template AddComponent<Light2D>(); return go->template AddComponent<SynchronizeLight>(); },
        [](auto& go) { go->template AddComponent<LensFlare>(); return go->template AddComponent<SynchronizeFlare>(); },
        [](auto& go) { go->template AddComponent<Image>(); return go->template AddComponent<SynchronizeImageFill>(); },
        [](auto& go) {
          go->template AddComponent<UIGradient>();
          auto s = go->template AddComponent<SynchronizeUIGradient>();
          s->IsSynchronizeOffset = s->IsSynchronizeRotation = true;
          return s;
        },
        [](auto& go) { go->template AddComponent<UIToneEffect>(); return go->template AddComponent<SynchronizeUiEffectToneMode>(); },
        [](auto& go) { return go->template AddComponent<SynchronizePosition>(); },
        [](auto& go) { return go->template AddComponent<SynchronizeRotation>(); },
        [](auto& go) { return go->template AddComponent<SynchronizeScale>(); },
        [](auto& go) { return go->template AddComponent<SynchronizeVibration>(); },
        [](auto& go) { go->template AddComponent<ParticleSystem>()->emission.enabled = false; return go->template AddComponent<SynchronizeParticle>(); },
        [](auto& go) { go->template AddComponent<ParticleSystem>()->emission.enabled = false; return go->template AddComponent<SynchronizeParticleNoice>(); },
        [](auto& go) { go->template AddComponent<ParticleSystem>()->emission.enabled = false; return go->template AddComponent<SynchronizeParticleSize>(); },
        [](auto& go) {
          go->template AddComponent<ParticleSystem>()->emission.enabled = false;
          go->template AddComponent<ParticleSystemRenderer>();
          return go->template AddComponent<SynchronizeParticleSpwamedSize>();
        },
    };
    for (int i = 0; i < count; ++i) syncs.push_back(kinds[static_cast<size_t>(i) % kinds.size()](GameObject::Create("Sync")));
    for (int i = 0; i < 10; ++i) player.frame();
  }
  ~SyncScene() { module::resetState(); }
};

// A steady song below every threshold: only the sampler, the beat rule and the relaxations run.
void BM_BeatSyncBetweenBeats(benchmark::State& state) {
  SyncScene s(false);
  long long allocs = 0, frames = 0;
  for (auto _ : state) {
    const long long before = gAllocs.load(std::memory_order_relaxed);
    s.player.frame();
    allocs += gAllocs.load(std::memory_order_relaxed) - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
  state.counters["synchronizers"] = static_cast<double>(s.syncs.size());
}
BENCHMARK(BM_BeatSyncBetweenBeats)->Unit(benchmark::kMicrosecond);

// The same frames without synchronizers: what the frame loop, the mix and the sampler cost alone.
void BM_FrameWithSamplerOnly(benchmark::State& state) {
  SyncScene s(false, 0);
  long long allocs = 0, frames = 0;
  for (auto _ : state) {
    const long long before = gAllocs.load(std::memory_order_relaxed);
    s.player.frame();
    allocs += gAllocs.load(std::memory_order_relaxed) - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
}
BENCHMARK(BM_FrameWithSamplerOnly)->Unit(benchmark::kMicrosecond);

// A song above every threshold that drops out every half second: beats start transitions.
void BM_BeatSyncWithBeats(benchmark::State& state) {
  SyncScene s(true);
  for (auto _ : state) s.player.frame();
}
BENCHMARK(BM_BeatSyncWithBeats)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
