// Jobs files for `vantrel batch` over the test themes: photos with a pattern, a song, short
// exports at 360, and what to read back from a batch (its report, its videos' frames).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.h"
#include "app/video_check.h"
#include "cli_runner.h"
#include "engine/core/registry.h"
#include "module/content/content_fixture.h"

namespace vantrel::test::batch {

namespace fs = std::filesystem;
using cli::kTestPackages;
using cli::kVantrel;

/// A w x h photo with a diagonal gradient and a block whose place depends on `seed`, so that
/// videos of different photos differ in their pictures.
inline std::string writePhoto(const std::string& name, int w, int h, int seed) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      const bool block = x / (w / 4) == seed % 4 && y / (h / 4) == (seed / 4) % 4;
      p[0] = static_cast<unsigned char>(block ? 250 : (x * 255) / w);
      p[1] = static_cast<unsigned char>(block ? 20 : (y * 255) / h);
      p[2] = static_cast<unsigned char>((seed * 60) % 256);
      p[3] = 255;
    }
  return writeJpegPixels(name, px, w, h, TJPF_RGBA, TJSAMP_420, 90);
}

/// The photos and song the batches use, made once.
struct Media {
  std::vector<std::string> photos;
  std::string song;
};
inline const Media& media() {
  static const Media m = [] {
    Media m;
    for (int i = 0; i < 4; ++i)
      m.photos.push_back(writePhoto("batch/photo-" + std::to_string(i) + ".jpg", 640, 480, i * 5));
    m.song = writeSong("batch/song.wav", 30.0);
    return m;
  }();
  return m;
}

/// A job line. `theme`: "slideshow" or "photo" (the test themes: `photos` photos of `slide`
/// seconds), or the sample themes "glide" (SlideshowGlide) and "pulse" (BeatPulse with its own
/// song and two names).
inline Json jobLine(const std::string& id, const std::string& theme, const std::string& orientation,
                    const std::string& output, double slide = 1, size_t photos = 2) {
  struct Theme {
    const char* name;
    std::string package;
    const char* templateName;
  };
  const Theme themes[] = {{"slideshow", kTestPackages + "slideshow-theme.pkg", "SlideshowTheme"},
                          {"photo", kTestPackages + "photo-theme.pkg", "PhotoTheme"},
                          {"glide", cli::kSamples + "slideshow-glide.pkg", "SlideshowGlide"},
                          {"pulse", cli::kSamples + "beat-pulse.pkg", "BeatPulse"}};
  const Theme* t = &themes[0];
  for (const Theme& candidate : themes)
    if (theme == candidate.name) t = &candidate;
  const Media& m = media();
  Json j{{"id", id},
         {"theme", t->package},
         {"template", t->templateName},
         {"photos", std::vector<std::string>(m.photos.begin(), m.photos.begin() + static_cast<long>(photos))},
         {"orientation", orientation},
         {"quality", 360},
         {"slideSeconds", slide},
         {"output", output}};
  if (theme == "pulse") {
    j["names"] = {"Ava", "Leo"};
  } else {
    j["song"] = m.song;
  }
  return j;
}

inline std::string writeJobs(const fs::path& file, const std::vector<Json>& lines) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file);
  for (const Json& l : lines) out << l.dump() << "\n";
  return file.string();
}

/// The report's lines by job id.
inline std::map<std::string, Json> readReport(const fs::path& file) {
  std::map<std::string, Json> out;
  for (const std::string& line : cli::lines(cli::slurp(file)))
    if (!line.empty()) {
      Json j = Json::parse(line);
      out[j["job"].get<std::string>()] = j;
    }
  return out;
}

/// Files in `dir` that a run left behind half-made (the output rules' temporary names).
inline std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.path().filename().string().find(".vantrel-") != std::string::npos) out.push_back(e.path().string());
  return out;
}

}  // namespace vantrel::test::batch
