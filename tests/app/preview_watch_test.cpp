// `vantrel preview --watch`: what counts as a change of a theme's source folder, and the
// preview that packs and reloads the theme on each change, keeping the last good one on errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/source_watch.h"
#include "cli_runner.h"
#include "engine/render/png_io.h"

extern char** environ;

namespace vantrel::test {
namespace {

using namespace cli;
using namespace std::chrono_literals;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

fs::path freshFolder(const std::string& name) {
  const fs::path dir = scratch() / "watch" / name;
  fs::remove_all(dir);
  fs::create_directories(dir / "img");
  write(dir / "a.tmpl.json", "{}");
  write(dir / "img" / "b.png", "png");
  return dir;
}

TEST(SourceWatch, WhatIsAChange) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> act;
    bool change;
  } cases[] = {
      {"a file rewritten", [](const fs::path& d) { write(d / "a.tmpl.json", "{ }"); }, true},
      {"a file in a subfolder", [](const fs::path& d) { write(d / "img" / "b.png", "png2"); }, true},
      {"saved through a temporary file and a rename",
       [](const fs::path& d) {
         write(d / ".a.tmpl.json.swp", "{  }");
         fs::rename(d / ".a.tmpl.json.swp", d / "a.tmpl.json");
       },
       true},
      {"a file removed", [](const fs::path& d) { fs::remove(d / "img" / "b.png"); }, true},
      {"a new folder with a file", [](const fs::path& d) { write(d / "fonts" / "f.ttf", "ttf"); }, true},
      {"a hidden file", [](const fs::path& d) { write(d / ".a.tmpl.json.swp", "x"); }, false},
      {"an editor's backup", [](const fs::path& d) { write(d / "a.tmpl.json~", "x"); }, false},
      {"a file read", [](const fs::path& d) { slurp(d / "a.tmpl.json"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = freshFolder("what");
    app::SourceWatch watch;
    std::string error;
    ASSERT_TRUE(watch.open(dir.string(), &error)) << error;
    c.act(dir);
    EXPECT_EQ(watch.wait(1000ms, 50ms), c.change);
  }
}

TEST(SourceWatch, ABurstOfWritesIsOneChangeAndANewFolderIsWatched) {
  const fs::path dir = freshFolder("burst");
  app::SourceWatch watch;
  std::string error;
  ASSERT_TRUE(watch.open(dir.string(), &error)) << error;
  for (int i = 0; i < 10; ++i) {
    write(dir / "a.tmpl.json", std::string(static_cast<size_t>(i) + 1, ' '));
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(watch.wait(2000ms, 150ms));
  EXPECT_FALSE(watch.wait(300ms, 150ms)) << "the burst was told once";

  write(dir / "anim" / "x.clip.json", "{}");
  EXPECT_TRUE(watch.wait(1000ms, 50ms));
  write(dir / "anim" / "x.clip.json", "{ }");
  EXPECT_TRUE(watch.wait(1000ms, 50ms)) << "files in the new folder are watched";

  app::SourceWatch missing;
  EXPECT_FALSE(missing.open((dir / "nosuch").string(), &error));
  EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
}

// A program run in the background with its standard error in a file, killed at the end if it is
// still running.
class Background {
 public:
  Background(const std::vector<std::string>& args, const fs::path& err) : err_(err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() {
    if (pid_ <= 0) return;
    // SIGTERM first: a wrapper such as xvfb-run then ends what it started.
    kill(pid_, SIGTERM);
    if (wait(5s) == -1 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  std::string err() const { return slurp(err_); }

  /// Waits until standard error holds `text` `times` times; false after `timeout`.
  bool waitFor(const std::string& text, int times, std::chrono::seconds timeout = 60s) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      const std::string e = err();
      int n = 0;
      for (size_t at = e.find(text); at != std::string::npos; at = e.find(text, at + 1)) ++n;
      if (n >= times) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  /// The exit code once it ends; -1 when it did not end within `timeout` or not normally.
  int wait(std::chrono::seconds timeout = 60s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

 private:
  fs::path err_;
  pid_t pid_ = -1;
};

// How much greener than blue the bottom tenth of a screenshot is on average (-255 to 255): the
// theme's backdrop below the photo and the meter, blue in the sample.
double bottomGreenness(const std::string& png) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  std::string error;
  if (!readPng(png, &w, &h, &rgba, &error)) return -1000;
  double sum = 0;
  const int rows = h / 10;
  for (int y = h - rows; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      sum += p[1] - p[2];
    }
  return sum / (static_cast<double>(rows) * w);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
}

// A copy of a sample theme's source, watched headless (without beat-driven motion, so that every
// load shows the same picture at the same frame): a colour edited shows in the next
// screenshot, a broken file is reported and leaves the last screenshot as it was, and the fixed
// file is reloaded.
TEST(PreviewWatch, EditBreakAndFixASampleSource) {
  const fs::path src = scratch() / "watch" / "beat-pulse";
  fs::remove_all(src);
  fs::create_directories(src.parent_path());
  fs::copy(VANTREL_BINARY_DIR "/theme-sources/beat-pulse", src, fs::copy_options::recursive);
  const fs::path tmpl = src / "BeatPulse.tmpl.json";
  const std::string original = slurp(tmpl);
  // The backdrop's gradient, from pink at the top to blue at the bottom.
  const std::string gradient = "\"color1\": [1, 0.55, 0.85, 1],\n                        \"color2\": [0.3, 0.6, 1, 1]";
  ASSERT_NE(original.find(gradient), std::string::npos) << "the sample's backdrop changed; update the edit";

  const std::string shot = outFile("watch.png");
  const std::string photo = writeJpeg("watch/photo.jpg", 800, 1200);
  Background run({kVantrel, "preview", "--watch", src.string(), "--template", "BeatPulse", "--photos", photo, "--song",
                  kSamples + "beat-pulse.m4a", "--surface", "--motion", "off", "--frames", "20", "--screenshot", shot,
                  "--changes", "3"},
                 scratch() / "watch.err");
  ASSERT_TRUE(run.running());
  ASSERT_TRUE(run.waitFor("watch: wrote " + shot, 1)) << run.err();
  const double before = bottomGreenness(shot);
  ASSERT_LT(before, 0) << "the blue backdrop shows";

  // 1. A green backdrop.
  std::string green = original;
  replaceAll(green, gradient, "\"color1\": [0.1, 1, 0.1, 1],\n                        \"color2\": [0.1, 1, 0.1, 1]");
  write(tmpl, green);
  ASSERT_TRUE(run.waitFor("watch: wrote " + shot, 2)) << run.err();
  EXPECT_NE(run.err().find("watch: reloaded " + src.string()), std::string::npos) << run.err();
  const double edited = bottomGreenness(shot);
  EXPECT_GT(edited, before + 25) << "the next screenshot shows the edit";
  const std::string editedBytes = slurp(shot);

  // 2. Broken JSON, saved as an editor does, through a temporary file and a rename.
  write(src / ".BeatPulse.tmpl.json.tmp", "{ \"roots\": [");
  fs::rename(src / ".BeatPulse.tmpl.json.tmp", tmpl);
  ASSERT_TRUE(run.waitFor("the last good theme stays", 1)) << run.err();
  EXPECT_NE(run.err().find("vantrel: pack: BeatPulse.tmpl.json: not valid JSON"), std::string::npos) << run.err();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(slurp(shot), editedBytes) << "the screenshot of the last good theme is kept";

  // 3. Fixed: the original again.
  write(tmpl, original);
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_NE(run.err().find("watch: reloaded", run.err().find("the last good theme stays")), std::string::npos)
      << run.err();
  EXPECT_NEAR(bottomGreenness(shot), before, 5) << "the fixed theme is shown as at first";
}

// The same in a window: the edit is reloaded while the preview plays, and after a broken file
// is told the window plays on (until it is stopped).
TEST(PreviewWatch, InAWindowTheLastGoodThemePlaysOn) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const fs::path src = scratch() / "watch" / "beat-pulse-window";
  fs::remove_all(src);
  fs::create_directories(src.parent_path());
  fs::copy(VANTREL_BINARY_DIR "/theme-sources/beat-pulse", src, fs::copy_options::recursive);
  const fs::path tmpl = src / "BeatPulse.tmpl.json";
  std::string green = slurp(tmpl);
  replaceAll(green, "\"color1\": [1, 0.55, 0.85, 1]", "\"color1\": [0.1, 1, 0.1, 1]");

  const std::string photo = writeJpeg("watch/photo.jpg", 800, 1200);
  // The program's own process id is written by the shell inside the virtual display, so that the
  // test can stop the program itself.
  const fs::path pidFile = scratch() / "watch-window.pid";
  const fs::path displayFile = scratch() / "watch-window.display";
  fs::remove(pidFile);
  Background run({"/usr/bin/env",
                  "SDL_AUDIODRIVER=dummy",
                  "xvfb-run",
                  "-a",
                  "-s",
                  "-screen 0 800x800x24",
                  "sh",
                  "-c",
                  "echo \"DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY\" > " + quote(displayFile.string()) +
                      "; \"$0\" \"$@\" & echo $! > " + quote(pidFile.string()) + "; wait $!",
                  kVantrel,
                  "preview",
                  "--window",
                  "--watch",
                  src.string(),
                  "--template",
                  "BeatPulse",
                  "--photos",
                  photo,
                  "--song",
                  kSamples + "beat-pulse.m4a",
                  "--quiet"},
                 scratch() / "watch-window.err");
  ASSERT_TRUE(run.running());
  ASSERT_TRUE(run.waitFor("watch: packed", 1)) << run.err();
  const pid_t preview = static_cast<pid_t>(std::stol("0" + slurp(pidFile)));
  ASSERT_GT(preview, 0);
  std::this_thread::sleep_for(1s);
  write(tmpl, green);
  EXPECT_TRUE(run.waitFor("watch: reloaded", 1)) << run.err();
  write(tmpl, "{ \"roots\": [");
  EXPECT_TRUE(run.waitFor("the last good theme stays", 1)) << run.err();
  EXPECT_NE(run.err().find("vantrel: pack: BeatPulse.tmpl.json: not valid JSON"), std::string::npos) << run.err();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(kill(preview, 0), 0) << "the window plays on";
  // The window's title tells the error.
  if (std::system("command -v xwininfo >/dev/null 2>&1") == 0) {
    std::string display = slurp(displayFile);
    while (!display.empty() && display.back() == '\n') display.pop_back();
    const Result tree = [&] {
      Result r;
      FILE* p = popen(("env " + display + " xwininfo -root -tree 2>&1").c_str(), "r");
      char buf[4096];
      for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
      if (p) r.code = pclose(p);
      return r;
    }();
    EXPECT_NE(tree.out.find("\"vantrel preview: pack: BeatPulse.tmpl.json: not valid JSON"), std::string::npos)
        << tree.out;
  }
  kill(preview, SIGTERM);
  EXPECT_EQ(run.wait(), 143) << run.err();
}

// Without --changes a headless watch runs until it is stopped; SIGINT ends it with 130 and its
// temporary folder is gone.
TEST(PreviewWatch, SigintStopsAHeadlessWatch) {
  const fs::path src = scratch() / "watch" / "beat-pulse-stop";
  fs::remove_all(src);
  fs::create_directories(src.parent_path());
  fs::copy(VANTREL_BINARY_DIR "/theme-sources/beat-pulse", src, fs::copy_options::recursive);
  const std::string shot = outFile("watch-stop.png");
  const std::string photo = writeJpeg("watch/photo.jpg", 800, 1200);
  Background run({kVantrel, "preview", "--watch", src.string(), "--template", "BeatPulse", "--photos", photo, "--song",
                  kSamples + "beat-pulse.m4a", "--frames", "5", "--screenshot", shot, "--quiet"},
                 scratch() / "watch-stop.err");
  ASSERT_TRUE(run.running());
  ASSERT_TRUE(run.waitFor("watch: wrote", 1)) << run.err();
  const pid_t pid = run.pid();
  const fs::path tmp = fs::temp_directory_path();
  auto ownFolders = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp))
      if (e.path().filename().string().rfind("vantrel-watch-" + std::to_string(pid) + "-", 0) == 0) ++n;
    return n;
  };
  EXPECT_EQ(ownFolders(), 1) << "the packages are in a folder of the run's own";
  kill(pid, SIGINT);
  EXPECT_EQ(run.wait(), 130) << run.err();
  EXPECT_EQ(ownFolders(), 0);
}

TEST(PreviewWatch, OptionsThatDoNotGoTogether) {
  const std::string photo = writeJpeg("watch/photo.jpg", 800, 1200);
  const std::string src = (scratch() / "watch").string();
  const struct {
    std::string args, message;
  } cases[] = {
      {"--template T --photos " + quote(photo), "give --theme PKG, or --watch SRC_DIR"},
      {"--watch " + quote(src) + " --theme x.pkg --template T --photos " + quote(photo),
       "give --watch or --theme, not both"},
      {"--watch " + quote(src) + " --template T --photos " + quote(photo) + " --screenshot a.png --every 5",
       "--every cannot be used with --watch"},
      {"--theme x.pkg --template T --photos " + quote(photo) + " --changes 2", "--changes needs --watch SRC_DIR"},
  };
  for (const auto& c : cases) {
    const Result r = vantrel("preview " + c.args);
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  const Result notFolder = vantrel("preview --watch " + quote(photo) + " --template T --photos " + quote(photo));
  EXPECT_EQ(notFolder.code, 1);
  EXPECT_NE(notFolder.err.find("is not a folder"), std::string::npos) << notFolder.err;
}

}  // namespace
}  // namespace vantrel::test
