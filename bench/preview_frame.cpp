// Preview frame: CPU time per frame on the frame loop's thread, by frame step, and heap
// allocations per frame, for a theme with particles running in the preview (drawn every frame,
// as in a window; the GPU's own work is not on this thread). "Between beats" are the frames in
// which no synchronizer's beat fired. Prints a markdown table (ratios first) and the targets.
//
//   bench_preview_frame [--theme PKG --template NAME] [--particle PKG:NAME|none] [--input DIR]
//                       [--frames N] [--no-render] [--trace-allocs]
//
// Default theme: BeatPulse when build/packages/beat-pulse.pkg exists, else SlideshowGlide; with
// Sparkles. --trace-allocs prints where the allocations between beats come from, as offsets into
// the program (addr2line -f -C -i -e build/bin/bench_preview_frame OFFSET...).
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include "bench/preview_session.h"
#include "app/desktop_host.h"
#include "module/beatsync/beat_detector.h"

// ---- allocation counting: every operator new of the frame loop's thread while counting is on

namespace {
std::atomic<long> gAllocations{0};
thread_local bool tCounting = false;
thread_local bool tInside = false;

constexpr int kStackDepth = 16, kMaxTraces = 8192;
struct Trace {
  void* frames[kStackDepth];
  int depth;
};
Trace gTraces[kMaxTraces];
int gTraceCount = 0;
bool gTracing = false;

void noteAllocation() {
  if (!tCounting || tInside) return;
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (gTracing && gTraceCount < kMaxTraces) {
    tInside = true;
    Trace& t = gTraces[gTraceCount++];
    t.depth = backtrace(t.frames, kStackDepth);
    tInside = false;
  }
}

void* allocate(std::size_t n) {
  noteAllocation();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t a) {
  noteAllocation();
  const std::size_t align = static_cast<std::size_t>(a);
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  noteAllocation();
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  noteAllocation();
  return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace vantrel::bench {
namespace {

/// Every live synchronizer of the world, with the beat clock it showed after the last frame.
class BeatWatch {
 public:
  /// True when some synchronizer's beat fired in the frame just run (its beat clock went back or
  /// its value crossed its threshold), or a synchronizer appeared.
  bool beatFired(Player& player) {
    std::vector<SoundSyncer*> now;
    for (const Ref<GameObject>& root : player.roots()) collect(root.get(), now);
    bool fired = false;
    std::map<SoundSyncer*, float> next;
    for (SoundSyncer* s : now) {
      const auto it = timers_.find(s);
      // A beat restarts the clock (equal: a beat in the frame before too); the crossing of the
      // threshold is checked as well, so that a frame in doubt counts as a beat frame.
      const bool crossed = (s->previousAudioValue() > s->Beats) != (s->audioValue() > s->Beats);
      if (it == timers_.end() || s->beatTimer() <= it->second || crossed) fired = true;
      next[s] = s->beatTimer();
    }
    count_ = now.size();
    timers_.swap(next);
    return fired;
  }
  size_t synchronizers() const { return count_; }

 private:
  static void collect(GameObject* go, std::vector<SoundSyncer*>& out) {
    if (!go || go->isDestroyed() || !go->activeInHierarchy()) return;
    for (const auto& c : go->components())
      if (auto* s = dynamic_cast<SoundSyncer*>(c.get()); s && !s->isDestroyed() && s->isActiveAndEnabled())
        out.push_back(s);
    for (const auto& child : go->children()) collect(child.get(), out);
  }
  std::map<SoundSyncer*, float> timers_;
  size_t count_ = 0;
};

struct FrameRecord {
  FrameStepTimes steps;
  long allocations = 0;
  long renderAllocations = 0;  // those of the render step
  bool beat = false;
};

double moduleCpu(const FrameStepTimes& t) {
  double s = 0;
  for (int i = 0; i < kFrameSteps; ++i)
    if (static_cast<FrameStep>(i) != FrameStep::Render) s += t.cpuSeconds[i];
  return s;
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
  using namespace vantrel;
  using namespace vantrel::bench;
  Args args(argc, argv);
  const ThemeChoice theme = chooseTheme(args);
  const long frames = std::max(10L, args.number("--frames", 600));
  const bool render = !args.has("--no-render");
  gTracing = args.has("--trace-allocs");
  if (gTracing) {
    void* warm[2];
    backtrace(warm, 2);  // loads the unwinder before counting starts
  }
  std::vector<std::string> photos = photosIn(args.get("--input", "build/bench-input"));
  if (photos.empty()) {
    std::fprintf(stderr, "no photo01.jpg .. photo10.jpg in --input\n");
    return 1;
  }

  PreviewRun run;
  if (std::string p = run.load(theme, photos); !p.empty()) {
    std::fprintf(stderr, "the theme could not be shown: %s\n", p.c_str());
    return 1;
  }
  Renderer::setDrawOnlyWhenWatched(!render);
  Player& player = run.player();
  BeatWatch beats;
  for (int i = 0; i < 60; ++i) run.session().frame();  // settle: first uploads, pools, caches
  beats.beatFired(player);
  player.setStepTiming(true);
  // The render step's own allocations: the last AfterLateUpdate hook runs right before the
  // renderer's hook, and a Render hook added now runs right after it.
  long beforeRender = 0, afterRender = 0;
  player.addPhaseHook(FramePhase::AfterLateUpdate, [&] { beforeRender = gAllocations.load(); });
  player.addPhaseHook(FramePhase::Render, [&] { afterRender = gAllocations.load(); });

  std::vector<FrameRecord> records;
  records.reserve(static_cast<size_t>(frames));
  std::map<std::vector<void*>, int> where;  // allocation stacks of frames between beats
  for (long f = 0; f < frames; ++f) {
    gTraceCount = 0;
    const long before = gAllocations.load();
    tCounting = true;
    player.frame();
    tCounting = false;
    FrameRecord r;
    r.allocations = gAllocations.load() - before;
    r.renderAllocations = afterRender - beforeRender;
    r.steps = player.lastFrameSteps();
    r.beat = beats.beatFired(player);
    if (gTracing && !r.beat)
      for (int i = 0; i < gTraceCount; ++i)
        ++where[std::vector<void*>(gTraces[i].frames + 1, gTraces[i].frames + gTraces[i].depth)];
    records.push_back(r);
    // The host's side of a frame (its UI thread's tasks) stays out of the figures.
    if (DesktopHost* host = run.session().host()) host->runUiTasks();
  }
  player.setStepTiming(false);

  std::vector<double> cpuAll, cpuQuiet, cpuBeat, renderCpu, wallAll, allocQuiet, allocBeat;
  double stepCpu[kFrameSteps] = {}, stepWall[kFrameSteps] = {};
  long quietWithAllocations = 0, quietFrames = 0, quietOutsideRender = 0, lastAllocating = -1;
  std::vector<double> allocQuietRender;
  for (size_t k = 0; k < records.size(); ++k) {
    const FrameRecord& r = records[k];
    if (!r.beat && r.allocations > 0) lastAllocating = static_cast<long>(k);
    const double m = moduleCpu(r.steps);
    cpuAll.push_back(m);
    double wall = 0;
    for (int i = 0; i < kFrameSteps; ++i) {
      stepCpu[i] += r.steps.cpuSeconds[i];
      stepWall[i] += r.steps.wallSeconds[i];
      wall += r.steps.wallSeconds[i];
    }
    wallAll.push_back(wall);
    renderCpu.push_back(r.steps.cpuSeconds[static_cast<int>(FrameStep::Render)]);
    if (r.beat) {
      cpuBeat.push_back(m);
      allocBeat.push_back(static_cast<double>(r.allocations));
    } else {
      ++quietFrames;
      cpuQuiet.push_back(m);
      allocQuiet.push_back(static_cast<double>(r.allocations));
      if (r.allocations > 0) ++quietWithAllocations;
      if (r.allocations - r.renderAllocations > 0) ++quietOutsideRender;
      allocQuietRender.push_back(static_cast<double>(r.renderAllocations));
    }
  }
  const double n = static_cast<double>(records.size());
  const double renderMean = mean(renderCpu), moduleMean = mean(cpuAll);
  std::printf("| figure | value |\n|---|---|\n");
  std::printf("| **allocations per frame between beats (mean; frames with any)** | **%.2f; %ld of %ld** |\n",
              mean(allocQuiet), quietWithAllocations, quietFrames);
  std::printf("| allocations per frame between beats outside the render step (frames with any) | %ld of %ld |\n",
              quietOutsideRender, quietFrames);
  std::printf("| allocations per frame between beats in the render step (mean) | %.2f |\n", mean(allocQuietRender));
  std::printf("| **module + engine CPU per frame, render step excluded (median; p95)** | **%.3f ms; %.3f ms** |\n",
              median(cpuAll) * 1e3, percentile(cpuAll, 0.95) * 1e3);
  std::printf("| render step ÷ the rest of the frame (CPU on the frame's thread) | %.2fx |\n",
              moduleMean > 0 ? renderMean / moduleMean : 0.0);
  std::printf("| beat frames ÷ frames between beats (module CPU, median) | %.2fx |\n",
              median(cpuQuiet) > 0 ? median(cpuBeat) / median(cpuQuiet) : 0.0);
  std::printf("| allocations per beat frame (mean) | %.1f |\n", mean(allocBeat));
  std::printf("| last frame between beats that allocated (of %zu) | %ld |\n", records.size(), lastAllocating + 1);
  std::printf("| module CPU between beats (median) / on beat frames (median) | %.3f ms / %.3f ms |\n",
              median(cpuQuiet) * 1e3, median(cpuBeat) * 1e3);
  std::printf("| render step CPU per frame (median)%s | %.3f ms |\n", render ? "" : " (drawing off)",
              median(renderCpu) * 1e3);
  std::printf("| whole frame, wall clock (median; mean: the rasteriser's waits fall on a few frames) | %.3f ms; %.3f ms |\n",
              median(wallAll) * 1e3, mean(wallAll) * 1e3);
  std::printf("| frames measured (beat frames) | %zu (%zu) |\n", records.size(), cpuBeat.size());
  std::printf("| synchronizers live | %zu |\n", beats.synchronizers());
  std::printf("\nCPU per frame by step (mean over all frames; CPU time of the frame's thread, and wall time):\n\n");
  std::printf("| step | CPU ms | share of CPU | wall ms |\n|---|---|---|---|\n");
  double totalCpu = 0;
  for (double c : stepCpu) totalCpu += c;
  for (int i = 0; i < kFrameSteps; ++i)
    std::printf("| %s | %.3f | %.0f%% | %.3f |\n", frameStepName(static_cast<FrameStep>(i)), stepCpu[i] / n * 1e3,
                totalCpu > 0 ? 100 * stepCpu[i] / totalCpu : 0.0, stepWall[i] / n * 1e3);
  std::printf("\nTheme: %s (%s), particles: %s, %zu photos; fixed step 1/60 s.\n\n", theme.templateName.c_str(),
              theme.package.c_str(), theme.particle.empty() ? "none" : theme.particle.c_str(), photos.size());
  const bool allocMet = quietWithAllocations == 0;
  std::printf("Target (no allocation per frame between beats): **%s** (%ld of %ld frames between beats allocate).\n\n",
              allocMet ? "met" : "not met", quietWithAllocations, quietFrames);
  const double med = median(cpuAll) * 1e3;
  std::printf("Target (module CPU per frame under 1 ms): **%s** (median %.3f ms, p95 %.3f ms, render step excluded).\n",
              med < 1 ? "met" : "not met", med, percentile(cpuAll, 0.95) * 1e3);
  if (gTracing) {
    std::vector<std::pair<int, std::vector<void*>>> sorted;
    for (const auto& [stack, count] : where) sorted.push_back({count, stack});
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::fprintf(stderr, "allocation stacks between beats (%zu distinct):\n", sorted.size());
    for (size_t i = 0; i < sorted.size() && i < 25; ++i) {
      std::fprintf(stderr, "%d x", sorted[i].first);
      for (void* a : sorted[i].second) {
        Dl_info info;
        if (dladdr(a, &info) && info.dli_fbase)
          std::fprintf(stderr, " %s+0x%lx", std::strrchr(info.dli_fname, '/') ? std::strrchr(info.dli_fname, '/') + 1 : info.dli_fname,
                       static_cast<unsigned long>(static_cast<char*>(a) - static_cast<char*>(info.dli_fbase)) - 1);
        else
          std::fprintf(stderr, " %p", a);
      }
      std::fprintf(stderr, "\n");
    }
  }
  return 0;
}
