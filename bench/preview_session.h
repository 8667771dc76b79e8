// What the preview, photo-load and start-up benchmarks share: their arguments, the module run
// headless the way `vantrel preview` runs it, and a few statistics.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/host_session.h"
#include "app/project.h"
#include "engine/core/player.h"
#include "engine/render/renderer.h"
#include "module/preview/preview_controller.h"

namespace vantrel::bench {

inline double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

inline double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

/// Command-line words: --name value pairs and flags.
struct Args {
  std::vector<std::string> words;
  Args(int argc, char** argv) : words(argv + 1, argv + argc) {}
  std::string get(const std::string& name, const std::string& fallback = {}) const {
    for (size_t i = 0; i + 1 < words.size(); ++i)
      if (words[i] == name) return words[i + 1];
    return fallback;
  }
  bool has(const std::string& name) const { return std::find(words.begin(), words.end(), name) != words.end(); }
  long number(const std::string& name, long fallback) const {
    const std::string v = get(name);
    return v.empty() ? fallback : std::strtol(v.c_str(), nullptr, 10);
  }
};

/// The theme of the preview measurements: the one named, else BeatPulse when its package was
/// built, else SlideshowGlide; with Sparkles.
struct ThemeChoice {
  std::string package, templateName, particle;
};

inline ThemeChoice chooseTheme(const Args& a) {
  ThemeChoice t;
  t.package = a.get("--theme");
  t.templateName = a.get("--template");
  if (t.package.empty()) {
    if (std::filesystem::exists("build/packages/beat-pulse.pkg")) {
      t.package = "build/packages/beat-pulse.pkg";
      if (t.templateName.empty()) t.templateName = "BeatPulse";
    } else {
      t.package = "build/packages/slideshow-glide.pkg";
      if (t.templateName.empty()) t.templateName = "SlideshowGlide";
    }
  }
  t.particle = a.get("--particle", "build/packages/sparkles.pkg:Sparkles");
  if (t.particle == "none") t.particle.clear();
  return t;
}

/// photo01.jpg .. photoNN.jpg of `dir` that exist.
inline std::vector<std::string> photosIn(const std::string& dir, int count = 10) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo%02d.jpg", i);
    const std::filesystem::path p = std::filesystem::path(dir) / name;
    if (std::filesystem::exists(p)) out.push_back(std::filesystem::absolute(p).string());
  }
  return out;
}

/// The module under the desktop host, headless, drawing every frame as a window would.
class PreviewRun {
 public:
  explicit PreviewRun(double step = 1.0 / 60.0) {
    app::SessionOptions so;
    so.step = step;
    so.dataDir = (std::filesystem::temp_directory_path() / "vantrel-bench").string();
    std::filesystem::create_directories(so.dataDir);
    session_ = std::make_unique<app::HostSession>(so, [this](const std::string& line) {
      if (line.rfind("log ", 0) != 0) return;
      std::lock_guard lock(mutex_);
      log_.push_back(line.substr(4));
    });
    Renderer::setDrawOnlyWhenWatched(false);
  }
  ~PreviewRun() { Renderer::setDrawOnlyWhenWatched(false); }

  app::HostSession& session() { return *session_; }
  Player& player() { return session_->player(); }

  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  /// Sends the project as the host app does and runs until the preview shows it; empty, or why
  /// it could not be shown.
  std::string load(const ThemeChoice& theme, const std::vector<std::string>& photos) {
    app::ProjectOptions o;
    o.theme = theme.package;
    o.templateName = theme.templateName;
    o.photos = photos;
    o.particle = theme.particle;
    o.names = {"Ava", "Leo"};
    if (std::string p = app::checkProject(o); !p.empty()) return p;
    return app::loadProject(*session_, o, [this] { return log(); });
  }

 private:
  std::unique_ptr<app::HostSession> session_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

}  // namespace vantrel::bench
