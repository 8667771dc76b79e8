// `vantrel inspect` on templates of many objects: one root with N children. The listing used to
// look each object's children up among all objects (quadratic: 200,000 children took over a
// minute); it is linear now. Whole-process runs of the built program, output to /dev/null.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/package_archive.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::byte> bytes(const std::string& s) {
  auto* p = reinterpret_cast<const std::byte*>(s.data());
  return {p, p + s.size()};
}

// A package with one template of one root and `children` children; written once per size.
std::string package(int children) {
  const fs::path dir = fs::temp_directory_path() / "vantrel-bench-inspect";
  fs::create_directories(dir);
  const fs::path file = dir / ("wide-" + std::to_string(children) + ".pkg");
  if (fs::exists(file)) return file.string();
  std::string body = R"({"roots": [{"name": "root", "children": [)";
  for (int i = 0; i < children; ++i) body += (i ? ",{\"name\":\"c" : "{\"name\":\"c") + std::to_string(i) + "\"}";
  body += "]}]}";
  vantrel::PackageWriter w;
  w.add("manifest.json", bytes(R"({"format": 1, "templates": {"Wide": "Wide.tmpl.json"}})"));
  w.add("Wide.tmpl.json", bytes(body));
  w.write(file.string());
  return file.string();
}

void BM_InspectWideTemplate(benchmark::State& state) {
  const std::string pkg = package(static_cast<int>(state.range(0)));
  const std::string command = VANTREL_BINARY_DIR "/bin/vantrel inspect " + pkg + " > /dev/null";
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("vantrel inspect failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InspectWideTemplate)
    ->Arg(25000)
    ->Arg(100000)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
