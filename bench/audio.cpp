// Audio engine benchmarks: whole-file decoding of a 3-minute stereo song, the per-frame
// spectrum read of the beat detector (a 2048-sample window), a song's loudness measure, and the
// load of a song file as the module loads it.
//
//   bench_audio --benchmark_counters_tabular=true
// "s_per_audio_min" is wall seconds of decoding per minute of audio (lower is better).
//   BENCH_SONG=FILE bench_audio --benchmark_filter=LoadSong
// loads FILE as the song loader does and plays 10 s of it, fixed step: the load's wall time, the
// clip's length, and the resident memory the loaded and playing song adds (skipped without
// BENCH_SONG; bench/sections/25-long-song.sh passes a 3-hour song and a 10 s one).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>

#include "engine/audio/audio_system.h"
#include "engine/audio/decoder.h"
#include "engine/audio/load_request.h"
#include "engine/audio/loudness.h"
#include "tests/engine/audio/audio_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel::audio;

// A 3-minute stereo song-like signal (two tones and a click every half second), written once
// per process in each format.
const fs::path& songFile(const std::string& encoder, const std::string& ext) {
  static const fixtures::ScratchDir dir("vantrel_audio_bench");
  static std::map<std::string, fs::path> files;
  auto it = files.find(encoder);
  if (it != files.end()) return it->second;
  fs::path p = dir.path() / ("song" + ext);
  fixtures::SoundFixture sound;
  sound.encoder = encoder;
  sound.seconds = 180.0;
  sound.sampleRate = 44100;
  sound.bitRate = encoder == "pcm_s16le" || encoder == "flac" ? 0 : 192000;
  sound.signal = [](std::int64_t f, int c, int rate) {
    const double t = static_cast<double>(f) / rate;
    const double click = std::fmod(t, 0.5) < 0.005 ? 0.4 : 0.0;
    return static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * (c ? 330.0 : 220.0) * t) +
                              0.2 * std::sin(2 * std::numbers::pi * 1250.0 * t) + click);
  };
  const std::string error = fixtures::writeFixture(p, sound);
  if (!error.empty()) p.clear();
  return files.emplace(encoder, p).first->second;
}

void decodeSong(benchmark::State& state, const std::string& encoder, const std::string& ext) {
  if (!fixtures::hasEncoder(encoder)) {
    state.SkipWithError(("no " + encoder + " encoder").c_str());
    return;
  }
  const fs::path& file = songFile(encoder, ext);
  if (file.empty()) {
    state.SkipWithError("could not write the song");
    return;
  }
  double audioSeconds = 0, wallSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DecodeResult r = decodeAudioFile(file.string(), 48000);
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.clip) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    audioSeconds += r.clip->seconds();
    benchmark::DoNotOptimize(r.clip->samples.data());
  }
  state.counters["s_per_audio_min"] = wallSeconds / (audioSeconds / 60.0);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

void BM_DecodeSong3MinMp3(benchmark::State& s) { decodeSong(s, "libmp3lame", ".mp3"); }
void BM_DecodeSong3MinAacM4a(benchmark::State& s) { decodeSong(s, "aac", ".m4a"); }
void BM_DecodeSong3MinFlac(benchmark::State& s) { decodeSong(s, "flac", ".flac"); }
BENCHMARK(BM_DecodeSong3MinMp3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeSong3MinAacM4a)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeSong3MinFlac)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GetSpectrumData(benchmark::State& state) {
  AudioSystem system(48000);
  Voice voice(system);
  auto clip = std::make_shared<ClipData>();
  clip->frequency = 48000;
  for (int i = 0; i < 48000; ++i) {
    const float v = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 750.0 * i / 48000));
    clip->samples.push_back(v);
    clip->samples.push_back(v);
  }
  voice.setClip(clip);
  voice.play();
  system.advanceSeconds(1.0 / 30);
  std::vector<float> bins(128);
  for (auto _ : state) {
    voice.getSpectrumData(bins, 0, FFTWindow::Hamming);
    benchmark::DoNotOptimize(bins.data());
  }
}
BENCHMARK(BM_GetSpectrumData);

// One frame of fixed-step mixing (1/30 s at 48 kHz) with one playing source, for scale.
// The loudness measure a song gets on its load worker, over four minutes of decoded stereo at
// 48 kHz. Goal: well under a second (it runs once per song, after the decode).
void BM_LoudnessOfFourMinuteSong(benchmark::State& state) {
  vantrel::audio::ClipData clip;
  clip.frequency = 48000;
  clip.channels = 2;
  const int frames = 4 * 60 * 48000;
  clip.samples.resize(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const float t = static_cast<float>(i) / 48000.0f;
    const float v = 0.3f * std::sin(2 * std::numbers::pi_v<float> * 110.0f * t) * (0.6f + 0.4f * std::sin(t));
    clip.samples[2 * static_cast<size_t>(i)] = v;
    clip.samples[2 * static_cast<size_t>(i) + 1] = 0.8f * v;
  }
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::audio::measureLoudness(clip));
  state.counters["seconds_of_song"] = 240;
}
BENCHMARK(BM_LoudnessOfFourMinuteSong)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MixOneFrame(benchmark::State& state) {
  AudioSystem system(48000);
  Voice voice(system);
  auto clip = std::make_shared<ClipData>();
  clip->frequency = 48000;
  clip->samples.assign(48000 * 2 * 10, 0.25f);
  voice.setClip(clip);
  voice.setLoop(true);
  voice.play();
  for (auto _ : state) system.renderFrames(1600);
}
BENCHMARK(BM_MixOneFrame);

// Resident memory of the process now, in MB (VmRSS).
double residentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  double kb = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kb;
      break;
    }
  }
  return kb / 1024;
}

void BM_LoadSong(benchmark::State& state) {
  const char* song = std::getenv("BENCH_SONG");
  if (!song || !*song) {
    state.SkipWithError("no BENCH_SONG given");
    return;
  }
  double loadSeconds = 0, lengthSeconds = 0, addedMb = 0;
  for (auto _ : state) {
    const double before = residentMb();
    const auto start = std::chrono::steady_clock::now();
    AudioLoadJob job(std::string(kFileUrlPrefix) + song, 48000);
    job.wait();
    loadSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!job.result().clip) {
      state.SkipWithError(job.result().error.c_str());
      return;
    }
    lengthSeconds = job.result().clip->seconds();
    AudioSystem system(48000);
    Voice voice(system);
    voice.setClip(job.result().clip);
    voice.play();
    for (int frame = 0; frame < 600; ++frame) system.advanceSeconds(1.0 / 60);
    addedMb = std::max(addedMb, residentMb() - before);
  }
  state.counters["load_s"] = loadSeconds / static_cast<double>(state.iterations());
  state.counters["length_s"] = lengthSeconds;
  state.counters["added_MB"] = addedMb;
}
BENCHMARK(BM_LoadSong)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
