// A synthetic scene recorded the way the recording controller drives the recorder: a fixed-step
// player, one camera, a looping sine on an audio source, recorder and inputs made inside a frame.
#pragma once

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "engine/audio/audio_settings.h"
#include "engine/audio/audio_source.h"
#include "engine/core/player.h"
#include "engine/record/audio_input.h"
#include "engine/record/camera_input.h"
#include "engine/record/mp4_recorder.h"
#include "engine/scene2d/camera.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace vantrel::media::test {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// Writes `code` (0..255) as 8 vertical stripes, bit 7 on the left, white for 1.
inline void drawCode(VideoFrame& f, int code) {
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      int bit = 7 - x * 8 / f.width;
      uint8_t v = ((code >> bit) & 1) ? 235 : 16;
      uint8_t* p = &f.rgba[(static_cast<size_t>(y) * f.width + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
}

/// Reads the code drawCode wrote from a decoded picture's luma.
inline int readCode(const AVFrame& pic) {
  int code = 0;
  for (int bit = 7; bit >= 0; --bit) {
    int x = (7 - bit) * pic.width / 8 + pic.width / 16;
    int y = pic.height / 2;
    if (pic.data[0][y * pic.linesize[0] + x] > 128) code |= 1 << bit;
  }
  return code;
}

/// A busy picture: a gradient that moves with time under fine noise.
inline void drawBusy(VideoFrame& f, uint64_t seed) {
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  const int shift = static_cast<int>(seed * 7);
  for (int y = 0; y < f.height; ++y) {
    uint8_t* row = &f.rgba[static_cast<size_t>(y) * f.width * 4];
    for (int x = 0; x < f.width; ++x) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      uint8_t g = static_cast<uint8_t>((x + y + shift) & 0xFF);
      row[x * 4 + 0] = static_cast<uint8_t>(g / 2 + (s & 0x3F));
      row[x * 4 + 1] = static_cast<uint8_t>(g / 3 + ((s >> 8) & 0x3F));
      row[x * 4 + 2] = static_cast<uint8_t>(255 - g / 2 - ((s >> 16) & 0x3F));
      row[x * 4 + 3] = 255;
    }
  }
}

struct SceneSettings {
  int width = 128;
  int height = 96;
  bool audio = true;
  int quality = 0;
  int bitrate = 1'000'000;
  std::string preset = "ultrafast";
  DeviceCapabilities device{};
  /// The song; null: a looping 480 Hz sine that plays from before the recording.
  Ref<AudioClip> song;
  /// Starts the song from its first sample in the recording's first frame, before the audio
  /// input is made (as the recording controller does), instead of before the recording.
  bool songStartsWithRecording = false;
  /// Fills each frame; gets the player's frame count.
  std::function<void(VideoFrame&, int64_t frame)> draw = [](VideoFrame& f, int64_t n) { drawBusy(f, static_cast<uint64_t>(n)); };
};

/// The scene and its recording. start() and stop() run inside a frame, as the module's handlers
/// do; between them frames advance with a fixed step of 1/30 s.
class RecordedScene {
 public:
  static constexpr float kAmplitude = 0.5f;

  RecordedScene(const std::filesystem::path& dir, std::string fileName, SceneSettings settings = {})
      : dir_(dir), fileName_(std::move(fileName)), settings_(std::move(settings)) {
    auto camGo = GameObject::Create("Main Camera");
    camera_ = camGo->AddComponent<Camera>();
    auto musicGo = GameObject::Create("Music");
    music_ = musicGo->AddComponent<AudioSource>();
    music_->playOnAwake = false;
    const int rate = AudioSettings::outputSampleRate();
    std::vector<float> sine(static_cast<size_t>(rate) * 2);
    for (int i = 0; i < rate; ++i)  // 1 s of 480 Hz: loops seamlessly
      sine[2 * i] = sine[2 * i + 1] = kAmplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 480.0 * i / rate));
    music_->setClip(settings_.song ? settings_.song : AudioClip::Create("sine", std::move(sine), 2, rate));
    music_->setLoop(true);
    player_.frame();
    if (!settings_.songStartsWithRecording) music_->Play();
    source_ = std::make_shared<CallbackFrameSource>([this](std::span<Camera* const> cams, VideoFrame& f) {
      camerasSeen = cams.size();
      settings_.draw(f, player_.frameCount());
    });
  }

  Player& player() { return player_; }
  const Ref<AudioSource>& music() { return music_; }
  MP4Recorder& recorder() { return *recorder_; }
  std::string path() const { return (dir_ / fileName_).string(); }

  /// Runs `fn` inside the next frame, in Update's place.
  void inFrame(std::function<void()> fn) {
    int id = player_.addPhaseHook(FramePhase::AfterUpdate, std::move(fn));
    player_.frame();
    player_.removePhaseHook(id);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) player_.frame();
  }

  void start() {
    inFrame([this] {
      clock_ = std::make_shared<RecordingClock>();
      RecorderOptions o;
      o.directory = dir_.string();
      o.device = settings_.device;
      o.preset = settings_.preset;
      const int rate = settings_.audio ? AudioSettings::outputSampleRate() : 0;
      const int channels = settings_.audio ? static_cast<int>(AudioSettings::speakerMode()) : 0;
      recorder_ = std::make_unique<MP4Recorder>(
          settings_.width, settings_.height, 30.0f, rate, channels,
          [this](const std::string& p) {
            completedPath = p;
            ++completions;
          },
          settings_.quality, fileName_, settings_.bitrate, 1.0f, o);
      camera_input_ = std::make_unique<CameraInput>(*recorder_, clock_, std::vector<Ref<Camera>>{camera_}, source_);
      if (settings_.songStartsWithRecording) {
        music_->setTimeSamples(0);
        music_->Play();
      }
      if (settings_.audio) audio_input_ = std::make_unique<AudioInput>(*recorder_, clock_, music_, false);
    });
  }
  void pause() {
    inFrame([this] {
      clock_->setPaused(true);
      camera_input_.reset();
    });
  }
  void resume() {
    inFrame([this] {
      clock_->setPaused(false);
      camera_input_ = std::make_unique<CameraInput>(*recorder_, clock_, std::vector<Ref<Camera>>{camera_}, source_);
    });
  }
  /// Stops as the controller does and waits for the file.
  void stop() {
    inFrame([this] {
      audio_input_.reset();
      camera_input_.reset();
      recorder_->dispose();
    });
    recorder_->waitUntilFinished();
  }

  std::atomic<int> completions{0};
  std::string completedPath;
  size_t camerasSeen = 0;

 private:
  Player player_{std::make_unique<FixedStepClock>(1.0 / 30)};
  std::filesystem::path dir_;
  std::string fileName_;
  SceneSettings settings_;
  Ref<Camera> camera_;
  Ref<AudioSource> music_;
  std::shared_ptr<CallbackFrameSource> source_;
  std::shared_ptr<RecordingClock> clock_;
  std::unique_ptr<MP4Recorder> recorder_;
  std::unique_ptr<CameraInput> camera_input_;
  std::unique_ptr<AudioInput> audio_input_;
};

}  // namespace vantrel::media::test
