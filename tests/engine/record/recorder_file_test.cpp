// [Media][MP4Recorder][CameraInput][AudioInput] recordings of synthetic scenes read back through
// libavformat and ffprobe: streams, size, rate, duration, bitrate, keyframes, pauses, the
// choice of frames for each output slot, the completion, and failures.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/resource.h>

#include "engine/audio/audio_system.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/record/h264_encoder.h"
#include "tests/engine/record/recorder_probe.h"
#include "tests/engine/record/recorder_scene.h"

namespace vantrel::media::test {
namespace {

namespace fs = std::filesystem;

constexpr double kFrame = 1.0 / 30;

double rms(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// ---------------------------------------------------------------- a 10 s export at 720 x 1280

class TenSecondExport : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir("vantrel_recorder_clip");
    SceneSettings s;
    s.width = 720;
    s.height = 1280;
    s.quality = 720;
    s.device = DeviceCapabilities{false, 0};  // the 6,000,000 bit/s row
    RecordedScene scene(dir->path(), "clip.mp4", s);
    scene.start();
    scene.frames(299);  // 300 captures, the first in the start frame
    scene.stop();
    completions = scene.completions;
    camerasSeen = scene.camerasSeen;
    path = scene.path();
    outcome = scene.recorder().outcome();
    facts = probeFile(path);
  }
  static void TearDownTestSuite() { delete dir; }

  static inline TempDir* dir = nullptr;
  static inline std::string path;
  static inline int completions = 0;
  static inline size_t camerasSeen = 0;
  static inline RecordingOutcome outcome;
  static inline FileFacts facts;
};

TEST_F(TenSecondExport, HasH264AtTheSizeRateAndDurationRecorded) {
  ASSERT_TRUE(facts.opened);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(camerasSeen, 1u);
  EXPECT_TRUE(outcome.fileWritten);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.droppedFrames, 0);
  ASSERT_TRUE(facts.video.present);
  EXPECT_EQ(facts.video.codec, "h264");
  EXPECT_EQ(facts.video.width, 720);
  EXPECT_EQ(facts.video.height, 1280);
  EXPECT_NEAR(facts.video.frameRate, 30.0, 1e-6);
  EXPECT_EQ(facts.video.pts.size(), 300u);
  EXPECT_NEAR(facts.video.duration, 10.0, kFrame);
  EXPECT_NEAR(facts.duration, 10.0, kFrame);
  EXPECT_TRUE(facts.indexFirst) << "the index must precede the media data";
}

TEST_F(TenSecondExport, KeepsTheTableBitrateAndAKeyframeEverySecond) {
  ASSERT_TRUE(facts.video.present);
  const double bitrate = facts.video.bytes * 8.0 / facts.video.duration;
  EXPECT_NEAR(bitrate, 6'000'000.0, 0.15 * 6'000'000.0);
  ASSERT_EQ(facts.video.keyPts.size(), 10u);
  for (size_t i = 0; i < facts.video.keyPts.size(); ++i) EXPECT_NEAR(facts.video.keyPts[i], double(i), 1e-3);
}

TEST_F(TenSecondExport, CarriesTheSongAsAac) {
  ASSERT_TRUE(facts.audio.present);
  EXPECT_EQ(facts.audio.codec, "aac");
  EXPECT_EQ(facts.audio.sampleRate, AudioSettings::outputSampleRate());
  EXPECT_EQ(facts.audio.channels, 2);
  // Every block the source played from the recording's start to its stop: 300 frames' worth, the
  // first rendered in the start frame with the first picture.
  EXPECT_NEAR(facts.audio.duration, 300 * kFrame, kFrame);
  std::vector<float> pcm = decodeAudioChannel0(path);
  ASSERT_GT(pcm.size(), 48000u * 9);
  EXPECT_NEAR(rms(pcm, 48000, 48000 * 9), RecordedScene::kAmplitude / std::sqrt(2.0), 0.03);
}

TEST_F(TenSecondExport, OpensInFfprobeWithTheExpectedStreams) {
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
  std::string cmd = "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,avg_frame_rate"
                    " -show_entries format=duration -of json '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << out;
  auto j = nlohmann::json::parse(out);
  std::map<std::string, nlohmann::json> streams;
  for (auto& s : j["streams"]) streams[s["codec_type"].get<std::string>()] = s;
  ASSERT_EQ(streams.size(), 2u) << out;
  EXPECT_EQ(streams["video"]["codec_name"], "h264");
  EXPECT_EQ(streams["video"]["width"], 720);
  EXPECT_EQ(streams["video"]["height"], 1280);
  EXPECT_EQ(streams["video"]["avg_frame_rate"], "30/1");
  EXPECT_EQ(streams["audio"]["codec_name"], "aac");
  EXPECT_NEAR(std::stod(j["format"]["duration"].get<std::string>()), 10.0, kFrame);
}

// ---------------------------------------------------------------- pause

// A song started with the recording plays its first sample with the first picture: a click 20
// frames into the song is heard at the time of the 21st picture, the one that shows code 20. (The
// audio used to be stamped one frame early, so the song led the picture by a frame.)
TEST(RecorderAudioInput, ASongStartedWithTheRecordingIsInStepWithThePicture) {
  TempDir dir("vantrel_recorder_sync");
  const int rate = AudioSettings::outputSampleRate();
  const int clickFrame = 20;
  const std::int64_t clickAt = std::llround(clickFrame * kFrame * rate);
  std::vector<float> song(static_cast<size_t>(rate) * 2 * 2);
  for (std::int64_t i = clickAt; i < clickAt + rate / 500; ++i) song[i * 2] = song[i * 2 + 1] = 0.8f;  // 2 ms
  SceneSettings s;
  s.song = AudioClip::Create("click", std::move(song), 2, rate);
  s.songStartsWithRecording = true;
  std::int64_t first = -1;
  s.draw = [&](VideoFrame& f, int64_t n) {
    if (first < 0) first = n;
    drawCode(f, static_cast<int>(n - first));
  };
  RecordedScene scene(dir.path(), "sync.mp4", s);
  scene.start();
  scene.frames(40);
  scene.stop();

  std::vector<int> codes;
  decodeStream(scene.path(), AVMEDIA_TYPE_VIDEO, [&](const AVFrame& pic) { codes.push_back(readCode(pic)); });
  ASSERT_GT(codes.size(), size_t(clickFrame));
  EXPECT_EQ(codes[clickFrame], clickFrame);  // output frame 20, at 20/30 s, shows picture 20
  std::vector<float> pcm = decodeAudioChannel0(scene.path());
  size_t onset = 0;
  while (onset < pcm.size() && std::fabs(pcm[onset]) < 0.3f) ++onset;
  ASSERT_LT(onset, pcm.size()) << "the click is not in the file";
  // Within 2 ms of the picture's time; a lead of one step would be 33 ms at this 30 fps step.
  EXPECT_NEAR(static_cast<double>(onset) / rate, clickFrame * kFrame, 0.002);
}

TEST(RecorderPause, TwoPausedSecondsLeaveNoGap) {
  TempDir dir("vantrel_recorder_pause");
  SceneSettings s;
  s.draw = [](VideoFrame& f, int64_t n) { drawCode(f, static_cast<int>(n % 256)); };
  RecordedScene scene(dir.path(), "paused.mp4", s);
  scene.start();
  scene.frames(29);
  scene.pause();
  scene.frames(59);  // the pause frame and these: 2 s
  scene.resume();
  scene.frames(29);
  scene.stop();

  FileFacts f = probeFile(scene.path());
  ASSERT_TRUE(f.video.present);
  EXPECT_NEAR(f.video.duration, 2.0, kFrame);
  EXPECT_NEAR(f.audio.duration, 2.0, 2 * kFrame);  // audio played while paused is left out
  for (size_t i = 1; i < f.video.dts.size(); ++i) EXPECT_LT(f.video.dts[i - 1], f.video.dts[i]) << "packet " << i;
  std::vector<double> pts = f.video.pts;
  std::sort(pts.begin(), pts.end());
  for (size_t i = 1; i < pts.size(); ++i) EXPECT_NEAR(pts[i] - pts[i - 1], kFrame, 1e-3) << "frame " << i;

  // The picture goes on from the pause to the resume without repeating the paused time.
  std::vector<int> codes;
  decodeStream(scene.path(), AVMEDIA_TYPE_VIDEO, [&](const AVFrame& pic) { codes.push_back(readCode(pic)); });
  ASSERT_EQ(codes.size(), 60u);
  for (size_t i = 1; i < codes.size(); ++i) EXPECT_NE(codes[i], codes[i - 1]) << "frame " << i << " repeats";
  EXPECT_EQ(codes[30] - codes[29], 61) << "the first frame after resuming follows the last before pausing";
}

// ---------------------------------------------------------------- constant rate from timestamps

TEST(RecorderFrameRate, EachOutputFrameShowsTheLatestInputAtItsTime) {
  struct Case {
    const char* name;
    std::vector<double> seconds;  // input frame times; input k shows code k
  };
  auto every = [](double step, int n, double from = 0) {
    std::vector<double> v;
    for (int k = 0; k < n; ++k) v.push_back(from + k * step);
    return v;
  };
  std::vector<double> jitter = every(kFrame, 30);
  for (size_t k = 1; k < jitter.size(); ++k) jitter[k] += (k % 2 ? 0.004 : -0.004);
  std::vector<double> stall = every(kFrame, 10);
  for (double t : every(kFrame, 10, 1.0)) stall.push_back(t);
  const Case cases[] = {
      {"60 fps in", every(1.0 / 60, 60)},
      {"15 fps in", every(1.0 / 15, 15)},
      {"30 fps with jitter", jitter},
      {"a stall of 0.7 s", stall},
      {"first frame late", every(kFrame, 10, 0.2)},
  };
  TempDir dir("vantrel_recorder_slots");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = std::string("slots_") + std::to_string(&c - cases) + ".mp4";
    MP4Recorder rec(64, 32, 30.0f, 0, 0, nullptr, 0, file, 2'000'000, 1.0f,
                    RecorderOptions{dir.path().string(), DeviceCapabilities{}, "", "ultrafast", 2});
    for (size_t k = 0; k < c.seconds.size(); ++k) {
      auto f = rec.acquireFrame();
      drawCode(*f, static_cast<int>(k));
      f->timestampNs = std::llround(c.seconds[k] * 1e9);
      ASSERT_TRUE(rec.commitFrame(std::move(f), true));
    }
    rec.dispose();
    rec.waitUntilFinished();

    std::vector<int> expected;
    for (int i = 0; i * kFrame <= c.seconds.back() + 1e-6; ++i) {
      int k = 0;
      while (k + 1 < int(c.seconds.size()) && c.seconds[size_t(k) + 1] <= i * kFrame + 1e-6) ++k;
      expected.push_back(k);
    }
    std::vector<int> codes;
    decodeStream(rec.path(), AVMEDIA_TYPE_VIDEO, [&](const AVFrame& pic) { codes.push_back(readCode(pic)); });
    EXPECT_EQ(codes, expected);
  }
}

TEST(RecorderFrameRate, ARealTimeInputDropsWhatTheEncoderHasNoRoomFor) {
  TempDir dir("vantrel_recorder_drop");
  MP4Recorder rec(720, 1280, 30.0f, 0, 0, nullptr, 0, "drop.mp4", 2'000'000, 1.0f,
                  RecorderOptions{dir.path().string(), DeviceCapabilities{}, "", "ultrafast", 1});
  VideoFrame busy{720, 1280, std::vector<uint8_t>(720 * 1280 * 4)};
  drawBusy(busy, 1);
  int refused = 0;
  // Copying a frame is far quicker than encoding one, so the queue of one fills at once.
  for (int k = 0; k < 300 && refused < 5; ++k) {
    auto f = rec.acquireFrame();
    f->rgba = busy.rgba;
    f->rgba[static_cast<size_t>(k) * 4] ^= 0xFF;
    f->timestampNs = std::llround(k * kFrame * 1e9);
    if (!rec.commitFrame(std::move(f), false)) ++refused;
  }
  rec.dispose();
  rec.waitUntilFinished();
  RecordingOutcome o = rec.outcome();
  EXPECT_GT(refused, 0);
  EXPECT_EQ(o.droppedFrames, refused);
  EXPECT_TRUE(o.fileWritten);
  // Dropped frames are covered by repeats: the rate stays constant up to the last frame kept.
  FileFacts f = probeFile(rec.path());
  std::vector<double> pts = f.video.pts;
  std::sort(pts.begin(), pts.end());
  ASSERT_FALSE(pts.empty());
  EXPECT_NEAR(pts.front(), 0.0, 1e-6);
  for (size_t i = 1; i < pts.size(); ++i) EXPECT_NEAR(pts[i] - pts[i - 1], kFrame, 1e-3);
}

// ---------------------------------------------------------------- completion

TEST(RecorderCompletion, ComesOnceAfterTheFileIsComplete) {
  TempDir dir("vantrel_recorder_done");
  for (bool explicitDispose : {true, false}) {
    SCOPED_TRACE(explicitDispose ? "disposed" : "destroyed without dispose");
    std::atomic<int> calls{0};
    std::atomic<bool> completeInCallback{false};
    std::string pathSeen;
    std::string expectedPath = dir.file("done.mp4");
    // The first round's file would make the recorder take another name.
    std::filesystem::remove(expectedPath);
    {
      MP4Recorder rec(
          64, 32, 30.0f, 48000, 2,
          [&](const std::string& p) {
            pathSeen = p;
            FileFacts f = probeFile(p);
            completeInCallback = f.opened && f.video.pts.size() == 5 && f.indexFirst;
            ++calls;
          },
          480, "done.mp4", 0, 1.0f, RecorderOptions{dir.path().string(), DeviceCapabilities{}, "", "ultrafast", 3});
      for (int k = 0; k < 5; ++k) {
        auto f = rec.acquireFrame();
        drawCode(*f, k);
        f->timestampNs = std::llround(k * kFrame * 1e9);
        rec.commitFrame(std::move(f), true);
      }
      if (explicitDispose) {
        rec.dispose();
        rec.dispose();
        EXPECT_FALSE(rec.commitFrame(rec.acquireFrame(), true)) << "a disposed recorder takes no frames";
        rec.waitUntilFinished();
        EXPECT_EQ(calls, 1);
      }
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(completeInCallback);
    EXPECT_EQ(pathSeen, expectedPath);
  }
}

TEST(RecorderCompletion, WritesIntoThePersistentDataDirectoryMadeWhenMissing) {
  TempDir dir("vantrel_recorder_data");
  const std::string old = Application::persistentDataPath();
  const fs::path data = dir.path() / "not" / "yet";
  Application::setPersistentDataPath(data.string());
  std::string completed;
  {
    MP4Recorder rec(64, 32, 30.0f, 0, 0, [&](const std::string& p) { completed = p; }, 360, "Vantrel-030321-020509.mp4",
                    5961600, 1.0f, RecorderOptions{"", DeviceCapabilities{}, "", "ultrafast", 3});
    EXPECT_EQ(rec.bitrate(), 2000000);
    EXPECT_EQ(rec.videoEncoderName(), defaultVideoEncoder() == "openh264" ? "openh264" : "libx264");
  }
  Application::setPersistentDataPath(old);
  EXPECT_EQ(completed, (data / "Vantrel-030321-020509.mp4").string());
  EXPECT_TRUE(probeFile(completed).opened);
}

// Two recordings under one name (two exports sharing a data directory in the same second) once
// wrote one file at the same time; a file already there was truncated. The name is now created
// exclusively and a taken one gets a suffix.
TEST(RecorderCompletion, ATakenNameIsNeverWrittenOver) {
  TempDir dir("vantrel_recorder_taken");
  const fs::path data = dir.path();
  const std::string name = "Vantrel-030321-140509.mp4";
  std::ofstream(data / name) << "the user's file";
  std::vector<std::string> paths;
  {
    const RecorderOptions options{data.string(), DeviceCapabilities{}, "", "ultrafast", 3};
    MP4Recorder a(64, 32, 30.0f, 0, 0, [&](const std::string& p) { paths.push_back(p); }, 360, name, 5961600, 1.0f,
                  options);
    MP4Recorder b(64, 32, 30.0f, 0, 0, [&](const std::string& p) { paths.push_back(p); }, 360, name, 5961600, 1.0f,
                  options);
    EXPECT_EQ(a.path(), (data / "Vantrel-030321-140509-2.mp4").string());
    EXPECT_EQ(b.path(), (data / "Vantrel-030321-140509-3.mp4").string());
    for (MP4Recorder* r : {&a, &b}) {
      auto f = r->acquireFrame();
      f->timestampNs = 0;
      r->commitFrame(std::move(f), true);
    }
  }
  std::ifstream in(data / name);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "the user's file");
  ASSERT_EQ(paths.size(), 2u);
  for (const std::string& p : paths) EXPECT_TRUE(probeFile(p).opened) << p;
}

// ---------------------------------------------------------------- failures

TEST(RecorderFailure, CreationThrowsOnSettingsThatCannotWork) {
  TempDir dir("vantrel_recorder_fail");
  std::ofstream(dir.file("plain-file")) << "x";
  struct Case {
    const char* name;
    std::string directory;
    int width, height, rate, channels, bitrate;
    std::string encoder;
  };
  const std::string ok = dir.path().string();
  const Case cases[] = {
      {"directory under a regular file", dir.file("plain-file") + "/videos", 64, 32, 48000, 2, 1000000, ""},
      {"directory under /dev/null", "/dev/null/x", 64, 32, 48000, 2, 1000000, ""},
      {"odd width", ok, 65, 32, 48000, 2, 1000000, ""},
      {"no width", ok, 0, 32, 48000, 2, 1000000, ""},
      {"sample rate AAC refuses", ok, 64, 32, 12345, 2, 1000000, ""},
      {"channels without a rate", ok, 64, 32, 0, 2, 1000000, ""},
      {"negative channel count", ok, 64, 32, 48000, -1, 1000000, ""},
      {"no bitrate", ok, 64, 32, 48000, 2, 0, ""},
      {"unknown encoder", ok, 64, 32, 48000, 2, 1000000, "no-such-encoder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    EXPECT_THROW(MP4Recorder(c.width, c.height, 30.0f, c.rate, c.channels, [&](const std::string&) { ++calls; }, 0,
                             "fail.mp4", c.bitrate, 1.0f, RecorderOptions{c.directory, DeviceCapabilities{}, c.encoder, "ultrafast", 3}),
                 std::runtime_error);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(fs::exists(dir.file("fail.mp4"))) << "nothing is left behind";
  }
  EXPECT_THROW(MP4Recorder(64, 32, 0.0f, 0, 0, nullptr, 0, "fail.mp4", 1000000, 1.0f, RecorderOptions{ok}), std::runtime_error);
  EXPECT_THROW(MP4Recorder(64, 32, 30.0f, 0, 0, nullptr, 0, "fail.mp4", 1000000, 0.0f, RecorderOptions{ok}), std::runtime_error);
}

TEST(RecorderFailure, ADiskThatFillsUpIsLoggedAndTheCallbackStillComes) {
  TempDir dir("vantrel_recorder_full");
  LogCapture log;
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG instead
  rlimit small = old;
  small.rlim_cur = 96 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  std::atomic<int> calls{0};
  RecordingOutcome outcome;
  std::string path;
  {
    MP4Recorder rec(320, 240, 30.0f, 48000, 2, [&](const std::string&) { ++calls; }, 0, "full.mp4", 4'000'000, 1.0f,
                    RecorderOptions{dir.path().string(), DeviceCapabilities{}, "", "ultrafast", 3});
    path = rec.path();
    std::vector<float> silence(1600 * 2, 0.0f);
    for (int k = 0; k < 90; ++k) {
      auto f = rec.acquireFrame();
      drawBusy(*f, uint64_t(k));
      f->timestampNs = std::llround(k * kFrame * 1e9);
      rec.commitFrame(std::move(f), true);  // must not hang once the writer has failed
      rec.commitSamples(silence, 2, 48000, std::llround(k * kFrame * 1e9));
    }
    rec.dispose();
    rec.waitUntilFinished();
    outcome = rec.outcome();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(outcome.finished);
  EXPECT_FALSE(outcome.error.empty());
  EXPECT_TRUE(log.contains("MP4 recorder: ")) << "the failure is logged";
  if (outcome.fileWritten) {
    EXPECT_TRUE(probeFile(path).opened) << "a file reported as written must play";
  } else {
    EXPECT_FALSE(fs::exists(path)) << "an unfinished file is not left behind";
  }
}

// ---------------------------------------------------------------- camera input

TEST(RecorderCameraInput, RendersLiveCamerasInDepthOrderUntilDisposed) {
  TempDir dir("vantrel_recorder_cams");
  Player player(std::make_unique<FixedStepClock>(1.0 / 30));
  std::vector<Ref<Camera>> cams;
  for (float depth : {2.0f, -1.0f, 0.0f, 5.0f}) {
    auto go = GameObject::Create("cam" + std::to_string(cams.size()));
    cams.push_back(go->AddComponent<Camera>());
    cams.back()->depth = depth;
  }
  cams[3]->gameObject()->SetActive(false);
  player.frame();
  std::vector<std::vector<float>> seen;
  auto source = std::make_shared<CallbackFrameSource>([&](std::span<Camera* const> list, VideoFrame&) {
    seen.emplace_back();
    for (Camera* c : list) seen.back().push_back(c->depth);
  });
  auto clock = std::make_shared<RecordingClock>();
  MP4Recorder rec(64, 32, 30.0f, 0, 0, nullptr, 0, "cams.mp4", 1'000'000, 1.0f,
                  RecorderOptions{dir.path().string(), DeviceCapabilities{}, "", "ultrafast", 3});
  CameraInput input(rec, clock, cams, source);
  player.frame();
  player.frame();
  clock->setPaused(true);
  player.frame();  // nothing is captured while the clock is paused
  clock->setPaused(false);
  input.dispose();
  player.frame();
  const std::vector<float> order{-1.0f, 0.0f, 2.0f};
  EXPECT_EQ(seen, (std::vector<std::vector<float>>{order, order}));
  rec.dispose();
  rec.waitUntilFinished();
  // Captured at 1/30 and 2/30 s on the clock; the first also fills the slot at 0.
  EXPECT_EQ(rec.outcome().videoFrames, 3);
}

// A frame source that hands each frame on one request later (or at flush), as a GL readback
// does: the recorder must still see frames and left-out frames in capture order.
class LateSource : public FrameSource {
 public:
  explicit LateSource(std::function<int()> code) : code_(std::move(code)) {}
  bool requestFrame(std::span<Camera* const>, std::unique_ptr<VideoFrame> frame, FrameReady ready) override {
    drawCode(*frame, code_());
    ++drawn;
    flush();
    held_ = {std::move(frame), std::move(ready)};
    return true;
  }
  void flush() override {
    if (held_.first) held_.second(std::move(held_.first));
    held_ = {};
  }
  int drawn = 0;

 private:
  std::function<int()> code_;
  std::pair<std::unique_ptr<VideoFrame>, FrameReady> held_;
};

TEST(RecorderCameraInput, UnderAFixedStepFramesNoSlotShowsAreNotDrawn) {
  // Steps of 1/60 s against 30 output frames a second: every other frame is replaced before its
  // slot comes. Leaving those out must give exactly the file that drawing them gives. The step
  // of 1/45 s puts frames between the slots; at 1/30 s every frame is shown.
  struct Case {
    const char* name;
    double step;
    int captures;
    bool realTime;
  };
  const Case cases[] = {{"60 steps a second", 1.0 / 60, 61, false},
                        {"45 steps a second", 1.0 / 45, 46, false},
                        {"30 steps a second", 1.0 / 30, 31, false}};
  TempDir dir("vantrel_recorder_skip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player player(std::make_unique<FixedStepClock>(c.step));
    auto go = GameObject::Create("cam");
    std::vector<Ref<Camera>> cams{go->AddComponent<Camera>()};
    player.frame();
    auto source = std::make_shared<LateSource>([&] { return static_cast<int>(player.frameCount()); });
    auto clock = std::make_shared<RecordingClock>();
    const std::string file = std::string("skip_") + std::to_string(&c - cases) + ".mp4";
    MP4Recorder rec(64, 32, 30.0f, 0, 0, nullptr, 0, file, 1'000'000, 1.0f,
                    RecorderOptions{dir.path().string(), DeviceCapabilities{}, "", "ultrafast", 2});
    CameraInput input(rec, clock, cams, source);
    const int64_t first = player.frameCount() + 1;
    int wanted = 0;  // as the renderer asks, before the capture
    const int hook = player.addPhaseHook(FramePhase::Render, [&] { wanted += CameraInput::frameWanted() ? 1 : 0; });
    for (int k = 0; k < c.captures; ++k) player.frame();
    player.removePhaseHook(hook);
    input.dispose();
    rec.dispose();
    rec.waitUntilFinished();

    // What drawing every frame gives: capture k is taken at (k + 1) steps on the clock, slot i
    // shows the latest capture at or before i / 30 s, and the first capture also fills slot 0.
    std::vector<int> expected;
    const double last = c.captures * c.step;
    for (int i = 0; i * kFrame <= last + 1e-6; ++i) {
      int k = std::max(0, static_cast<int>(std::floor(i * kFrame / c.step + 1e-6)) - 1);
      expected.push_back(static_cast<int>(first) + k);
    }
    std::vector<int> codes;
    decodeStream(rec.path(), AVMEDIA_TYPE_VIDEO, [&](const AVFrame& pic) { codes.push_back(readCode(pic)); });
    EXPECT_EQ(codes, expected);
    std::set<int> shown(expected.begin(), expected.end());
    // The last capture may be drawn for a slot that the end of the recording never reaches.
    EXPECT_GE(source->drawn, static_cast<int>(shown.size()));
    EXPECT_LE(source->drawn, static_cast<int>(shown.size()) + 1) << "only the frames some slot shows are drawn";
    EXPECT_EQ(wanted, source->drawn) << "the renderer is told which frames the input draws";
    EXPECT_EQ(rec.outcome().videoFrames, static_cast<int64_t>(expected.size()));
  }
}

TEST(RecorderCameraInput, InRealTimeEveryFrameIsDrawn) {
  TempDir dir("vantrel_recorder_noskip");
  Player player(std::make_unique<RealTimeClock>());
  auto go = GameObject::Create("cam");
  std::vector<Ref<Camera>> cams{go->AddComponent<Camera>()};
  player.frame();
  auto source = std::make_shared<LateSource>([] { return 0; });
  auto clock = std::make_shared<RecordingClock>();
  MP4Recorder rec(64, 32, 30.0f, 0, 0, nullptr, 0, "rt.mp4", 1'000'000, 1.0f,
                  RecorderOptions{dir.path().string(), DeviceCapabilities{}, "", "ultrafast", 2});
  CameraInput input(rec, clock, cams, source);
  int wanted = 0;
  player.addPhaseHook(FramePhase::Render, [&] { wanted += CameraInput::frameWanted() ? 1 : 0; });
  for (int k = 0; k < 5; ++k) player.frame();
  EXPECT_EQ(source->drawn, 5);
  EXPECT_EQ(wanted, 5);
  input.dispose();
  rec.dispose();
  rec.waitUntilFinished();
}

// ---------------------------------------------------------------- audio input

TEST(RecorderAudioInput, MuteSilencesTheMixButNotTheRecording) {
  for (bool mute : {false, true}) {
    SCOPED_TRACE(mute ? "muted" : "audible");
    TempDir dir("vantrel_recorder_mute");
    SceneSettings s;
    s.audio = false;  // the scene's own audio input stays off; this test makes one
    RecordedScene scene(dir.path(), "mute.mp4", s);
    auto clock = std::make_shared<RecordingClock>();
    MP4Recorder rec(64, 32, 30.0f, AudioSettings::outputSampleRate(), 2, nullptr, 0, "mute.mp4", 1'000'000, 1.0f,
                    RecorderOptions{dir.path().string(), DeviceCapabilities{}, "", "ultrafast", 3});
    double mixEnergy = 0;
    auto& system = audio::AudioSystem::instance();
    int tap = system.addOutputTap([&](std::span<const float> b, int, int) {
      for (float v : b) mixEnergy += double(v) * v;
    });
    {
      AudioInput input(rec, clock, scene.music(), mute);
      EXPECT_EQ(scene.music()->mute(), mute);
      scene.frames(30);
    }
    system.removeOutputTap(tap);
    EXPECT_FALSE(scene.music()->mute()) << "the source's own setting comes back";
    rec.dispose();
    rec.waitUntilFinished();
    if (mute) EXPECT_EQ(mixEnergy, 0.0);
    else EXPECT_GT(mixEnergy, 0.0);
    std::vector<float> pcm = decodeAudioChannel0(rec.path());
    ASSERT_GT(pcm.size(), 24000u);
    EXPECT_NEAR(rms(pcm, 4800, 24000), RecordedScene::kAmplitude / std::sqrt(2.0), 0.03);
  }
}

}  // namespace
}  // namespace vantrel::media::test
