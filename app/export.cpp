// `vantrel export`: the host app's side of a whole export, from the project to the finished file.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/cli.h"
#include "app/commands.h"
#include "app/export_progress.h"
#include "app/host_session.h"
#include "app/module_log.h"
#include "app/output_file.h"
#include "app/parallel_export.h"
#include "app/project.h"
#include "app/segment_join.h"
#include "app/song_mux.h"
#include "app/stop_signal.h"
#include "app/video_check.h"
#include "engine/core/player.h"
#include "engine/record/h264_encoder.h"
#include "app/desktop_host.h"
#include "engine/record/segment_range.h"
#include "module/content/photo_list.h"
#include "module/export/replay_cam.h"

namespace vantrel::app {
namespace fs = std::filesystem;

namespace {

struct ExportOptions : ProjectOptions {
  bool hostAddsSong = false;
  bool realtime = false;
  std::string out;
  std::string encoder;  // empty: the recorder's default
  OutputOptions output;
  std::string jobs = "auto";
  std::string segment;  // "I/K"
  std::string segmentOut;
  // Between the processes of a parallel export: a run that only counts the video's frames into
  // a file, and segments that split the frames that file counts rather than the module's guess.
  std::string countFramesInto;
  std::string segmentFramesFrom;
};

// The recorder's output frames per second and keyframe interval (ReplayCam records at 30 frames
// a second with a keyframe each second).
constexpr int64_t kOutputFramesPerSecond = 30;

// A text that the same export options give on every machine, and other options almost never: it
// tells the segments of one export from those of another.
std::string exportIdentity(const ExportOptions& o, int count) {
  std::string all;
  for (const std::string& a : projectArguments(o))
    if (a.rfind("--data-dir=", 0) != 0 && a.rfind("--log-level=", 0) != 0 && a.rfind("--fallback-fonts=", 0) != 0)
      all += a + '\n';
  all += o.hostAddsSong ? "host-adds-song\n" : "";
  all += o.encoder.empty() ? "" : "encoder=" + o.encoder + "\n";
  all += std::to_string(count);
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : all) h = (h ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// "I/K" with 1 <= I <= K.
bool parseSegment(const std::string& text, int* index, int* count) {
  int i = 0, k = 0, used = 0;
  if (std::sscanf(text.c_str(), "%d/%d%n", &i, &k, &used) != 2 || used != static_cast<int>(text.size())) return false;
  if (k < 1 || k > 1000 || i < 1 || i > k) return false;
  *index = i;
  *count = k;
  return true;
}

std::string encoderHelp() {
  std::string names;
  for (const auto& n : media::builtVideoEncoders()) names += (names.empty() ? "" : " or ") + n;
  const std::string fallback = media::defaultVideoEncoder();
  return "The H.264 encoder: " + names + " (default " + (fallback.empty() ? "libavcodec's" : fallback) +
         "; docs/licensing.md)";
}

// The H.264 encoder for the run's recordings; the process default is restored afterwards (tests
// run the commands in one process).
class EncoderChoice {
 public:
  explicit EncoderChoice(const std::string& name) : set_(!name.empty()) {
    if (set_) media::setDefaultVideoEncoder(name);
  }
  ~EncoderChoice() {
    if (set_) media::setDefaultVideoEncoder("");
  }
  EncoderChoice(const EncoderChoice&) = delete;
  EncoderChoice& operator=(const EncoderChoice&) = delete;

 private:
  bool set_;
};

std::string text(const JavaValue& v) {
  auto s = std::get_if<std::string>(&v);
  return s ? *s : std::string();
}

// A check's message about a file of ours, told without the temporary path the user never saw.
std::string aboutRecording(std::string problem, const std::string& path) {
  for (size_t at; (at = problem.find(path)) != std::string::npos;) problem.replace(at, path.size(), "it");
  return problem;
}

// The frame count of a counting run, written whole or not at all.
void writeFrameCount(const std::string& file, int64_t frames) {
  const std::string part = file + ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    out << frames << '\n';
    if (!out.flush()) return;
  }
  std::error_code ec;
  fs::rename(part, file, ec);
}

// Waits for the count a counting run writes into `file` (the parallel export stops the wait
// with SIGTERM when that run fails).
int64_t awaitFrameCount(const std::string& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  for (;;) {
    std::ifstream in(file);
    long long frames = 0;
    if (in >> frames && frames > 0) return frames;
    if (stopSignal()) throw std::runtime_error("stopped while waiting for the frame count");
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("no frame count came in " + file + " within 10 minutes");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class Export {
 public:
  explicit Export(ExportOptions& o) : o_(o) {}

  int run() {
    started_ = std::chrono::steady_clock::now();
    installStopHandlers();
    int jobs = 1;
    if (!o_.countFramesInto.empty()) {
      if (!o_.segment.empty() || !o_.segmentOut.empty() || !o_.out.empty() || o_.realtime || o_.hostAddsSong)
        return usageError("--count-frames-into FILE goes with the project's options alone");
      // The recording is made but holds one frame, and is never put anywhere; the photos are
      // read small (the timeline does not depend on their pixels).
      o_.out = o_.countFramesInto + ".mp4";
      content::setPhotoFitSize(64);
    } else if (!o_.segment.empty()) {
      if (!parseSegment(o_.segment, &segmentIndex_, &segmentCount_))
        return usageError("--segment must be I/K with 1 <= I <= K, not '" + shortened(o_.segment) + "'");
      if (o_.segmentOut.empty()) return usageError("--segment needs --segment-out FILE");
      if (!o_.out.empty()) return usageError("--segment writes --segment-out FILE; leave out -o");
      if (o_.realtime) return usageError("--segment needs fixed-step frames; leave out --realtime");
      if (o_.hostAddsSong) return usageError("--segment records the song into segment 1; leave out --host-adds-song");
      o_.out = o_.segmentOut;
    } else if (!o_.segmentFramesFrom.empty()) {
      return usageError("--segment-frames-from needs --segment I/K");
    } else {
      if (!o_.segmentOut.empty()) return usageError("--segment-out needs --segment I/K");
      if (o_.jobs == "auto") {
        // Segments need fixed-step frames and the song recorded by the module.
        jobs = o_.realtime || o_.hostAddsSong ? 1 : autoJobs(usableCores(), availableMemory(), workerMemory(o_.quality));
      } else {
        char* end = nullptr;
        const long n = std::strtol(o_.jobs.c_str(), &end, 10);
        if (o_.jobs.empty() || *end || n < 1 || n > 64)
          return usageError("--jobs must be auto or a number from 1 to 64, not '" + shortened(o_.jobs) + "'");
        jobs = static_cast<int>(n);
        if (jobs > 1 && o_.realtime) return usageError("--jobs " + o_.jobs + " needs fixed-step frames; leave out --realtime");
        if (jobs > 1 && o_.hostAddsSong)
          return usageError("--jobs " + o_.jobs + " records the song in the export; leave out --host-adds-song");
      }
    }
    const EncoderChoice encoder(o_.encoder);
    if (o_.out.empty()) return usageError("no output file: give -o OUT.mp4");
    if (std::string p = checkProject(o_); !p.empty()) return fail(p);
    if (std::string p = outputProblem(o_.out, projectInputs(o_), o_.output.policy()); !p.empty()) return fail(p);
    // After the path's own problems (a device, a folder, one of the inputs), which say more.
    if (std::string p = mp4OutputProblem(o_.out); !p.empty())
      return usageError("--output: " + p + " (see vantrel export --help)");
    if (jobs > 1) {
      ParallelExport pe;
      pe.workerArguments = projectArguments(o_);
      if (!o_.encoder.empty()) pe.workerArguments.push_back("--encoder=" + o_.encoder);
      pe.jobs = jobs;
      pe.out = o_.out;
      pe.policy = o_.output.policy();
      pe.quiet = o_.quiet;
      const int status = runParallelExport(pe);
      if (status == 0 && !o_.quiet) std::fprintf(stderr, "%s\n", summary().c_str());
      return status;
    }
    quietLibraryMessages(o_.logLevel);
    printer_ = std::make_unique<ModuleLogPrinter>(o_.logLevel, stderr);
    // A failed export says why in one line; the module's log of a good one comes at its end,
    // unless the user asked for the log as it happens.
    if (!o_.logLevelGiven) printer_->hold();
    TempDir temp("vantrel-export");
    std::string dataDir = o_.dataDir;
    if (dataDir.empty()) {
      if (temp.path().empty()) return fail("cannot make a temporary folder in " + fs::temp_directory_path().string() +
                                           "; check TMPDIR and the free space there");
      dataDir = temp.path();
    } else {
      std::error_code ec;
      fs::create_directories(dataDir, ec);
      if (!fs::is_directory(dataDir, ec))
        return fail("the data directory " + dataDir + " cannot be made" + (ec ? ": " + ec.message() : std::string()));
    }

    SessionOptions so;
    so.step = o_.realtime ? 0 : 1.0 / 60.0;
    so.realtimeAudio = o_.realtime;
    so.dataDir = dataDir;
    so.fallbackFonts = o_.fallbackFonts;
    ReplayCam::recordMicrophoneSetting = !o_.hostAddsSong;
    ReplayCam::recorderSetting = [this](media::RecorderOptions& options) { adjustRecorder(options); };
    int code = 1;
    try {
      HostSession session(so, [this](const std::string& line) { record(line); });
      code = drive(session);
    } catch (const std::exception& e) {
      code = fail(std::string("the module could not run: ") + e.what());
    }
    ReplayCam::recordMicrophoneSetting.reset();
    ReplayCam::recorderSetting = nullptr;
    // What this run recorded into the data directory (a stopped or failed export, or a copy left
    // behind) is removed: the files it created there, where they still are.
    removeRecordings();
    // A signal after the output was put in place stops nothing: the export is done.
    if (int sig = stopSignal(); sig && code != 0) {
      if (progress_) progress_->clear();
      return stoppedLeavingOutput(sig, o_.out);
    }
    return code;
  }

 private:
  // The encoder's threads when the parallel export chose them, and for a segment its range, its
  // sound and its label.
  void adjustRecorder(media::RecorderOptions& options) {
    if (const char* t = std::getenv("VANTREL_ENCODER_THREADS")) {
      const int n = std::atoi(t);
      if (n > 0 && n <= 64) options.encoderThreads = n;
    }
    if (!o_.countFramesInto.empty()) {
      // Every slot is counted and only the first is drawn and encoded (a recording without a
      // picture is a failed one).
      options.firstSlot = 0;
      options.endSlot = 1;
      options.withoutAudio = true;
      const std::string file = o_.countFramesInto;
      options.describe = [file](const media::RecordingOutcome& outcome) {
        writeFrameCount(file, outcome.slots);
        return std::string();
      };
      return;
    }
    if (segmentCount_ == 0) return;
    // The module's length of a photo theme leaves out its closing animation (its titles), and the
    // last segment would take all of that: a parallel export counts the frames beside the
    // workers and hands the count over. A slideshow's length splits as its frames do (whole
    // seconds of its slides), so its segments need not wait for the count.
    int64_t expected = std::llround(ExportProgress::themeSeconds() * kOutputFramesPerSecond);
    if (!o_.segmentFramesFrom.empty() && !ExportProgress::themeSecondsAreTheVideos())
      expected = awaitFrameCount(o_.segmentFramesFrom);
    const media::SlotRange range =
        media::segmentSlots(expected, kOutputFramesPerSecond, segmentIndex_, segmentCount_);
    if (range.empty())
      throw std::runtime_error("segment " + o_.segment + " is empty: the video has " + std::to_string(expected) +
                               " frames, too few for " + std::to_string(segmentCount_) + " segments");
    options.firstSlot = range.first;
    options.endSlot = range.end;
    options.withoutAudio = segmentIndex_ > 1;
    SegmentLabel label;
    label.index = segmentIndex_;
    label.count = segmentCount_;
    label.exportId = exportIdentity(o_, segmentCount_);
    label.firstFrame = range.first;
    label.sound = segmentIndex_ == 1;
    options.describe = [label](const media::RecordingOutcome& outcome) mutable {
      label.frames = outcome.videoFrames;
      label.totalFrames = outcome.slots;
      return label.text();
    };
  }

  // Segments after the first carry no sound.
  bool needsSound() const { return segmentIndex_ <= 1; }

  int fail(const std::string& why) {
    if (progress_) progress_->clear();
    return ::vantrel::app::failure(why);
  }

  // The files a recording of this run made: the recording and, when the host adds the song, the
  // video with the song; each with the file it is once it exists (noted again then).
  void noteRecording(const std::string& path) {
    if (path.empty()) return;
    Made m{path, false, 0, 0};
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) m = {path, true, st.st_dev, st.st_ino};
    std::lock_guard lock(mutex_);
    for (Made& n : made_)
      if (n.path == path) {
        if (m.seen) n = m;
        return;
      }
    made_.push_back(m);
  }

  // Only what is still the file this run made goes: a recording taken away to the output frees
  // its name, and another export sharing the data directory may have made a file of that name
  // since.
  void removeRecordings() {
    std::lock_guard lock(mutex_);
    for (const Made& m : made_) {
      struct stat st {};
      if (::lstat(m.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (m.seen && (st.st_dev != m.device || st.st_ino != m.inode)) continue;
      std::error_code ec;
      fs::remove(m.path, ec);
    }
    made_.clear();
  }

  void record(const std::string& line) {
    if (line.rfind("log ", 0) != 0) return;
    if (printer_) printer_->print(line.substr(4));
    std::lock_guard lock(mutex_);
    log_.push_back(line.substr(4));
    // The module's own end of an export, and a hand-over the host could not take.
    const std::string text = line.substr(4);
    if (failure_.empty() && (text.rfind("Video export failed", 0) == 0 || text.rfind("Error  createVideo === ", 0) == 0 ||
                             text.rfind(" addAudioSuccess method call EX : ", 0) == 0))
      failure_ = text;
  }

  std::vector<std::string> logCopy() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  std::string failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }

  void setFailure(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = why;
  }

  // The host app's answers to the finished recording (on the recorder's thread).
  void handOver(HostSession& session, const std::string& method, const std::vector<JavaValue>& args) {
    if (method == "WithAudiocreateVideo" && args.size() >= 2) {
      const std::string file = (fs::path(text(args[0])) / text(args[1])).string();
      noteRecording(file);
      if (!o_.countFramesInto.empty()) {
        finished(file);
        session.send({"AudioLoad", "addAudioSuccess", ""});
        return;
      }
      if (std::string p = videoProblem(file, needsSound()); !p.empty()) {
        setFailure("the recorded video cannot be used: " + aboutRecording(p, file) +
                   "; check the theme, the song and --slide-seconds");
        session.send({"AudioLoad", "addAudioFail", ""});
        return;
      }
      finished(file);
      session.send({"AudioLoad", "addAudioSuccess", ""});
    } else if (method == "createVideo" && args.size() >= 3) {
      const std::string song = text(args[0]);
      const fs::path recorded = fs::path(text(args[1])) / text(args[2]);
      fs::path mixed = recorded;
      mixed.replace_extension(".song.mp4");
      noteRecording(recorded.string());
      noteRecording(mixed.string());
      std::string p = videoProblem(recorded.string(), false);
      if (p.empty()) p = muxSong(recorded.string(), song, mixed.string());
      noteRecording(mixed.string());  // now that it exists
      if (p.empty()) p = videoProblem(mixed.string(), true);
      if (!p.empty()) {
        p = aboutRecording(aboutRecording(p, mixed.string()), recorded.string());
        setFailure("the song " + song + " could not be added to the video: " + p);
        session.send({"AudioLoad", "addAudioFail", ""});
        return;
      }
      std::error_code ec;
      fs::remove(recorded, ec);
      finished(mixed.string());
      session.send({"AudioLoad", "addAudioSuccess", ""});
    }
  }

  void finished(const std::string& file) {
    std::lock_guard lock(mutex_);
    finalFile_ = file;
  }

  int drive(HostSession& session) {
    session.answer("SaveVideo", {"PreviewController", "SaveVideo", std::to_string(o_.quality)});
    session.answer("SaveVideo", {"PreviewTexture", "CheckWatermarkStatus", o_.noWatermark ? "1" : "0"});
    session.onCall([this, &session](const std::string& m, const std::vector<JavaValue>& a) { handOver(session, m, a); });

    if (std::string p = loadProject(session, o_, [this] { return logCopy(); }); !p.empty())
      return fail("the project cannot be used: " + p);
    if (std::string f = failure(); !f.empty()) return fail(f);
    if (std::string w = unplacedTextsWarning(o_); !w.empty()) printer_->note(LogLevel::Warning, w);

    if (!o_.quiet) progress_ = std::make_unique<ExportProgress>(isatty(fileno(stderr)) != 0, stderr);
    session.send({"PreviewController", "CreateVideo", ""});
    Player& player = session.player();
    // However long the theme, an export that has not finished after this much time will not.
    double limit = 0;
    bool handedOver = false;
    int loadVideos = session.callCount("LoadVideo");
    const double started = player.unscaledTime();
    // In real time, frames come at most 60 a second, as on a phone.
    const auto tick = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      if (stopSignal()) return 1;
      session.frame();
      if (o_.realtime) {
        next += tick;
        std::this_thread::sleep_until(next);
        if (std::chrono::steady_clock::now() > next + tick * 4) next = std::chrono::steady_clock::now();
      }
      if (std::string f = failure(); !f.empty()) {
        // Let the module's own return to the preview run before leaving.
        for (int i = 0; i < 3; ++i) session.frame();
        return fail(f);
      }
      if (progress_) progress_->update(player);
      {
        std::lock_guard lock(mutex_);
        handedOver = !finalFile_.empty();
      }
      if (handedOver && session.callCount("LoadVideo") > loadVideos) break;
      if (limit == 0 && ReplayCam::instance && ReplayCam::instance->IsRecording) {
        if (ReplayCam::instance->videoRecorder) noteRecording(ReplayCam::instance->videoRecorder->path());
        // A slideshow's segments split its timed length and do not wait for a count: the run
        // that would count its frames ends here, its recording removed.
        if (!o_.countFramesInto.empty() && ExportProgress::themeSecondsAreTheVideos()) return 0;
        const double seconds = ExportProgress::themeSeconds();
        if (!(seconds <= kMaxVideoSeconds))
          return fail("the video would last " + std::to_string(static_cast<long>(seconds)) + " s, more than the " +
                      std::to_string(static_cast<long>(kMaxVideoSeconds)) +
                      " s an export makes; use fewer photos or a shorter --slide-seconds");
        limit = player.unscaledTime() + seconds + 60;
      }
      if (player.unscaledTime() - started > (limit > 0 ? limit - started : 120))
        return fail(handedOver ? "the module did not return to the preview after the export"
                               : "the export did not finish");
    }
    std::string file;
    {
      std::lock_guard lock(mutex_);
      file = finalFile_;
    }
    if (!o_.countFramesInto.empty()) {
      if (!fs::exists(o_.countFramesInto)) return fail("the recording ended without counting its frames");
      return 0;
    }
    if (progress_) progress_->done(videoFrameCount(file));
    printer_->flush();
    // Into a file of ours beside the output, checked there, then renamed over the output: a
    // failure at any point leaves the output as it was.
    std::string error;
    OutputFile out(o_.out, o_.output.policy());
    if (!out.open(&error) || !out.takeFrom(file, &error, [] { return stopSignal() != 0; }) ||
        !out.commit(&error, [this](const std::string& f) { return videoProblem(f, needsSound()); })) {
      if (stopSignal()) return 1;
      return fail(aboutRecording(error, out.tempPath()) + (error.find("no space") != std::string::npos
                                                              ? "; free some space or choose another folder"
                                                              : ""));
    }
    if (!o_.quiet) {
      std::printf("%s\n", o_.out.c_str());
      std::fflush(stdout);
      // A segment is not the end of an export: the parallel export that asked for it sums up.
      if (o_.segment.empty()) std::fprintf(stderr, "%s\n", summary().c_str());
    }
    return 0;
  }

  // The end of an export in one line: the file, its length and size, the average bitrate and how
  // many times faster than real time the whole command ran.
  std::string summary() const {
    const double seconds = videoSeconds(o_.out);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char speed[64];
    std::snprintf(speed, sizeof speed, "%.1fx real time", took > 0 ? seconds / took : 0.0);
    return "exported " + o_.out + ": " + videoFacts(o_.out) + ", " + speed;
  }

  ExportOptions& o_;
  std::chrono::steady_clock::time_point started_;
  std::unique_ptr<ExportProgress> progress_;
  std::unique_ptr<ModuleLogPrinter> printer_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::string failure_;
  std::string finalFile_;
  struct Made {
    std::string path;
    bool seen;  // the file existed when noted: only that file is ours
    dev_t device;
    ino_t inode;
  };
  std::vector<Made> made_;
  int segmentIndex_ = 0;
  int segmentCount_ = 0;
};

}  // namespace

Command addExportCommand(CLI::App& app) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* cmd = app.add_subcommand("export", "Export a theme with photos, texts and a song to an MP4 file");
  addProjectOptions(cmd, *options);
  cmd->add_flag("--host-adds-song", options->hostAddsSong, "The module records no sound; the host adds the song");
  cmd->add_flag("--realtime", options->realtime, "Record in real time, as on a device (default: fixed-step frames)");
  cmd->add_flag("--quiet", options->quiet, "No progress display");
  cmd->add_option("-o,--output", options->out, "The MP4 file to write (its name ends in .mp4)")
      ->type_name("FILE.mp4");
  cmd->add_option("--jobs", options->jobs,
                  "Worker processes that make the video side by side, each a segment (default auto: from the cores; "
                  "1: one process)");
  cmd->add_option("--segment", options->segment,
                  "Make only segment I of K (I/K) into --segment-out, for vantrel join");
  cmd->add_option("--segment-out", options->segmentOut, "The segment file to write (with --segment)");
  cmd->add_option("--count-frames-into", options->countFramesInto)->group("");
  cmd->add_option("--segment-frames-from", options->segmentFramesFrom)->group("");
  cmd->add_option("--encoder", options->encoder, encoderHelp())->check(CLI::IsMember(media::builtVideoEncoders()));
  addOutputOptions(cmd, options->output);
  return Command{cmd, [options] { return Export(*options).run(); }};
}

}  // namespace vantrel::app
