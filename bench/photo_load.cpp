// Photo load: ChangeImages with a list of 12-megapixel photos, from the message to the first frame
// of the theme spawned with them, against a full decode plus resize of the same files on one
// thread. Also the loader's two parts apart: scaled decoding on one thread, and the module with
// one decode worker. Prints a markdown table (ratios first) and whether the target is met.
//
//   bench_photo_load --input DIR [--reps N] [--theme PKG --template NAME] [--particle PKG:NAME|none]
//
// DIR holds photo01.jpg .. photo10.jpg.
#include <turbojpeg.h>

#include <fstream>
#include <thread>

#include "bench/preview_session.h"
#include "engine/image/image_list_reader.h"
#include "engine/image/image_loader.h"

namespace vantrel::bench {
namespace {

std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

/// The plain way: every photo decoded at full size, then area-resized to the 1080 cap.
double fullDecodeAndResize(const std::vector<std::string>& photos) {
  const double t0 = nowSeconds();
  tjhandle tj = tjInitDecompress();
  for (const std::string& p : photos) {
    std::vector<unsigned char> jpeg = readFile(p);
    int w = 0, h = 0, sub = 0, cs = 0;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs) != 0) {
      std::fprintf(stderr, "%s: not a JPEG\n", p.c_str());
      std::exit(1);
    }
    std::vector<uint8_t> full(static_cast<size_t>(w) * h * 4);
    tjDecompress2(tj, jpeg.data(), jpeg.size(), full.data(), w, 0, h, TJPF_RGBA, 0);
    auto [tw, th] = fitWithin(w, h, 1080);
    std::vector<uint8_t> out(static_cast<size_t>(tw) * th * 4);
    resizeRgba(full.data(), w, h, out.data(), tw, th);
  }
  tjDestroy(tj);
  return nowSeconds() - t0;
}

/// The loader's decoding alone, one photo after the other on this thread.
double scaledDecodeSequential(const std::vector<std::string>& photos) {
  const double t0 = nowSeconds();
  for (const std::string& p : photos) {
    DecodedImage d = ImageLoader::Read(p, 1080);
    if (!d.ok()) {
      std::fprintf(stderr, "%s\n", d.error.c_str());
      std::exit(1);
    }
  }
  return nowSeconds() - t0;
}

/// ChangeImages, then the theme again (DownloadAssetBundle with the same fields, as the host
/// app's project set-up sends them), until the first frame after the spawn has been drawn.
double changeImagesToFirstFrame(PreviewRun& run, const std::vector<std::string>& photos, int* frames) {
  PreviewController& pc = *PreviewController::instance;
  const GameObject* before = pc.ThemeLoadObj.get();
  std::string list;
  for (const std::string& p : photos) list += (list.empty() ? "" : "?") + p;
  const double t0 = nowSeconds();
  run.session().send({"ThemeLoader", "ChangeImages", list});
  run.session().send({"ThemeLoader", "DownloadAssetBundle", ""});
  int n = 0;
  for (; n < 600; ++n) {
    run.session().frame();
    if (pc.ThemeLoadObj && pc.ThemeLoadObj.get() != before && pc.Card_GetImages.size() == photos.size()) break;
  }
  run.session().frame();  // the spawned theme's first frame of its own (its Start ran)
  const double t = nowSeconds() - t0;
  *frames = n + 2;
  if (pc.Card_GetImages.size() != photos.size()) {
    std::fprintf(stderr, "the photos did not load (%zu of %zu)\n", pc.Card_GetImages.size(), photos.size());
    std::exit(1);
  }
  return t;
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
  using namespace vantrel;
  using namespace vantrel::bench;
  Args args(argc, argv);
  const std::vector<std::string> photos = photosIn(args.get("--input", "build/bench-input"));
  if (photos.empty()) {
    std::fprintf(stderr, "no photo01.jpg .. photo10.jpg in --input\n");
    return 1;
  }
  const int reps = static_cast<int>(std::max(1L, args.number("--reps", 3)));
  const ThemeChoice theme = chooseTheme(args);

  PreviewRun run;
  if (std::string p = run.load(theme, {photos.front()}); !p.empty()) {
    std::fprintf(stderr, "the theme could not be shown: %s\n", p.c_str());
    return 1;
  }
  // Interleaved repetitions, so that a burst of load on the shared machine hits every variant.
  const int workers = ImageListReader::defaultWorkers();
  std::vector<double> full, scaled, module1, moduleN;
  int frames = 0;
  fullDecodeAndResize(photos);  // the files into the page cache
  for (int r = 0; r < reps; ++r) {
    full.push_back(fullDecodeAndResize(photos));
    scaled.push_back(scaledDecodeSequential(photos));
    ImageListReader::setDefaultWorkers(1);
    module1.push_back(changeImagesToFirstFrame(run, photos, &frames));
    ImageListReader::setDefaultWorkers(0);
    moduleN.push_back(changeImagesToFirstFrame(run, photos, &frames));
  }
  const double f = median(full), s = median(scaled), m1 = median(module1), mn = median(moduleN);
  std::printf("| figure | value |\n|---|---|\n");
  std::printf("| **full decode + resize ÷ ChangeImages to first spawned frame** | **%.2fx** |\n", f / mn);
  std::printf("| full decode + resize ÷ scaled decode (one thread) | %.2fx |\n", f / s);
  std::printf("| ChangeImages with 1 worker ÷ with %d workers | %.2fx |\n", workers, m1 / mn);
  std::printf("| full decode + resize ÷ ChangeImages with 1 worker | %.2fx |\n", f / m1);
  std::printf("| photos, size of the first | %zu, %s |\n", photos.size(), [&] {
    DecodedImage d = ImageLoader::Read(photos.front(), 0);
    return std::to_string(d.width) + " x " + std::to_string(d.height);
  }().c_str());
  std::printf("| decode workers (cores seen: %u) | %d |\n", std::thread::hardware_concurrency(), workers);
  std::printf("| frames from ChangeImages to the first spawned frame | %d |\n", frames);
  std::printf("| full decode + resize, 10 photos (median of %d) | %.0f ms |\n", reps, f * 1e3);
  std::printf("| scaled decode, one thread | %.0f ms |\n", s * 1e3);
  std::printf("| ChangeImages to first spawned frame, 1 worker | %.0f ms |\n", m1 * 1e3);
  std::printf("| ChangeImages to first spawned frame, %d workers | %.0f ms |\n", workers, mn * 1e3);
  std::printf("\nTheme: %s (%s), particles: %s.\n\n", theme.templateName.c_str(), theme.package.c_str(),
              theme.particle.empty() ? "none" : theme.particle.c_str());
  const double ratio = f / mn;
  if (ratio >= 3) std::printf("Target (at least 3x faster than full decode + resize): **met** (%.2fx).\n", ratio);
  else
    std::printf("Target (at least 3x faster than full decode + resize): **not met** (%.2fx); see the breakdown above.\n",
                ratio);
  return 0;
}
