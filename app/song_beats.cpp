#include "app/song_beats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <thread>

#include "engine/audio/audio_clip_request.h"
#include "engine/audio/audio_source.h"
#include "engine/core/player.h"
#include "engine/core/template.h"
#include "module/beatsync/beat_detector.h"
#include "module/content/theme_music_handle.h"
#include "module/module.h"

namespace vantrel::app {
namespace {

/// A synchronizer with nothing to move: it records the song time of every beat the rule fires
/// and the value it saw in every frame.
class BeatRecorder : public SoundSyncer {
 public:
  Ref<AudioSource> song;
  SongTrace* trace = nullptr;
  void OnBeat() override {
    SoundSyncer::OnBeat();
    m_isBeat = false;
    trace->beats.push_back(song->time());
  }
  void OnUpdate() override {
    SoundSyncer::OnUpdate();
    trace->times.push_back(song->time());
    trace->values.push_back(audioValue());
  }
};

}  // namespace

Ref<AudioClip> loadSong(const std::string& path, std::string& error) {
  auto request = AudioClipRequest::GetAudioClip("file://" + path);
  while (!request->isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  error = request->error();
  if (!error.empty()) return {};
  try {
    return request->GetContent();
  } catch (const std::exception& e) {
    error = e.what();
    return {};
  }
}

SongTrace traceSong(const Ref<AudioClip>& clip, const BeatSettings& settings) {
  SongTrace trace;
  trace.step = 1.0 / settings.framesPerSecond;
  trace.lufs = clip ? clip->loudnessLufs() : std::nullopt;
  if (!clip || clip->samples() == 0) return trace;
  module::resetState();
  {
    Player player(std::make_unique<FixedStepClock>(trace.step));
    player.registerScene("MainMenuScene", makeObject<Template>());
    player.LoadScene("MainMenuScene");
    player.frame();
    auto musicGo = GameObject::Create("ThemeMusicHandle");
    auto music = musicGo->AddComponent<ThemeMusicHandle>();
    Ref<AudioSource> source = music->audioSourceMp3 = musicGo->AddComponent<AudioSource>();
    source->setLoop(false);
    source->setClip(clip);
    // The sampler is made before the synchronizer, so each frame's reading reaches it that frame.
    auto sampler = GameObject::Create("Spectrolizer")->AddComponent<Spectrolizer>();
    sampler->speed = settings.speed;
    sampler->normalizeLoudness = settings.normalizeLoudness;
    auto recorder = GameObject::Create("Beats")->AddComponent<BeatRecorder>();
    recorder->Beats = settings.Beats;
    recorder->timeStep = settings.timeStep;
    recorder->song = source;
    recorder->trace = &trace;
    source->Play();
    const auto frames = static_cast<std::int64_t>(clip->length() / trace.step) + 2;
    for (std::int64_t f = 0; f < frames && source->isPlaying(); ++f) player.frame();
  }
  module::resetState();
  return trace;
}

double tempoOfEvents(const std::vector<double>& events, double minBpm, double maxBpm) {
  if (events.size() < 2) return 0;
  double best = 0, bestBpm = 0;
  for (double bpm = minBpm; bpm <= maxBpm; bpm += 0.05) {
    const double turnsPerSecond = bpm / 60.0;
    std::complex<double> sum = 0;
    for (double t : events) sum += std::polar(1.0, 2 * std::numbers::pi * turnsPerSecond * t);
    const double strength = std::abs(sum);
    if (strength > best) best = strength, bestBpm = bpm;
  }
  return bestBpm;
}

double vectorStrength(const std::vector<double>& events, const std::vector<double>& beats) {
  if (beats.size() < 2) return 0;
  std::complex<double> sum = 0;
  size_t n = 0;
  for (double t : events) {
    auto next = std::upper_bound(beats.begin(), beats.end(), t);
    if (next == beats.begin() || next == beats.end()) continue;
    const double from = *(next - 1), to = *next;
    sum += std::polar(1.0, 2 * std::numbers::pi * (t - from) / (to - from));
    ++n;
  }
  return n ? std::abs(sum) / static_cast<double>(n) : 0;
}

float percentile(std::vector<float> values, double fraction) {
  if (values.empty()) return 0;
  const double f = std::clamp(fraction, 0.0, 1.0);
  const auto k = static_cast<size_t>(
      std::min<double>(static_cast<double>(values.size()) - 1, std::floor(f * static_cast<double>(values.size()))));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

float suggestThreshold(const std::vector<float>& values) {
  // Above the 90th percentile a tenth of the time: on music with a kick on most beats, the upper
  // part of each kick. Where the loudest tenth is flat (a steady peak level) that would be the
  // peak itself, which no value exceeds, hence the cap below the 99th percentile.
  return std::min(percentile(values, 0.9), 0.8f * percentile(values, 0.99));
}

std::vector<size_t> crossings(const std::vector<float>& values, float threshold, float timeStep, double step) {
  std::vector<size_t> out;
  // The rule's clock: time since the last beat, counted after each frame's test, as a float.
  float timer = values.empty() ? 0 : static_cast<float>(step);
  for (size_t i = 1; i < values.size(); ++i) {
    const float before = values[i - 1], now = values[i];
    const bool crossed = (before > threshold && now <= threshold) || (before <= threshold && now > threshold);
    if (crossed && timer > timeStep) {
      out.push_back(i);
      timer = 0;
    }
    timer += static_cast<float>(step);
  }
  return out;
}

}  // namespace vantrel::app
