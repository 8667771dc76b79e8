// A bare scene for the beat tests: a fixed-step player in `MainMenuScene`, objects made in code,
// and the published spectrum value set by hand before every frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/random.h"
#include "engine/core/template.h"
#include "module/beatsync/beat_detector.h"
#include "module/module.h"

namespace vantrel::beattest {

/// Frame time of the tests as the engine hands it out (single precision).
inline const float kDt = static_cast<float>(1.0 / 60);

/// A synchronizer that records the frames in which it saw a beat.
class BeatProbe : public SoundSyncer {
 public:
  std::vector<int64_t> beatFrames;
  std::vector<float> beatSongTimes;
  Ref<AudioSource> song;
  void OnBeat() override {
    SoundSyncer::OnBeat();
    beatFrames.push_back(Time::frameCount());
    if (song) beatSongTimes.push_back(song->time());
  }
};

class BeatScene {
 public:
  explicit BeatScene(double step = 1.0 / 60, const std::string& scene = "MainMenuScene")
      : player(std::make_unique<FixedStepClock>(step)) {
    module::resetState();
    Random::InitState(1234);
    player.registerScene(scene, makeObject<Template>());
    player.LoadScene(scene);
    player.frame();
  }
  ~BeatScene() { module::resetState(); }

  /// A new root object carrying a T.
  template <class T>
  Ref<T> make(const std::string& name = "Synced") {
    return GameObject::Create(name)->AddComponent<T>();
  }

  /// One frame with `spectrum` published beforehand.
  void frame(float spectrum = 0) {
    Spectrolizer::spectrumValue = spectrum;
    player.frame();
  }
  void frames(int n, float spectrum = 0) {
    for (int i = 0; i < n; ++i) frame(spectrum);
  }
  /// Frames of 5 then 12: the synchronizers made before see a rising beat in the second frame.
  void beat() {
    frame(5);
    frame(12);
  }

  LogCapture log;
  Player player;
};

}  // namespace vantrel::beattest
