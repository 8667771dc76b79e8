// The image loader against the common ways of getting a phone photo to the 1080 cap: decoding a
// 4000 x 3000 JPEG (made here) with (a) a full stb_image decode and a resize, (b) a full
// TurboJPEG decode and the same resize, and the loader (DCT-domain scaling, then the resize).
// Prints the loader's speed-up over both; expected: at least 3x over (a), 1.4x over (b).
// Then the memory a decompression bomb costs before it is refused: small JPEGs whose headers
// claim huge pictures, each decoded once with the peak resident memory (VmHWM) reset before it;
// expected: a few MB at most.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/assets/image_texture.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kCap = 1080;

/// A photo-like test image: smooth gradients with fine noise, JPEG quality 90, 4:2:0.
const std::vector<std::byte>& photo() {
  static const std::vector<std::byte> bytes = [] {
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 3);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 3];
        p[0] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + noise(rng), 0, 255));
        p[1] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight + noise(rng), 0, 255));
        p[2] = static_cast<uint8_t>(std::clamp(((x / 50 + y / 50) % 2) * 160 + noise(rng), 0, 255));
      }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, px.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
    std::vector<std::byte> b(reinterpret_cast<std::byte*>(out), reinterpret_cast<std::byte*>(out) + size);
    tjFree(out);
    tjDestroy(tj);
    return b;
  }();
  return bytes;
}

void BM_Loader(benchmark::State& state) {
  const auto& jpeg = photo();
  for (auto _ : state) {
    auto t = vantrel::ImageTexture::Decode(jpeg, kCap);
    if (!t.get() || t->width != kCap) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(t->pixels.data());
  }
}

void BM_StbFullThenResize(benchmark::State& state) {
  const auto& jpeg = photo();
  auto [tw, th] = vantrel::fitWithin(kWidth, kHeight, kCap);
  std::vector<uint8_t> out(static_cast<size_t>(tw) * th * 4);
  for (auto _ : state) {
    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(jpeg.data()), static_cast<int>(jpeg.size()),
                                        &w, &h, &n, 4);
    if (!px) {
      state.SkipWithError("stb_image failed");
      break;
    }
    vantrel::resizeRgba(px, w, h, out.data(), tw, th);
    stbi_image_free(px);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_TurboFullThenResize(benchmark::State& state) {
  const auto& jpeg = photo();
  auto [tw, th] = vantrel::fitWithin(kWidth, kHeight, kCap);
  std::vector<uint8_t> full(static_cast<size_t>(kWidth) * kHeight * 4), out(static_cast<size_t>(tw) * th * 4);
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    if (tjDecompress2(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), full.data(), kWidth, 0,
                      kHeight, TJPF_RGBA, 0) != 0) {
      state.SkipWithError("TurboJPEG failed");
      break;
    }
    vantrel::resizeRgba(full.data(), kWidth, kHeight, out.data(), tw, th);
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
}

BENCHMARK(BM_Loader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbFullThenResize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboFullThenResize)->Unit(benchmark::kMillisecond);

/// A small JPEG whose frame header claims w x h.
std::vector<std::byte> bomb(int w, int h) {
  std::vector<uint8_t> px(64 * 64 * 3, 128);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, px.data(), 64, 0, 64, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  std::vector<std::byte> b(reinterpret_cast<std::byte*>(out), reinterpret_cast<std::byte*>(out) + size);
  tjFree(out);
  tjDestroy(tj);
  for (size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == std::byte{0xFF} && b[i + 1] == std::byte{0xC0}) {
      b[i + 5] = static_cast<std::byte>(h >> 8);
      b[i + 6] = static_cast<std::byte>(h);
      b[i + 7] = static_cast<std::byte>(w >> 8);
      b[i + 8] = static_cast<std::byte>(w);
      break;
    }
  return b;
}

long statusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(k, 0) == 0) return std::atol(line.c_str() + k.size());
  return -1;
}

/// Peak resident memory above the resident memory before, in KiB, of decoding `bytes` once.
long peakGrowthKiB(const std::vector<std::byte>& bytes, int maxSize, std::string& error) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets VmHWM to the current VmRSS
  const long before = statusKiB("VmRSS");
  vantrel::DecodedImage image = vantrel::ImageLoader::Decode(bytes, maxSize);
  const long peak = statusKiB("VmHWM");
  error = image.error;
  return image.ok() ? -1 : peak - before;
}

void reportBombs() {
  struct Case {
    int w, h, maxSize;
  };
  for (const Case c : {Case{60000, 60000, 1080}, Case{16000, 16000, 1080}, Case{12000, 12000, 0}}) {
    const auto b = bomb(c.w, c.h);
    std::string error;
    const long kib = peakGrowthKiB(b, c.maxSize, error);
    std::printf("bomb: %d B JPEG claiming %d x %d, cap %d: %s; peak resident growth %.1f MB\n",
                static_cast<int>(b.size()), c.w, c.h, c.maxSize, error.empty() ? "decoded (!)" : error.c_str(),
                kib / 1024.0);
  }
}

/// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred && r.iterations > 0) seconds[r.benchmark_name()] = r.real_accumulated_time / r.iterations;
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  photo();  // make the fixture outside the timings
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& s = reporter.seconds;
  if (s.count("BM_Loader") && s.count("BM_StbFullThenResize") && s.count("BM_TurboFullThenResize")) {
    const double a = s["BM_StbFullThenResize"] / s["BM_Loader"];
    const double b = s["BM_TurboFullThenResize"] / s["BM_Loader"];
    std::printf("loader vs (a) stb_image full decode + resize: %.2fx faster (expected at least 3x)\n", a);
    std::printf("loader vs (b) TurboJPEG full decode + resize: %.2fx faster (expected at least 1.4x)\n", b);
  }
  reportBombs();
  benchmark::Shutdown();
  return 0;
}
