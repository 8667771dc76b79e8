// `vantrel preview`: the project in the preview scene, headless (a number of frames and
// screenshots) or live in a window with sound and keys for the preview's controls.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/cli.h"
#include "app/commands.h"
#include "app/host_session.h"
#include "app/key_help.h"
#include "app/module_log.h"
#include "app/output_file.h"
#include "app/project.h"
#include "app/source_watch.h"
#include "app/stop_signal.h"
#include "app/theme_repack.h"
#include "app/video_check.h"
#include "engine/core/player.h"
#include "engine/render/gl_device.h"
#include "engine/render/png_io.h"
#include "engine/render/renderer.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/export/replay_cam.h"
#include "module/module.h"
#include "module/preview/preview_texture.h"

namespace vantrel::app {
namespace fs = std::filesystem;

namespace {

struct PreviewOptions : ProjectOptions {
  long frames = 0;  // 0: headless 90, in a window until it is closed
  std::string screenshot;
  long every = 0;
  bool surface = false;  // screenshots of the preview surface rather than the screen
  bool window = false;
  OutputOptions output;
  std::string watch;  // a theme source folder, packed again on every change
  long changes = 0;   // with --watch: stop after this many changes (0: until stopped)
};

// A burst of events closer together than this is one change.
constexpr std::chrono::milliseconds kQuietAfterChange{200};

// Pack's messages without its "vantrel: " prefix, as one line for a window title.
std::string firstLine(const std::string& messages) {
  std::string line = messages.substr(0, messages.find('\n'));
  if (line.rfind("vantrel: ", 0) == 0) line = line.substr(9);
  return line;
}

const char* const kKeys =
    "keys: space play/pause, r replay, m mute, Esc back, t or click tap, p photos, s song, e texts,\n"
    "      c create video, q quit, ? key help\n";

// FILE with "-NNNNNN" (the frame number) before its extension.
std::string numberedShot(const std::string& file, long frame) {
  fs::path p(file);
  char digits[32];
  std::snprintf(digits, sizeof digits, "-%06ld", frame);
  const std::string ext = p.has_extension() ? p.extension().string() : std::string(".png");
  return (p.parent_path() / (p.stem().string() + digits + ext)).string();
}

class Preview {
 public:
  explicit Preview(PreviewOptions& o) : o_(o) {}

  int run() {
    installStopHandlers();
    if (o_.every > 0 && o_.screenshot.empty()) return usageError("--every needs --screenshot FILE");
    if (o_.watch.empty() && o_.theme.empty())
      return usageError("give --theme PKG, or --watch SRC_DIR (see vantrel preview --help)");
    if (!o_.watch.empty()) {
      if (!o_.theme.empty())
        return usageError("--watch packs the theme from SRC_DIR: give --watch or --theme, not both");
      if (o_.every > 0) return usageError("--every cannot be used with --watch (a screenshot follows every change)");
      if (o_.changes > 0 && o_.window) return usageError("--changes is for a headless --watch");
    } else if (o_.changes > 0) {
      return usageError("--changes needs --watch SRC_DIR");
    }
    TempDir watchDir("vantrel-watch");
    if (!o_.watch.empty()) {
      if (int code = firstPack(watchDir.path()); code >= 0) return code;
    }
    if (o_.frames == 0 && !o_.window) o_.frames = 90;
    if (std::string p = checkProject(o_); !p.empty()) return fail(p);
    if (!o_.screenshot.empty()) {
      // Every screenshot the run will write, checked before it starts (a window without --frames
      // writes until it is closed: those are checked as they are written).
      const std::vector<std::string> inputs = projectInputs(o_);
      for (long n = o_.every; o_.every > 0 && n <= o_.frames; n += o_.every)
        if (std::string p = outputProblem(numberedShot(o_.screenshot, n), inputs, o_.output.policy()); !p.empty())
          return fail(p);
      if (std::string p = outputProblem(o_.screenshot, inputs, o_.output.policy()); !p.empty()) return fail(p);
    }
    // --quiet: nothing of the module's log (and no key list).
    if (o_.quiet) o_.logLevel = LogLevel::Quiet;
    quietLibraryMessages(o_.logLevel);
    printer_ = std::make_unique<ModuleLogPrinter>(o_.logLevel, stderr);
    // Without --data-dir, a folder of this run's own (a recording made with the c key goes there).
    TempDir temp("vantrel-preview");
    std::string dataDir = o_.dataDir;
    if (dataDir.empty()) {
      if (temp.path().empty()) return fail("cannot make a temporary folder in " + fs::temp_directory_path().string() +
                                           "; check TMPDIR and the free space there");
      dataDir = temp.path();
    }
    std::error_code ec;
    fs::create_directories(dataDir, ec);

    SessionOptions so;
    so.dataDir = dataDir;
    so.fallbackFonts = o_.fallbackFonts;
    if (o_.window) {
      std::string error;
      // The phone's proportions; a smaller display gets a smaller window, and the user may resize it.
      if (!gpu::Device::openWindow(450, 800, "vantrel preview", &error)) return fail("no window: " + error);
      so.window = true;
      so.step = 0;
      so.realtimeAudio = true;
    }
    try {
      HostSession session(so, [this](const std::string& line) {
        if (line.rfind("log ", 0) != 0) return;
        printer_->print(line.substr(4));
        std::lock_guard lock(mutex_);
        log_.push_back(line.substr(4));
      });
      const int code = drive(session);
      if (int sig = stopSignal()) return stopExitCode(sig);
      return code;
    } catch (const std::exception& e) {
      return fail(std::string("the module could not run: ") + e.what());
    }
  }

 private:
  int fail(const std::string& why) { return failure(why); }

  // Watching: the source packed until it packs (each failure waits for the next change), then
  // its package is the project's theme. -1 to go on, or the exit code.
  int firstPack(const std::string& workDir) {
    if (workDir.empty())
      return fail("cannot make a temporary folder in " + fs::temp_directory_path().string() +
                  "; check TMPDIR and the free space there");
    std::error_code ec;
    if (!fs::is_directory(o_.watch, ec)) return fail("--watch: " + o_.watch + " is not a folder");
    std::string error;
    watcher_ = std::make_unique<SourceWatch>();
    if (!watcher_->open(o_.watch, &error)) return fail("--watch: " + error);
    repack_ = std::make_unique<ThemeRepack>(o_.watch, workDir);
    if (o_.song.empty()) {
      std::string base = o_.watch;
      while (base.size() > 1 && base.back() == '/') base.pop_back();
      o_.song = songBeside(base);
    }
    if (o_.song.empty()) return usageError("no song: give --song FILE (there is no song file beside " + o_.watch + ")");
    for (;;) {
      std::string messages;
      const bool packed = repack_->repack(&messages);
      if (int sig = stopSignal()) return stopExitCode(sig);
      if (packed) {
        o_.theme = repack_->package();
        const std::string problem = themeProblem(o_.theme, o_.templateName);
        if (problem.empty()) break;
        messages = "vantrel: " + aboutSource(problem);
      }
      std::fprintf(stderr, "%s\nwatch: waiting for a change in %s\n", messages.c_str(), o_.watch.c_str());
      if (int code = waitForChange(); code >= 0) return code;
    }
    std::fprintf(stderr, "watch: packed %s; watching it for changes\n", o_.watch.c_str());
    return -1;
  }

  // Blocks until the next change of the watched source (-1) or a stop (its exit code), counting
  // it against --changes.
  int waitForChange() {
    while (!watcher_->wait(std::chrono::milliseconds(500), kQuietAfterChange))
      if (int sig = stopSignal()) return stopExitCode(sig);
    ++changesSeen_;
    return -1;
  }

  bool lastChange() const { return o_.changes > 0 && changesSeen_ >= o_.changes; }

  // A message about the run's own package, told as about the source folder.
  std::string aboutSource(std::string text) const {
    const std::string& pkg = repack_ ? repack_->package() : std::string();
    for (size_t at; !pkg.empty() && (at = text.find(pkg)) != std::string::npos;) text.replace(at, pkg.size(), o_.watch);
    return text;
  }

  // A change of the source: packed again and, when it packs and loads, played with the project
  // as the user has it now (the photos as last picked, the song, the texts, the orientation).
  // Otherwise the errors are told and the theme that played before goes on.
  bool reload(HostSession& session, const std::function<std::vector<std::string>()>& log) {
    std::string messages;
    std::string problem;
    const bool packed = repack_->repack(&messages);
    // A stop (Ctrl-C reaches pack too) is not an error of the theme.
    if (stopSignal()) return false;
    if (packed) {
      problem = themeProblem(repack_->package(), o_.templateName);
      if (problem.empty()) {
        ProjectOptions now = o_;
        now.photos = photos_;
        now.theme = repack_->package();
        problem = loadProject(session, now, log);
        if (problem.empty()) {
          o_.theme = now.theme;
          repack_->dropPrevious();
          std::fprintf(stderr, "watch: reloaded %s\n", o_.watch.c_str());
          setTitle("vantrel preview");
          return true;
        }
        problem = "the module could not load it: " + problem;
        // Back to the theme that played: the module's scene is the last good theme's again.
        repack_->revert();
        ProjectOptions before = o_;
        before.photos = photos_;
        loadProject(session, before, log);
      } else {
        repack_->revert();
      }
      messages = "vantrel: " + aboutSource(problem);
    }
    std::fprintf(stderr, "%s\nwatch: %s has errors; the last good theme stays\n", messages.c_str(), o_.watch.c_str());
    setTitle("vantrel preview: " + firstLine(messages));
    return false;
  }

  void setTitle(const std::string& title) {
    if (!o_.window) return;
    if (SDL_Window* w = SDL_GL_GetCurrentWindow()) SDL_SetWindowTitle(w, shortened(title, 200).c_str());
  }

  // Headless watching: after each load the preview runs --frames frames and writes the
  // screenshot, so every screenshot shows the same moment of the theme; then it waits for the
  // next change.
  int driveWatchHeadless(HostSession& session, const std::function<std::vector<std::string>()>& log) {
    bool show = true;
    bool written = false;
    for (;;) {
      if (show) {
        for (long n = 1; n <= o_.frames; ++n) {
          if (stopSignal()) return 1;
          session.frame();
        }
        if (!o_.screenshot.empty()) {
          // After the first, the screenshot at the path is this run's own: it is replaced.
          const OutputOptions given = o_.output;
          if (written) o_.output.overwrite = true, o_.output.noOverwrite = false;
          const bool ok = shot(o_.screenshot);
          o_.output = given;
          if (!ok) return 1;
          written = true;
          std::fprintf(stderr, "watch: wrote %s\n", o_.screenshot.c_str());
        }
      }
      if (lastChange()) return 0;
      if (int code = waitForChange(); code >= 0) return code == 0 ? 0 : 1;
      show = reload(session, log);
    }
  }

  // The host app's pickers and dialogs, answered from the project's own lists: the photos
  // turned by one each time, the song, the texts.
  void answerHost(HostSession& session, const std::string& method, const std::vector<JavaValue>& args) {
    if (method == "SelectPhotos" || method == "ArrangePhotos") {
      std::rotate(photos_.begin(), photos_.begin() + 1, photos_.end());
      std::string list;
      for (size_t i = 0; i < photos_.size(); ++i) list += (i ? "?" : "") + photos_[i];
      session.send({"PreviewController", "GetSelectedImgPath", list});
    } else if (method == "AddSound") {
      session.send({"SoundReturn", "GetSelectedMusicPath", o_.song});
    } else if (method == "EditInput") {
      Json record = {{"data", o_.names}};
      session.send({"getTextData", "EditText", record.dump()});
    } else if (method == "backToMain") {
      session.send({"PreviewController", "ExitFromPreview", ""});
    } else if (method == "LuanchApp") {
      quit_ = true;
    } else if (method == "LoadVideo") {
      // The preview after an export asks for the project again; it is sent after this frame.
      projectAsked_ = true;
    } else if (method == "WithAudiocreateVideo" || method == "createVideo") {
      // The directory and file name come last but one and last.
      if (args.size() >= 2) {
        auto dir = std::get_if<std::string>(&args[args.size() - (method == "createVideo" ? 3 : 2)]);
        auto file = std::get_if<std::string>(&args[args.size() - (method == "createVideo" ? 2 : 1)]);
        if (dir && file) {
          const std::string video = (fs::path(*dir) / *file).string();
          std::fprintf(stderr, "video: %s (%s)\n", video.c_str(), videoFacts(video).c_str());
        }
      }
      session.send({"AudioLoad", "addAudioSuccess", ""});
    }
  }

  int drive(HostSession& session) {
    photos_ = o_.photos;
    session.answer("SaveVideo", {"PreviewController", "SaveVideo", std::to_string(o_.quality)});
    session.answer("SaveVideo", {"PreviewTexture", "CheckWatermarkStatus", o_.noWatermark ? "1" : "0"});
    session.onCall([this, &session](const std::string& m, const std::vector<JavaValue>& a) { answerHost(session, m, a); });
    auto log = [this] {
      std::lock_guard lock(mutex_);
      return log_;
    };
    if (std::string p = loadProject(session, o_, log); !p.empty())
      return fail("the project cannot be used: " + p);
    if (std::string w = unplacedTextsWarning(o_); !w.empty()) printer_->note(LogLevel::Warning, w);
    if (watcher_ && !o_.window) return driveWatchHeadless(session, log);
    if (o_.window && !o_.quiet) std::fprintf(stderr, "%s", kKeys);
    const auto tick = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    for (long n = 1; o_.frames == 0 || n <= o_.frames; ++n) {
      if (stopSignal()) return 1;
      if (o_.window) {
        if (!handleKeys(session)) break;
        if (gpu::Device* d = gpu::Device::get(); d && !d->pollWindow()) break;
      }
      session.frame();
      if (quit_) break;
      if (watcher_ && watcher_->changed(kQuietAfterChange)) reloadPending_ = true;
      // A video being made (the c key) is finished first: the theme is not swapped under it.
      if (reloadPending_ && !(ReplayCam::instance && ReplayCam::instance->IsRecording) && !projectAsked_) {
        reloadPending_ = false;
        ++changesSeen_;
        reload(session, log);
        if (stopSignal()) return 1;
        next = std::chrono::steady_clock::now();
      }
      if (projectAsked_.exchange(false)) {
        // As the host app does: the project as the user has it now (the photos as last picked).
        ProjectOptions now = o_;
        now.photos = photos_;
        if (std::string p = loadProject(session, now, log); !p.empty())
          return fail("the project cannot be used after the export: " + p);
      }
      if (o_.every > 0 && n % o_.every == 0 && !shot(numberedShot(o_.screenshot, n))) return 1;
      if (o_.window) {
        next += tick;
        std::this_thread::sleep_until(next);
        if (std::chrono::steady_clock::now() > next + tick * 4) next = std::chrono::steady_clock::now();
      }
    }
    if (!o_.screenshot.empty() && !shot(o_.screenshot)) return 1;
    return 0;
  }

  // Written beside FILE and put in place when complete: a photo or a screenshot already there is
  // replaced only with -y, and never half-written.
  bool shot(const std::string& file) {
    std::string error;
    OutputFile out(file, o_.output.policy());
    if (std::string p = outputProblem(file, projectInputs(o_), o_.output.policy()); !p.empty()) {
      fail(p);
      return false;
    }
    if (!out.open(&error)) {
      fail("screenshot " + error);
      return false;
    }
    const std::string temp = out.tempPath();
    if (!(o_.surface ? saveSurfacePng(temp, &error) : saveScreenPng(temp, &error))) {
      for (size_t at; (at = error.find(temp)) != std::string::npos;) error.replace(at, temp.size(), file);
      fail("screenshot " + file + ": " + error);
      return false;
    }
    if (!out.commit(&error)) {
      fail("screenshot " + error);
      return false;
    }
    return true;
  }

  // The picture of the preview surface of the current orientation, as the preview camera last
  // drew it (720 x 1280, 720 x 900 or 720 x 720), without the screen's controls around it.
  static bool saveSurfacePng(const std::string& file, std::string* error) {
    const PreviewTexture* surface = PreviewTexture::instance.get();
    const dontDestroyScript* app = dontDestroyScript::instance.get();
    if (!surface || !app) {
      *error = "the preview surface is not there";
      return false;
    }
    const int code = app->ThemeOrientation;
    RenderTexture* rt = code == 2   ? surface->_myRenderTexture_720X900.get()
                        : code == 3 ? surface->_myRenderTexture_720X720.get()
                                    : surface->_myRenderTexture_720X1280.get();
    if (!rt) {
      *error = "the preview surface of orientation " + std::to_string(code) + " is not made";
      return false;
    }
    // As for a screenshot of the screen: draw the frame now, so that the picture is this frame's
    // even before the first screenshot has made the preview draw its frames.
    Renderer::attach(Player::current());
    if (!Renderer::renderFrame(error)) return false;
    return writeRenderTexturePng(*rt, file, error);
  }

  // The keys pressed since the last frame; false when the preview is to end.
  bool handleKeys(HostSession& session) {
    SDL_PumpEvents();
    SDL_Event e[32];
    int n = SDL_PeepEvents(e, 32, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    Player& player = session.player();
    // '?' is whichever key types it on the user's keyboard layout: the text typed, where SDL
    // types text, otherwise shift and slash as on a US keyboard.
    const bool typing = SDL_IsTextInputActive();
    for (int i = 0; i < n; ++i) {
      const SDL_Keysym& key = e[i].key.keysym;
      if (!typing && (key.sym == SDLK_QUESTION || (key.sym == SDLK_SLASH && (key.mod & KMOD_SHIFT)))) {
        keyHelp_.toggle();
        continue;
      }
      switch (key.sym) {
        case SDLK_SPACE: session.send({"PreviewController", "PlaypauseTheme", ""}); break;
        case SDLK_r: session.send({"PreviewController", "replayTheme", ""}); break;
        case SDLK_m: module::flipMuteToggle(); break;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
        case SDLK_BACKSPACE: player.injectBackKey(); break;
        case SDLK_t: tap(player); break;
        case SDLK_p: session.send({"PreviewController", "OpenImageSelection", ""}); break;
        case SDLK_s: session.send({"PreviewController", "OpenSoundSelection", ""}); break;
        case SDLK_e: session.send({"PreviewController", "OpenTextEditor", ""}); break;
        case SDLK_c: session.send({"PreviewController", "CreateVideo", ""}); break;
        case SDLK_q: return false;
        default: break;
      }
    }
    n = SDL_PeepEvents(e, 32, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    for (int i = 0; typing && i < n; ++i)
      if (std::strchr(e[i].text.text, '?')) keyHelp_.toggle();
    n = SDL_PeepEvents(e, 32, SDL_GETEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN);
    for (int i = 0; i < n; ++i) click(player, e[i].button);
    return true;
  }

  // A click on the picture is a tap where it points on the screen, and presses the control there
  // as a finger would; one on the bars beside the picture (a window of other proportions) is none.
  // (The player hands a tap to the control under it.) Mouse events come in window coordinates,
  // which differ from the drawable's pixels only by a uniform factor, so the fit is the same.
  static void click(Player& player, const SDL_MouseButtonEvent& e) {
    int ww = 0, wh = 0;
    if (SDL_Window* w = SDL_GetWindowFromID(e.windowID)) SDL_GetWindowSize(w, &ww, &wh);
    float x = 0, y = 0;
    if (gpu::windowToScreen(static_cast<float>(e.x) + 0.5f, static_cast<float>(e.y) + 0.5f, player.screenWidth,
                            player.screenHeight, ww, wh, &x, &y))
      player.injectTap({x, y});
  }

  static void tap(Player& player) {
    player.injectTap({static_cast<float>(player.screenWidth) / 2, static_cast<float>(player.screenHeight) / 2});
  }

  PreviewOptions& o_;
  std::unique_ptr<SourceWatch> watcher_;
  std::unique_ptr<ThemeRepack> repack_;
  long changesSeen_ = 0;
  bool reloadPending_ = false;
  std::vector<std::string> photos_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> projectAsked_{false};
  std::unique_ptr<ModuleLogPrinter> printer_;
  KeyHelp keyHelp_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

}  // namespace

Command addPreviewCommand(CLI::App& app) {
  auto options = std::make_shared<PreviewOptions>();
  CLI::App* cmd = app.add_subcommand("preview", "Play a theme with photos, texts and a song in the preview");
  addProjectOptions(cmd, *options);
  cmd->add_option("--frames", options->frames,
                  "Frames to run, at most " + std::to_string(kMaxFrames) +
                      " (default: 90 headless, until closed in a window; with a headless --watch, after each load)")
      ->check(wholeNumberIn(0, kMaxFrames));
  cmd->add_option("--screenshot", options->screenshot, "Write the screen to this PNG file after the last frame");
  cmd->add_option("--every", options->every, "Also write a screenshot every K frames (FILE-NNNNNN.png)")
      ->check(wholeNumberIn(1, kMaxFrames));
  addOutputOptions(cmd, options->output);
  cmd->add_flag("--surface", options->surface,
                 "Screenshots show the preview surface of the orientation instead of the whole screen");
  cmd->add_flag("--window", options->window, "Show the live preview in a window, with sound and keys");
  cmd->add_flag("--quiet", options->quiet, "Do not print the module's log (--log-level quiet)");
  // With --watch the theme is the source folder's, packed on every change.
  cmd->get_option("--theme")->required(false)->description("The theme's package file (or --watch SRC_DIR)");
  cmd->add_option("--watch", options->watch,
                  "Pack the theme from this source folder and pack and reload it on every change; "
                  "pack errors are shown and the last good theme stays")
      ->type_name("SRC_DIR");
  cmd->add_option("--changes", options->changes,
                  "With a headless --watch: stop after this many changes (default: until stopped)")
      ->check(wholeNumberIn(0, 1000000));
  return Command{cmd, [options] { return Preview(*options).run(); }};
}

}  // namespace vantrel::app
