// Start-up: from process start to the first preview frame of a theme, in parts, and the same
// project shown a second time in the same process (everything the first run set up is warm).
//
//   bench_startup --launched-ns NS [--input DIR] [--photos N] [--theme PKG --template NAME]
//                 [--particle PKG:NAME|none]
//
// NS: CLOCK_REALTIME nanoseconds taken just before the program was started (`date +%s%N`).
#include <time.h>

#include "bench/preview_session.h"
#include "engine/image/image_loader.h"

namespace vantrel::bench {
namespace {

double realtimeSeconds() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Parts {
  double session = 0, shown = 0, drawn = 0;  // seconds from the start of the run
  int frames = 0;
  double stepWall[kFrameSteps] = {};  // the frames' wall time by step
};

/// A session, the project messages as the host app sends them, frames until the theme's first
/// frame of its own has been drawn.
Parts showOnce(const ThemeChoice& theme, const std::vector<std::string>& photos) {
  Parts p;
  const double t0 = nowSeconds();
  PreviewRun run;
  p.session = nowSeconds() - t0;
  std::string list;
  for (const std::string& ph : photos) list += (list.empty() ? "" : "?") + ph;
  std::string particleName, particlePackage;
  if (const size_t colon = theme.particle.rfind(':'); colon != std::string::npos) {
    particlePackage = theme.particle.substr(0, colon);
    particleName = theme.particle.substr(colon + 1);
  }
  std::string song = theme.package.substr(0, theme.package.size() - 4) + ".m4a";
  if (!std::filesystem::exists(song)) song.clear();
  app::HostSession& s = run.session();
  run.player().setStepTiming(true);
  auto frame = [&] {
    s.frame();
    for (int i = 0; i < kFrameSteps; ++i) p.stepWall[i] += run.player().lastFrameSteps().wallSeconds[i];
  };
  frame();
  s.send({"ThemeLoader", "themeSize", "1"});
  s.send({"ThemeLoader", "ChangeImages", list});
  s.send({"ThemeLoader", "DownloadAssetBundle",
          theme.templateName + "?" + theme.package + "?" + song + "?" + particleName + "?" + particlePackage});
  for (p.frames = 1; p.frames < 2000; ++p.frames) {
    frame();
    if (PreviewController::instance && PreviewController::instance->ThemeLoadObj) break;
  }
  p.shown = nowSeconds() - t0;
  frame();  // the theme's first frame of its own: its components started, drawn
  ++p.frames;
  p.drawn = nowSeconds() - t0;
  if (!PreviewController::instance || !PreviewController::instance->ThemeLoadObj) {
    std::fprintf(stderr, "the theme was not shown\n");
    for (const std::string& l : run.log()) std::fprintf(stderr, "  %s\n", l.c_str());
    std::exit(1);
  }
  return p;
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
  using namespace vantrel;
  using namespace vantrel::bench;
  const double atMain = realtimeSeconds();
  const double mainSteady = nowSeconds();
  Args args(argc, argv);
  const double launched = static_cast<double>(std::strtoll(args.get("--launched-ns", "0").c_str(), nullptr, 10)) * 1e-9;
  const ThemeChoice theme = chooseTheme(args);
  std::vector<std::string> photos = photosIn(args.get("--input", "build/bench-input"));
  photos.resize(std::min(photos.size(), static_cast<size_t>(std::max(1L, args.number("--photos", 10)))));
  if (photos.empty()) {
    std::fprintf(stderr, "no photo01.jpg .. photo10.jpg in --input\n");
    return 1;
  }
  const double toMain = launched > 0 ? atMain - launched : 0;
  const double beforeRun = nowSeconds() - mainSteady;
  const Parts cold = showOnce(theme, photos);
  const Parts warm = showOnce(theme, photos);
  const double total = toMain + beforeRun + cold.drawn;
  std::printf("| figure | value |\n|---|---|\n");
  std::printf("| **process start to first preview frame ÷ the same project again in the same process** | **%.2fx** |\n",
              total / warm.drawn);
  std::printf("| share of start-up before main (loading, static set-up) | %.0f%% |\n", 100 * toMain / total);
  std::printf("| share in setting up the module (session) | %.0f%% |\n", 100 * cold.session / total);
  std::printf("| share from the project messages to the theme shown | %.0f%% |\n",
              100 * (cold.shown - cold.session) / total);
  std::printf("| share in the theme's first own frame | %.0f%% |\n", 100 * (cold.drawn - cold.shown) / total);
  std::printf("| process start to first preview frame | %.0f ms%s |\n", total * 1e3,
              launched > 0 ? "" : " (launch time not given: from main)");
  std::printf("| of which before main | %.0f ms |\n", toMain * 1e3);
  std::printf("| module set-up / theme shown / first own frame (cold) | %.0f / %.0f / %.0f ms |\n",
              cold.session * 1e3, (cold.shown - cold.session) * 1e3, (cold.drawn - cold.shown) * 1e3);
  std::printf("| the same again, warm | %.0f / %.0f / %.0f ms |\n", warm.session * 1e3,
              (warm.shown - warm.session) * 1e3, (warm.drawn - warm.shown) * 1e3);
  std::printf("| frames to the first own frame | %d |\n", cold.frames);
  std::printf("| frame time by step, cold / warm (top four) |");
  std::vector<int> order(kFrameSteps);
  for (int i = 0; i < kFrameSteps; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return cold.stepWall[a] > cold.stepWall[b]; });
  for (int k = 0; k < 4; ++k)
    std::printf("%s %s %.0f / %.0f ms", k ? "," : "", frameStepName(static_cast<FrameStep>(order[k])),
                cold.stepWall[order[k]] * 1e3, warm.stepWall[order[k]] * 1e3);
  std::printf(" |\n");
  std::printf("\nTheme: %s (%s), particles: %s, %zu photos of %s; fixed step 1/60 s, drawing every frame.\n",
              theme.templateName.c_str(), theme.package.c_str(), theme.particle.empty() ? "none" : theme.particle.c_str(),
              photos.size(), [&] {
                DecodedImage d = ImageLoader::Read(photos.front(), 0);
                return std::to_string(d.width) + " x " + std::to_string(d.height);
              }().c_str());
  return 0;
}
