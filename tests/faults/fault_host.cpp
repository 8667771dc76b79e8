/*
 * Drives a module session the way a host would and records what comes back, so that a test can
 * break something and then check the result. Session callbacks fill the line and hand-over lists
 * under one mutex, and the accessors return copies taken under that same mutex. A test usually
 * builds its files, loads the project, takes a snapshot, causes the fault, and then compares
 * snapshots and checks the preview. Faults that need process-wide limits or a full disk run in a
 * forked child instead, which is judged by its output lines and exit code.
 */
#include "faults/fault_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/script_paths.h"
#include "app/video_check.h"
#include "engine/core/player.h"
#include "engine/render/renderer.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/content/content_fixture.h"
#include "module/preview/preview_controller.h"

namespace vantrel::test {

namespace {

// Gives an empty string when the value holds another type, so a malformed argument never throws
// here.
std::string text(const JavaValue& v) {
  auto s = std::get_if<std::string>(&v);
  return s ? *s : std::string();
}

}  // namespace

// Emptying the folder first matters: copy_file without options fails if the target exists, so a
// second run under the same name would stop there. Two tests sharing a name would wipe each
// other's files.
ProjectFiles ProjectFiles::make(const std::string& name) {
  ProjectFiles f;
  f.dir = scratch() / ("faults-" + name);
  fs::remove_all(f.dir);
  fs::create_directories(f.dir);
  f.package = (f.dir / "theme.pkg").string();
  fs::copy_file(VANTREL_BINARY_DIR "/test-packages/slideshow-theme.pkg", f.package);
  f.photoA = writeJpeg("faults-" + name + "/a.jpg", 640, 480);
  f.photoB = writeJpeg("faults-" + name + "/b.jpg", 480, 640);
  f.song = writeSong("faults-" + name + "/song.wav", 8.0);
  return f;
}

std::string ProjectState::describe() const {
  std::ostringstream s;
  s << "theme " << theme << " shown '" << shownTheme << "', " << photos.size() << " photos, song " << song << " ("
    << audioPath << "), texts " << textJson << ", orientation " << orientation;
  return s.str();
}

// Stores raw addresses as identities for comparison only; the snapshot keeps nothing alive, so
// don't dereference them later. A missing singleton leaves its fields at their defaults.
ProjectState ProjectState::now() {
  ProjectState p;
  if (dontDestroyScript::instance) {
    const dontDestroyScript& app = *dontDestroyScript::instance;
    p.theme = app.instantiateObj.get();
    p.audioPath = app.audioPath;
    p.song = app.FinalAudioClip.get();
    p.orientation = app.ThemeOrientation;
  }
  if (PreviewController::instance) {
    const PreviewController& pc = *PreviewController::instance;
    if (pc.ThemeLoadObj) p.shownTheme = pc.ThemeLoadObj->name;
    for (const auto& sprite : pc.Card_GetImages) p.photos.push_back(sprite.get());
    p.textJson = pc.data.toJson();
  }
  return p;
}

FaultHost::FaultHost(const std::string& dataDir, bool host) {
  app::SessionOptions o;
  o.noHost = !host;
  o.dataDir = dataDir;
  session_ = std::make_unique<app::HostSession>(o, [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  });
  // Each hand-over is checked when it is made (on the recorder's thread), before anything else
  // can touch the file.
  session_->onCall([this](const std::string& method, const std::vector<JavaValue>& args) {
    HandOverSeen seen;
    // The two calls place the path differently: folder and file name are arguments 0 and 1 here,
    // but 1 and 2 for createVideo. For example, "/d" and "v.mp4" give "/d/v.mp4".
    if (method == "WithAudiocreateVideo" && args.size() >= 2) {
      seen.file = (fs::path(text(args[0])) / text(args[1])).string();
      seen.problem = app::videoProblem(seen.file, true);
    } else if (method == "createVideo" && args.size() >= 3) {
      seen.file = (fs::path(text(args[1])) / text(args[2])).string();
      seen.problem = app::videoProblem(seen.file, false);
    } else {
      return;
    }
    seen.method = method;
    // Taken only after the file check, so readers of the lists don't wait while a video is
    // inspected.
    std::lock_guard lock(mutex_);
    handOvers_.push_back(seen);
  });
}

// The session is declared before the mutex and the lists, so by default it would be destroyed
// after them. Resetting it here keeps them alive for callbacks that arrive during its shutdown.
FaultHost::~FaultHost() { session_.reset(); }

void FaultHost::frames(int n) {
  for (int i = 0; i < n; ++i) session_->frame();
}

std::vector<std::string> FaultHost::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

int FaultHost::logged(const std::string& prefix) const {
  int n = 0;
  // Matching at position 0 makes this a prefix test, and each match adds 1. With prefix "Err",
  // "log Error x" counts but "call Err" does not.
  for (const std::string& l : lines()) n += l.rfind("log " + prefix, 0) == 0;
  return n;
}

std::string FaultHost::dump() const {
  std::string s;
  for (const std::string& l : lines()) s += l + "\n";
  return s;
}

std::vector<HandOverSeen> FaultHost::handOvers() const {
  std::lock_guard lock(mutex_);
  return handOvers_;
}

// A failed ASSERT returns from this function only, so the calling test goes on unless it checks
// for a fatal failure.
void FaultHost::loadProject(const ProjectFiles& f, bool answerExport) {
  if (answerExport) {
    session_->answer("SaveVideo", {"PreviewController", "SaveVideo", "360"});
    session_->answer("SaveVideo", {"PreviewTexture", "CheckWatermarkStatus", "0"});
    session_->answer("WithAudiocreateVideo", {"AudioLoad", "addAudioSuccess", ""});
    session_->answer("createVideo", {"AudioLoad", "addAudioSuccess", ""});
  }
  frames(2);
  send("ThemeLoader", "themeSize", "1");
  send("ThemeLoader", "ChangeImages", f.photoA + "?" + f.photoB);
  send("SlideManager", "ChangeDuration", "1");
  send("ThemeLoader", "DownloadAssetBundle", "SlideshowTheme?" + f.package + "?" + f.song + "?");
  ASSERT_TRUE(until("CloseDailog", 5)) << dump();
  // The song may still be missing when the dialog closes, so this steps up to 120 more frames and
  // stops as soon as the clip exists.
  for (int i = 0; i < 120 && !(dontDestroyScript::instance && dontDestroyScript::instance->FinalAudioClip); ++i)
    frames(1);
  ASSERT_TRUE(dontDestroyScript::instance && dontDestroyScript::instance->FinalAudioClip) << dump();
  frames(3);
  ASSERT_EQ(ProjectState::now().photos.size(), 2u);
  ASSERT_EQ(ProjectState::now().shownTheme, "SlideshowTheme");
}

void FaultHost::resendProject(const ProjectFiles& f) {
  send("ThemeLoader", "themeSize", "1");
  send("ThemeLoader", "ChangeImages", f.photoA + "?" + f.photoB);
  send("SlideManager", "ChangeDuration", "1");
  send("ThemeLoader", "DownloadAssetBundle", "SlideshowTheme?" + f.package + "?" + f.song + "?");
  ASSERT_TRUE(until("CloseDailog", 5)) << dump();
  frames(3);
}

// Uses EXPECT throughout, so one run reports every field that differs.
void expectCarriedOver(const ProjectState& before) {
  const ProjectState after = ProjectState::now();
  EXPECT_EQ(after.theme, before.theme) << "the theme template";
  EXPECT_EQ(after.song, before.song) << "the song";
  EXPECT_EQ(after.audioPath, before.audioPath);
  EXPECT_EQ(after.orientation, before.orientation);
}

void FaultHost::expectPreviewUsable() {
  Player& player = session_->player();
  EXPECT_EQ(player.activeSceneName(), "MainMenuScene");
  ASSERT_TRUE(PreviewController::instance) << "no preview controller";
  EXPECT_TRUE(PreviewController::instance->ThemeLoadObj) << "the preview shows no theme";
  const int64_t before = player.frameCount();
  frames(3);
  EXPECT_EQ(player.frameCount(), before + 3);
  const fs::path shot = scratch() / "faults-usable.png";
  std::string error;
  EXPECT_TRUE(saveScreenPng(shot.string(), &error)) << error;
  EXPECT_EQ(Renderer::lastFrameDrawn(), player.frameCount()) << "the frame is drawn";
  // Counted beforehand because loading already closes dialogs: with 2 closes so far, the message
  // must bring the total to 3.
  const int closes = calls("CloseDailog");
  send("dontDestroyScript", "CloseWaitingDailog");
  frames(1);
  EXPECT_EQ(calls("CloseDailog"), closes + 1) << "the next host message is taken";
}

// The exit code is 97 if the tmpfs mount fails, 98 if exec fails, and 128 plus the signal number
// if the child is killed by a signal, so signal 9 gives 137. `readOnlyMount` has no effect unless
// `tmpfsKiB` is positive.
std::vector<std::string> runScriptChild(const std::string& script, const std::string& dataDir, long fileSizeLimit,
                                        int tmpfsKiB, int* code, bool readOnlyMount) {
  *code = -1;
  // Sits beside the data directory, since a tmpfs mounted over that directory would hide it. This
  // relies on `dataDir` having no trailing slash.
  const std::string scriptFile = dataDir + ".script";
  std::ofstream(scriptFile) << script;
  const std::string vantrel = VANTREL_BINARY_DIR "/bin/vantrel";
  std::vector<std::string> argv;
  if (tmpfsKiB > 0) {
    // The data directory is a small tmpfs of its own in a private mount namespace; what the run
    // left there is probed before the namespace (and the tmpfs) goes away.
    const std::string options = std::string(readOnlyMount ? "ro," : "") + "size=" + std::to_string(tmpfsKiB) + "k";
    // Paths travel as $1 to $3, so the shell never parses their characters. The run's exit code is
    // saved in rc before probing, which would otherwise overwrite it. The -e test skips the
    // literal pattern left when no mp4 exists. Probe results go to standard output and so appear
    // among the returned lines.
    argv = {"unshare", "-rm", "sh", "-c",
            "mount -t tmpfs -o " + options + " tmpfs \"$1\" || exit 97\n"
            "\"$2\" script --data-dir \"$1\" \"$3\"; rc=$?\n"
            "for f in \"$1\"/*.mp4; do [ -e \"$f\" ] || continue\n"
            "  if ffprobe -v error -show_entries stream=codec_type -of csv=p=0 \"$f\" 2>/dev/null | grep -q video;"
            " then echo \"probe ok $f\"; else echo \"probe bad $f\"; fi; done\n"
            "exit $rc",
            "sh", dataDir, vantrel, scriptFile};
  } else {
    argv = {vantrel, "script", "--data-dir", dataDir, scriptFile};
  }
  // Built before the fork because allocating in the child is not async-signal-safe. The pointers
  // refer into `argv`, which must stay unchanged until exec.
  std::vector<char*> cargs;
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    // Both the ignored signal and the limit survive exec, so they reach the program that is run.
    if (fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG instead of ending the run
      rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execvp(cargs[0], cargs.data());
    _exit(98);
  }
  // While the parent holds this end open, the read loop below would never see end of file.
  close(out[1]);
  std::string all;
  char buf[4096];
  // Draining the pipe comes before waitpid; a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::vector<std::string> lines;
  std::istringstream in(all);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace vantrel::test
