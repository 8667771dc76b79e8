// The soak run: many exports in a row in one process, then a long stretch of preview time under a
// fixed step, with the process's memory, open file descriptors and live GL objects sampled all
// along. Every exported video is checked with ffprobe. See docs/reliability.md ("Soak").
//
//   bench_soak [--exports N] [--preview-seconds S] [--theme PKG] [--template NAME]
//              [--particle PKG:NAME] [--song FILE] [--photos K] [--slide-seconds S]
//              [--quality 720|480|360] [--sample-seconds S] [--csv FILE]
//
// Defaults: 50 exports at 360 of two photos at 1.5 s each (3 s videos), then 3600 s of preview of
// SlideshowGlide with Sparkles at 1/60 s a frame, drawn. Exit code 1 when an export fails or is
// not a valid video, or the module logs a failure.
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "app/host_session.h"
#include "app/process_memory.h"
#include "app/project.h"
#include "engine/core/player.h"
#include "engine/render/gl_device.h"
#include "engine/render/render_texture_pool.h"
#include "engine/render/renderer.h"

namespace fs = std::filesystem;
using namespace vantrel;

namespace {

// The options are parsed into one struct, and the soak object then does everything inside a
// temporary directory: it generates photos with ffmpeg, loads the project, runs the exports and
// then steps the preview. Exports are driven frame by frame until the session's callbacks show
// that a file was handed over, after which the file is probed and deleted and the project is
// loaded again. Memory, descriptor and GL counts are appended to one list of samples throughout.
// The report reads that list at the end, picking rows by the prefix of their phase name.
struct Options {
  int exports = 50;
  double previewSeconds = 3600;
  std::string theme = VANTREL_BINARY_DIR "/packages/slideshow-glide.pkg";
  std::string templateName = "SlideshowGlide";
  std::string particle = VANTREL_BINARY_DIR "/packages/sparkles.pkg:Sparkles";
  std::string song;  // empty: the song beside the theme package
  int photos = 2;
  double slideSeconds = 1.5;
  int quality = 360;
  double sampleSeconds = 60;
  std::string csv;
};

// One row of measurements. The phase text starts with "export" or "preview", which is what the
// report selects on; the "start" row matches neither and appears only in the CSV. In export rows
// the seconds are the player's own time, in preview rows they count from the start of the preview.
struct Sample {
  std::string phase;
  double seconds = 0;  // unscaled player time
  long rssKiB = 0;
  long heapKiB = 0;  // what the program holds on the heap (malloc's in-use bytes, mapped blocks included)
  int fds = 0;
  gpu::GlObjectCounts gl;
  int poolInUse = 0, poolAvailable = 0;
};

// Finds the line that starts with the key and a colon and reads the number after it; strtol skips
// the padding and stops at the unit. Returns -1 when the key is absent.
long statusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  const std::string prefix = std::string(key) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// Counts the entries of the process's descriptor directory. With only 0, 1 and 2 open, the listing
// also shows the stream's own 3, so 4 entries less one give 3. Returns 0 when the directory cannot
// be opened.
int openFds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
    --n;  // the directory stream's own descriptor
  }
  return n;
}

Sample sample(const std::string& phase, double seconds) {
  Sample s;
  s.phase = phase;
  s.seconds = seconds;
  s.rssKiB = statusKiB("VmRSS");
  // mallinfo2 has size_t fields, so heaps over 2 GiB do not wrap as they would in the int fields
  // of mallinfo.
  const struct mallinfo2 m = mallinfo2();
  s.heapKiB = static_cast<long>((m.uordblks + m.hblkhd) / 1024);
  s.fds = openFds();
  s.gl = gpu::liveGlObjects();
  s.poolInUse = RenderTexturePool::inUse();
  s.poolAvailable = RenderTexturePool::available();
  return s;
}

// ffprobe's view of an exported file: empty when it has a video and an audio stream and a length.
std::string probe(const std::string& path) {
  // Error output is merged into standard output so that the returned reason can quote what ffprobe
  // said.
  const std::string cmd =
      "ffprobe -v error -show_entries stream=codec_type:format=duration -of default=nw=1 '" + path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "ffprobe cannot run";
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // The status is nonzero when ffprobe rejects the file and also when the shell cannot find
  // ffprobe.
  const int rc = pclose(p);
  if (rc != 0) return "ffprobe failed: " + out;
  if (out.find("codec_type=video") == std::string::npos) return "no video stream";
  if (out.find("codec_type=audio") == std::string::npos) return "no audio stream";
  const size_t d = out.find("duration=");
  // The 9 skips "duration=". A value of 3.000000 passes, while N/A parses as 0 and counts as no
  // length.
  if (d == std::string::npos || std::strtod(out.c_str() + d + 9, nullptr) <= 0) return "no length";
  return {};
}

// Takes one frame from an ffmpeg test source for each photo. The four sources repeat in turn, so
// photo 5 has the same picture as photo 1. Stops at the first failing command.
bool makePhotos(const fs::path& dir, int count, std::vector<std::string>* out) {
  const char* sources[] = {"testsrc2=size=1080x1440", "mandelbrot=size=1200x1600", "smptehdbars=size=1280x960",
                           "rgbtestsrc=size=1080x1080"};
  for (int i = 0; i < count; ++i) {
    const std::string file = (dir / ("photo" + std::to_string(i + 1) + ".jpg")).string();
    const std::string cmd = std::string("ffmpeg -loglevel error -y -f lavfi -i ") + sources[i % 4] +
                            " -frames:v 1 -q:v 3 '" + file + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    out->push_back(file);
  }
  return true;
}

// Problems are reported by exception, not by the return value: a missing value, an unknown option,
// or a number that stoi or stod refuses. The caller turns them into exit code 2.
bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves the loop index onto the value, so the value is not then read as an option itself.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--exports") o.exports = std::stoi(next());
    else if (a == "--preview-seconds") o.previewSeconds = std::stod(next());
    else if (a == "--theme") o.theme = next();
    else if (a == "--template") o.templateName = next();
    else if (a == "--particle") o.particle = next();
    else if (a == "--song") o.song = next();
    else if (a == "--photos") o.photos = std::stoi(next());
    else if (a == "--slide-seconds") o.slideSeconds = std::stod(next());
    else if (a == "--quality") o.quality = std::stoi(next());
    else if (a == "--sample-seconds") o.sampleSeconds = std::stod(next());
    else if (a == "--csv") o.csv = next();
    else throw std::invalid_argument("unknown option " + a);
  }
  return true;
}

// Runs one soak from start to exit code. The session's callbacks and the frame loop share the log,
// the failures and the handed-over path, and both sides take the mutex to touch them.
class Soak {
 public:
  explicit Soak(Options o) : o_(std::move(o)) {}

  int run() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vantrel-soak-XXXXXX";
    if (!mkdtemp(pattern)) return fail("cannot make a temporary directory");
    dir_ = pattern;
    // The session is local to this call, so it is destroyed before its data directory is deleted
    // below.
    const int code = runIn();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    return code;
  }

 private:
  // Prints the reason and returns 1, so a caller can leave with a single return statement.
  int fail(const std::string& why) {
    std::fprintf(stderr, "bench_soak: %s\n", why.c_str());
    return 1;
  }

  // Log lines of the current project load (cleared at each), and the failures seen all along.
  void record(const std::string& line) {
    std::lock_guard lock(mutex_);
    // Lines are kept only while a project loads; the four characters of the "log " prefix are cut
    // off for the loader.
    if (collect_) log_.push_back(line.rfind("log ", 0) == 0 ? line.substr(4) : line);
    // Failures are matched on the full line, prefix included, whether or not a load is in
    // progress. The list stops at 20 entries, so a failure repeated on each frame cannot inflate
    // the heap being measured.
    for (const char* f : {"log Video export failed", "log MP4 recorder: ", "log load Ex", "log LoadMusic EX",
                          "log GL error", "log Drawing the frame"})
      if (line.rfind(f, 0) == 0 && failures_.size() < 20) failures_.push_back(line);
  }

  // The order matters: photos must exist before the project is checked, and the replies and the
  // call hook are set on the session before the first load. Set-up problems, a missing hand-over
  // and a failed reload end the run at once, without a report.
  int runIn() {
    av_log_set_level(AV_LOG_FATAL);
    app::ProjectOptions project;
    project.theme = o_.theme;
    project.templateName = o_.templateName;
    project.particle = o_.particle;
    project.song = o_.song;
    project.quality = o_.quality;
    project.slideSeconds = o_.slideSeconds;
    if (!makePhotos(dir_, o_.photos, &project.photos)) return fail("cannot make the photos (ffmpeg)");
    if (std::string p = app::checkProject(project); !p.empty()) return fail(p);

    app::SessionOptions so;
    so.dataDir = (dir_ / "data").string();
    app::HostSession session(so, [this](const std::string& line) { record(line); });
    Renderer::setDrawOnlyWhenWatched(false);  // the preview draws every frame, as on a phone
    session.answer("SaveVideo", {"PreviewController", "SaveVideo", std::to_string(o_.quality)});
    session.answer("SaveVideo", {"PreviewTexture", "CheckWatermarkStatus", "0"});
    session.answer("WithAudiocreateVideo", {"AudioLoad", "addAudioSuccess", ""});
    session.onCall([this, &session](const std::string& method, const std::vector<JavaValue>& args) {
      if (method == "WithAudiocreateVideo" && args.size() >= 2) {
        // An argument that is not a string becomes an empty string.
        auto text = [](const JavaValue& v) {
          auto s = std::get_if<std::string>(&v);
          return s ? *s : std::string();
        };
        // The export loop below reads this path under the same mutex to learn that a video is
        // ready.
        std::lock_guard lock(mutex_);
        handed_ = (fs::path(text(args[0])) / text(args[1])).string();
      } else if (method == "themeplaypause" && args.size() >= 2 && std::get_if<bool>(&args[1]) &&
                 !*std::get_if<bool>(&args[1])) {
        // The theme reached its end: play it again, as a user watching the preview would.
        session.send({"PreviewController", "PlaypauseTheme", ""});
      }
    });
    Player& player = session.player();
    auto logCopy = [this] {
      std::lock_guard lock(mutex_);
      return log_;
    };
    // Loads the project with a fresh log and returns an empty string or the reason it failed.
    // Collection is switched off and the log emptied afterwards, so lines do not pile up over a
    // long run and distort the memory figures.
    auto load = [&]() -> std::string {
      {
        // The lock ends with this block because the load logs lines and asks for copies of the
        // log, and both take the same mutex; holding it across the load would deadlock.
        std::lock_guard lock(mutex_);
        log_.clear();
        collect_ = true;
      }
      std::string p = app::loadProject(session, project, logCopy);
      std::lock_guard lock(mutex_);
      collect_ = false;
      log_.clear();
      return p;
    };

    // ---- exports
    const auto wallStart = std::chrono::steady_clock::now();
    int valid = 0;
    if (std::string p = load(); !p.empty()) return fail("the project cannot be used: " + p);
    samples_.push_back(sample("start", player.unscaledTime()));
    for (int i = 1; i <= o_.exports; ++i) {
      {
        std::lock_guard lock(mutex_);
        // Without this the path of the previous export would look like the result of the next one.
        handed_.clear();
      }
      // Read before the request is sent, so that a call made in answer to it shows as an increase.
      const int loadVideos = session.callCount("LoadVideo");
      session.send({"PreviewController", "CreateVideo", ""});
      // The limit is in player time, so a slow machine does not cause a timeout. Two photos at 1.5
      // s allow 63 s.
      const double until = player.unscaledTime() + 60 + o_.photos * o_.slideSeconds;
      std::string file;
      while (player.unscaledTime() < until) {
        session.frame();
        // Taken only after the frame has run, since callbacks during the frame may need the mutex.
        std::lock_guard lock(mutex_);
        file = handed_;
        // An export is complete when the file has been handed over and a further LoadVideo call
        // has been made; the two checks after the loop tell which one was missing.
        if (!file.empty() && session.callCount("LoadVideo") > loadVideos) break;
      }
      if (file.empty()) return fail("export " + std::to_string(i) + " was not handed over");
      if (session.callCount("LoadVideo") == loadVideos) return fail("export " + std::to_string(i) + ": no return");
      const std::string problem = probe(file);
      // An invalid video does not stop the run. It is left out of the count, which makes the final
      // exit code 1.
      if (problem.empty()) ++valid;
      else std::fprintf(stderr, "export %d: %s: %s\n", i, file.c_str(), problem.c_str());
      std::error_code ec;
      // Deleted right after probing, so that disk use does not grow with the number of exports.
      fs::remove(file, ec);
      // Each export starts from a newly loaded project, and the sample follows the reload, so all
      // export rows are taken at the same point of the cycle.
      if (std::string p = load(); !p.empty()) return fail("export " + std::to_string(i) + ": the project reloads: " + p);
      samples_.push_back(sample("export " + std::to_string(i), player.unscaledTime()));
      std::fprintf(stderr, "export %d/%d: %s, rss %ld KiB, heap %ld KiB, fds %d, GL objects %lld\n", i, o_.exports,
                   problem.empty() ? "valid" : "INVALID", samples_.back().rssKiB, samples_.back().heapKiB, samples_.back().fds,
                   static_cast<long long>(samples_.back().gl.total()));
    }
    const double exportWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    // ---- preview
    const auto previewStart = std::chrono::steady_clock::now();
    const double begin = player.unscaledTime();
    const int64_t frames0 = player.frameCount();
    samples_.push_back(sample("preview 0 s", 0));
    double nextSample = o_.sampleSeconds;
    // The small tolerance absorbs rounding in the summed frame steps, which could otherwise add
    // one more frame at the end.
    while (player.unscaledTime() - begin < o_.previewSeconds - 1e-9) {
      session.frame();
      const double t = player.unscaledTime() - begin;
      if (t >= nextSample - 1e-9) {
        samples_.push_back(sample("preview " + std::to_string(static_cast<long>(std::lround(t))) + " s", t));
        // Advances from the planned time and not from the actual one, so sampling does not drift.
        nextSample += o_.sampleSeconds;
        // Progress is printed only for samples that fall on a multiple of 600 s: every tenth one
        // at the default interval of 60 s.
        if (static_cast<long>(std::lround(t)) % 600 == 0)
          std::fprintf(stderr, "preview %.0f s: rss %ld KiB, fds %d, GL objects %lld\n", t, samples_.back().rssKiB,
                       samples_.back().fds, static_cast<long long>(samples_.back().gl.total()));
      }
    }
    const double previewWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - previewStart).count();
    const int64_t previewFrames = player.frameCount() - frames0;
    // Compares the renderer's last drawn frame with the player's current one. If they differ, the
    // end of the preview was not being drawn, and the run counts as failed.
    const bool drawn = Renderer::lastFrameDrawn() == player.frameCount();

    report(valid, exportWall, previewWall, previewFrames, drawn);
    std::lock_guard lock(mutex_);
    for (const std::string& f : failures_) std::fprintf(stderr, "failure logged: %s\n", f.c_str());
    // Success needs every export valid, no failure logged and the last frame drawn.
    return valid == o_.exports && failures_.empty() && drawn ? 0 : 1;
  }

  // Peak and growth of one figure over a phase: growth is the last sample less the first one
  // taken once the phase has warmed up (after its first tenth).
  template <typename F>
  void figure(const char* name, const char* unit, const std::string& phase, F get) {
    std::vector<const Sample*> s;
    for (const Sample& x : samples_)
      if (x.phase.rfind(phase, 0) == 0) s.push_back(&x);
    // Happens for the export phase when zero exports were asked for; its rows are then left out.
    if (s.empty()) return;
    // The figures are of several integer types; printf's %lld reads a long long.
    auto at = [&get](const Sample& x) { return static_cast<long long>(get(x)); };
    long long lo = at(*s[0]), hi = lo;
    for (const Sample* x : s) {
      lo = std::min(lo, at(*x));
      hi = std::max(hi, at(*x));
    }
    // With 50 exports this is index 5, the sixth one. A default preview has 61 samples, so index 6
    // is the one at 360 s. With fewer than ten samples it is the first.
    const Sample& warm = *s[s.size() / 10];
    std::printf("| %s | %s | %lld | %lld | %lld | %lld | %+lld |\n", phase.c_str(), name, at(*s.front()), lo, hi,
                at(*s.back()), at(*s.back()) - at(warm));
    (void)unit;
  }

  // The summary goes to standard output while progress and errors go to standard error, so the
  // tables can be redirected on their own.
  void report(int valid, double exportWall, double previewWall, int64_t previewFrames, bool drawn) {
    std::printf("exports: %d of %d valid under ffprobe (%d photos x %.2f s at %d, %.1f s wall)\n", valid, o_.exports,
                o_.photos, o_.slideSeconds, o_.quality, exportWall);
    std::printf("preview: %.0f s of fixed-step time, %lld frames drawn=%s, %.1f s wall (%.2f ms a frame)\n",
                o_.previewSeconds, static_cast<long long>(previewFrames), drawn ? "yes" : "no", previewWall,
                previewFrames ? 1000.0 * previewWall / static_cast<double>(previewFrames) : 0.0);
    // The kernel's own high-water mark, which also catches peaks between two samples.
    std::printf("peak RSS (VmHWM): %ld KiB\n\n", statusKiB("VmHWM"));
    std::printf("| phase | figure | first | min | max | last | growth after warm-up |\n|---|---|---|---|---|---|---|\n");
    for (const std::string phase : {"export", "preview"}) {
      figure("RSS KiB", "KiB", phase, [](const Sample& s) { return s.rssKiB; });
      figure("heap in use KiB", "KiB", phase, [](const Sample& s) { return s.heapKiB; });
      figure("open fds", "", phase, [](const Sample& s) { return s.fds; });
      figure("GL objects", "", phase, [](const Sample& s) { return s.gl.total(); });
      figure("GL textures", "", phase, [](const Sample& s) { return s.gl.textures; });
      figure("GL framebuffers", "", phase, [](const Sample& s) { return s.gl.framebuffers; });
      figure("GL buffers", "", phase, [](const Sample& s) { return s.gl.buffers; });
      figure("GL programs", "", phase, [](const Sample& s) { return s.gl.programs; });
      figure("pooled targets", "", phase, [](const Sample& s) { return s.poolInUse + s.poolAvailable; });
    }
    if (!o_.csv.empty()) {
      std::ofstream out(o_.csv);
      // The column names must stay in the order of the fields written in the loop below.
      out << "phase,seconds,rss_kib,heap_kib,fds,gl_total,gl_textures,gl_framebuffers,gl_renderbuffers,gl_buffers,gl_programs,"
             "gl_vertex_arrays,gl_syncs,pool_in_use,pool_available\n";
      for (const Sample& s : samples_)
        out << s.phase << ',' << s.seconds << ',' << s.rssKiB << ',' << s.heapKiB << ',' << s.fds << ',' << s.gl.total() << ','
            << s.gl.textures << ',' << s.gl.framebuffers << ',' << s.gl.renderbuffers << ',' << s.gl.buffers << ','
            << s.gl.programs << ',' << s.gl.vertexArrays << ',' << s.gl.syncs << ',' << s.poolInUse << ','
            << s.poolAvailable << '\n';
    }
  }

  Options o_;
  fs::path dir_;
  std::mutex mutex_;
  bool collect_ = false;
  std::vector<std::string> log_, failures_;
  std::string handed_;
  std::vector<Sample> samples_;
};

}  // namespace

// Exit code 2 means the options were wrong; 1 means the run failed or threw an exception.
int main(int argc, char** argv) {
  // Comes first, before the session and its threads allocate anything.
  vantrel::app::limitHeapArenas();  // as the vantrel program does
  Options o;
  try {
    parse(argc, argv, o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_soak: %s\n", e.what());
    return 2;
  }
  try {
    return Soak(o).run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_soak: %s\n", e.what());
    return 1;
  }
}
