// Beat accuracy on the generated tempo test set (tools/song_generator.*): every song is written
// as AAC, read back as the music player reads a song (decoded and measured on the load worker),
// played through the module's sampler and beat rule in fixed-step 60 fps frames with the sample
// themes' settings, and its beats compared with the song's true beat grid: the tempo at which
// the beats line up best, their vector strength against the grid, and beats per true beat.
// Beside it, the same songs through the analysis as it was before (a 256-sample window, the
// themes' old gain, no loudness normalisation), and a table of window lengths that shows why
// the window is 2048 samples.
//
//   bench_beats [--dir DIR] [--quick] [--search] [--smoothing] [--speed S] [--beats B]
//
// Prints markdown; targets: tempo within 4 % (or exactly double or half) on at least 90 % of the
// songs, vector strength at least 0.5, at most 2 beats per true beat.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/song_beats.h"
#include "engine/audio/audio_file_writer.h"
#include "engine/audio/spectrum.h"
#include "module/beatsync/beat_detector.h"
#include "tools/song_generator.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace vantrel;
namespace fs = std::filesystem;

// The sample themes' settings (themes/beat-pulse, themes/sparkles) now and before.
constexpr float kThemeSpeed = 50, kThemeBeats = 10;
constexpr float kOldSpeed = 400, kOldBeats = 10;

struct Figures {
  double tempo = 0;
  bool tempoOk = false;
  double strength = 0;
  double perBeat = 0;
};

bool tempoMatches(double found, const songgen::SongPlan& p) {
  auto near = [&](double truth) {
    for (double m : {1.0, 2.0, 0.5})
      if (std::abs(found / (truth * m) - 1) <= 0.04) return true;
    return false;
  };
  return near(p.bpm) || (p.bpmAfter > 0 && near(p.bpmAfter));
}

Figures judge(const std::vector<double>& events, const songgen::Song& song, const songgen::SongPlan& p) {
  Figures f;
  f.tempo = app::tempoOfEvents(events);
  f.tempoOk = tempoMatches(f.tempo, p);
  f.strength = app::vectorStrength(events, song.beats);
  f.perBeat = song.beats.empty() ? 0 : static_cast<double>(events.size()) / static_cast<double>(song.beats.size());
  return f;
}

// The value the sampler publishes, computed straight from the decoded song for another window:
// at the end of every 60 fps frame, band 0 of the last `n` samples of channel 0 (what the voice's
// history holds), times the gain.
struct Offline {
  std::vector<double> times;
  std::vector<float> values;
};
Offline offline(const audio::ClipData& clip, int n, audio::BandSum sum, float gain) {
  Offline o;
  audio::SpectrumAnalyzer an(n, sum);
  std::vector<float> bands(audio::SpectrumAnalyzer::kBins);
  const std::int64_t per = clip.frequency / 60;
  for (std::int64_t end = per; end <= clip.frames(); end += per) {
    for (int i = 0; i < n; ++i) {
      const std::int64_t at = end - n + i;
      an.input()[static_cast<size_t>(i)] = at >= 0 ? clip.samples[static_cast<size_t>(at * clip.channels)] : 0.0f;
    }
    an.compute(audio::FFTWindow::Hamming, bands);
    o.times.push_back(static_cast<double>(end) / clip.frequency);
    o.values.push_back(bands[0] * gain);
  }
  return o;
}

// As offline() with energy bands, band 0's energy averaged over `k` windows `hop` samples apart
// (the last ending at the frame's end).
Offline offlineAverage(const audio::ClipData& clip, int n, int k, int hop, float gain) {
  Offline o;
  audio::SpectrumAnalyzer an(n, audio::BandSum::Energy);
  std::vector<float> bands(audio::SpectrumAnalyzer::kBins);
  const std::int64_t per = clip.frequency / 60;
  for (std::int64_t end = per; end <= clip.frames(); end += per) {
    double e = 0;
    for (int j = 0; j < k; ++j) {
      for (int i = 0; i < n; ++i) {
        const std::int64_t at = end - static_cast<std::int64_t>(j) * hop - n + i;
        an.input()[static_cast<size_t>(i)] = at >= 0 ? clip.samples[static_cast<size_t>(at * clip.channels)] : 0.0f;
      }
      an.compute(audio::FFTWindow::Hamming, bands);
      e += static_cast<double>(bands[0]) * bands[0];
    }
    o.times.push_back(static_cast<double>(end) / clip.frequency);
    o.values.push_back(static_cast<float>(std::sqrt(e / k)) * gain);
  }
  return o;
}

// As offline() with energy bands, band 0 taken at its least of `k` windows: the one ending at the
// frame's end and those ending `hop`, 2 `hop` ... samples before.
Offline offlineLeast(const audio::ClipData& clip, int n, int k, int hop, float gain) {
  Offline o;
  audio::SpectrumAnalyzer an(n, audio::BandSum::Energy);
  std::vector<float> bands(audio::SpectrumAnalyzer::kBins);
  const std::int64_t per = clip.frequency / 60;
  for (std::int64_t end = per; end <= clip.frames(); end += per) {
    float least = 0;
    for (int j = 0; j < k; ++j) {
      for (int i = 0; i < n; ++i) {
        const std::int64_t at = end - static_cast<std::int64_t>(j) * hop - n + i;
        an.input()[static_cast<size_t>(i)] = at >= 0 ? clip.samples[static_cast<size_t>(at * clip.channels)] : 0.0f;
      }
      an.compute(audio::FFTWindow::Hamming, bands);
      least = j == 0 ? bands[0] : std::min(least, bands[0]);
    }
    o.times.push_back(static_cast<double>(end) / clip.frequency);
    o.values.push_back(least * gain);
  }
  return o;
}

std::vector<double> eventsAt(const Offline& o, float threshold) {
  std::vector<double> e;
  for (size_t i : app::crossings(o.values, threshold)) e.push_back(o.times[i]);
  return e;
}

struct Loaded {
  songgen::SongPlan plan;
  songgen::Song song;
  Ref<AudioClip> clip;
};

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = fs::temp_directory_path() / "vantrel-beats";
  bool quick = false, search = false, smoothing = false;
  float speed = kThemeSpeed, beats = kThemeBeats;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--quick") quick = true;
    else if (a == "--search") search = true;
    else if (a == "--smoothing") smoothing = true;
    else if (a == "--speed" && i + 1 < argc) speed = std::strtof(argv[++i], nullptr);
    else if (a == "--beats" && i + 1 < argc) beats = std::strtof(argv[++i], nullptr);
    else {
      std::fprintf(stderr, "usage: bench_beats [--dir DIR] [--quick] [--search] [--smoothing] [--speed S] [--beats B]\n");
      return 2;
    }
  }
  av_log_set_level(AV_LOG_ERROR);
  fs::create_directories(dir);

  std::vector<Loaded> set;
  for (const auto& plan : songgen::tempoSet()) {
    if (quick && set.size() >= 6) break;
    Loaded l{plan, songgen::render(plan, 44100), {}};
    const std::string file = (dir / (plan.name + ".m4a")).string();
    audio::AudioFileSettings settings;
    settings.encoder = "aac";
    settings.format = "ipod";
    settings.sampleRate = l.song.rate;
    settings.bitRate = 160000;
    std::string error = audio::writeAudioFile(file, settings, l.song.seconds(), [&](std::int64_t f, int c, int) {
      const size_t at = static_cast<size_t>(f) * 2 + static_cast<size_t>(c);
      return at < l.song.stereo.size() ? l.song.stereo[at] : 0.0f;
    });
    if (error.empty()) l.clip = app::loadSong(file, error);
    if (!l.clip) {
      std::fprintf(stderr, "bench_beats: %s: %s\n", file.c_str(), error.c_str());
      return 1;
    }
    std::fprintf(stderr, "bench_beats: %s (%.1f s, %.1f LUFS)\n", plan.name.c_str(), l.song.seconds(), l.song.lufs);
    set.push_back(std::move(l));
  }

  if (smoothing) {
    // Ways of smoothing the low band that were measured against the ripple of a decaying kick
    // over its bass note, all at the sample themes' gain and threshold: the published value held
    // at its largest or its least over the last frames, a release envelope on it (instant attack, exponential
    // fall, per 60 fps frame), and the band's energy averaged over K windows H samples apart.
    std::printf("| variant | tempo right | strength >= 0.5 | <= 2 per beat | lowest strength | most per beat | missed |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    auto row = [&](const std::string& name, const std::vector<Offline>& runs) {
      int ok = 0, strong = 0, sparse = 0;
      double low = 1, most = 0;
      std::string bad;
      for (size_t i = 0; i < set.size(); ++i) {
        const Figures f = judge(eventsAt(runs[i], beats), set[i].song, set[i].plan);
        ok += f.tempoOk, strong += f.strength >= 0.5, sparse += f.perBeat <= 2;
        if (f.perBeat > 2 || f.strength < 0.5 || !f.tempoOk) bad += (bad.empty() ? "" : ", ") + set[i].plan.name;
        low = std::min(low, f.strength), most = std::max(most, f.perBeat);
      }
      std::printf("| %s | %d | %d | %d | %.2f | %.2f | %s |\n", name.c_str(), ok, strong, sparse, low, most, bad.c_str());
    };
    std::vector<Offline> plain;
    for (const Loaded& l : set)
      plain.push_back(offlineAverage(*l.clip->data(), 2048, 1, 0, speed * Spectrolizer::loudnessGain(l.clip->loudnessLufs())));
    // The value held at its largest over the last frames (which fills a swing of two frames), or
    // taken at its least (a fall never later than the band's own, a rise held until every one of
    // those frames is above).
    for (bool largest : {true, false})
      for (int span : {2, 3}) {
        std::vector<Offline> runs = plain;
        for (Offline& o : runs) {
          std::vector<float> v = o.values;
          for (size_t i = 0; i < v.size(); ++i)
            for (int j = 1; j < span && j <= static_cast<int>(i); ++j)
              o.values[i] = largest ? std::max(o.values[i], v[i - j]) : std::min(o.values[i], v[i - j]);
        }
        char name[64];
        std::snprintf(name, sizeof name, largest ? "2048, hold %d frames" : "2048, least of %d frames", span);
        row(name, runs);
      }
    for (double tau : {0.0, 0.02, 0.04, 0.05, 0.06, 0.08, 0.1}) {
      std::vector<Offline> runs = plain;
      const float k = tau > 0 ? static_cast<float>(std::exp(-1.0 / 60 / tau)) : 0.0f;
      for (Offline& o : runs) {
        float env = 0;
        for (float& v : o.values) v = env = std::max(v, env * k);
      }
      char name[64];
      std::snprintf(name, sizeof name, "2048, release %g ms", 1000 * tau);
      row(name, runs);
    }
    const int least[][2] = {{2, 353}, {2, 441}, {2, 529}, {3, 220}, {4, 147}};
    for (const auto& v : least) {
      std::vector<Offline> runs;
      for (const Loaded& l : set)
        runs.push_back(offlineLeast(*l.clip->data(), 2048, v[0], v[1], speed * Spectrolizer::loudnessGain(l.clip->loudnessLufs())));
      char name[64];
      std::snprintf(name, sizeof name, "2048, least of %d windows %d apart", v[0], v[1]);
      row(name, runs);
    }
    const int variants[][3] = {{2048, 2, 256}, {2048, 2, 512}, {2048, 3, 368}, {2048, 4, 256},
                               {2048, 2, 735}, {1792, 2, 735}, {1536, 2, 735}, {1536, 3, 512},
                               {1024, 3, 512}, {3072, 1, 0},   {4096, 1, 0}};
    for (const auto& v : variants) {
      std::vector<Offline> runs;
      for (const Loaded& l : set)
        runs.push_back(offlineAverage(*l.clip->data(), v[0], v[1], v[2],
                                      speed * Spectrolizer::loudnessGain(l.clip->loudnessLufs())));
      char name[64];
      if (v[1] == 1) std::snprintf(name, sizeof name, "%d", v[0]);
      else std::snprintf(name, sizeof name, "%d, energy of %d windows %d apart", v[0], v[1], v[2]);
      row(name, runs);
    }
    return 0;
  }

  if (search) {
    // One fixed threshold for every song (as a theme has), per window: how many songs meet each
    // target.
    std::printf(
        "| window | threshold | tempo right | strength >= 0.5 | <= 2 per beat | lowest strength | most per beat "
        "|\n|---|---|---|---|---|---|---|\n");
    for (int w : {1024, 2048, 3072, 4096}) {
      std::vector<Offline> runs;
      for (const Loaded& l : set)
        runs.push_back(offline(*l.clip->data(), w, audio::BandSum::Energy,
                               speed * Spectrolizer::loudnessGain(l.clip->loudnessLufs())));
      for (float th = 6; th <= 12; th += 1) {
        int ok = 0, strong = 0, sparse = 0;
        double low = 1, most = 0;
        for (size_t i = 0; i < set.size(); ++i) {
          const Figures f = judge(eventsAt(runs[i], beats), set[i].song, set[i].plan);
          ok += f.tempoOk, strong += f.strength >= 0.5, sparse += f.perBeat <= 2;
          low = std::min(low, f.strength), most = std::max(most, f.perBeat);
        }
        std::printf("| %d | %g | %d | %d | %d | %.2f | %.2f |\n", w, th, ok, strong, sparse, low, most);
      }
    }
    return 0;
  }

  std::printf(
      "| song | tempo | LUFS | before: tempo found | vector strength | beats per beat | now: tempo found | vector "
      "strength | beats per beat |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  int okBefore = 0, okNow = 0, strongNow = 0, sparseNow = 0;
  double worstStrength = 1, worstPerBeat = 0;
  for (const Loaded& l : set) {
    const auto& p = l.plan;
    const app::SongTrace trace = app::traceSong(l.clip, {speed, true, beats, 60});
    const Figures now = judge(trace.beats, l.song, p);
    const Offline old = offline(*l.clip->data(), 256, audio::BandSum::Peak, kOldSpeed);
    const Figures before = judge(eventsAt(old, kOldBeats), l.song, p);
    okBefore += before.tempoOk;
    okNow += now.tempoOk;
    strongNow += now.strength >= 0.5;
    sparseNow += now.perBeat <= 2;
    worstStrength = std::min(worstStrength, now.strength);
    worstPerBeat = std::max(worstPerBeat, now.perBeat);
    char tempo[32];
    if (p.bpmAfter > 0) std::snprintf(tempo, sizeof tempo, "%g then %g", p.bpm, p.bpmAfter);
    else std::snprintf(tempo, sizeof tempo, "%g", p.bpm);
    std::printf("| %s | %s | %.1f | %.1f%s | %.2f | %.2f | %.1f%s | %.2f | %.2f |\n", p.name.c_str(), tempo,
                trace.lufs.value_or(-99), before.tempo, before.tempoOk ? "" : " ✗", before.strength, before.perBeat,
                now.tempo, now.tempoOk ? "" : " ✗", now.strength, now.perBeat);
  }
  const double n = static_cast<double>(set.size());
  std::printf(
      "\nNow (gain %g, loudness normalised, threshold %g): tempo right on %d of %zu songs (%.0f %%, target 90 %%); "
      "vector strength at least 0.5 on %d (lowest %.2f); at most 2 beats per beat on %d (highest %.2f). "
      "Before (256-sample window, gain %g, threshold %g): tempo right on %d of %zu.\n",
      speed, beats, okNow, set.size(), 100.0 * okNow / n, strongNow, worstStrength, sparseNow, worstPerBeat, kOldSpeed,
      kOldBeats, okBefore, set.size());

  // Window lengths: each song at its own suggested threshold, so that the scale of each
  // analysis does not matter; loudness normalised throughout.
  std::printf(
      "\n| window (samples) | bands | tempo right | median vector strength | lowest | median beats per beat | highest "
      "|\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (int w : {256, 512, 1024, 2048, 3072, 4096}) {
    for (audio::BandSum sum : {audio::BandSum::Peak, audio::BandSum::Energy}) {
      if (w == 256 && sum == audio::BandSum::Energy) continue;  // one bin per band: the same as Peak
      std::vector<double> strengths, perBeats;
      int ok = 0;
      for (const Loaded& l : set) {
        const float gain = Spectrolizer::loudnessGain(l.clip->loudnessLufs());
        const Offline o = offline(*l.clip->data(), w, sum, gain);
        const Figures f = judge(eventsAt(o, app::suggestThreshold(o.values)), l.song, l.plan);
        ok += f.tempoOk;
        strengths.push_back(f.strength);
        perBeats.push_back(f.perBeat);
      }
      std::sort(strengths.begin(), strengths.end());
      std::sort(perBeats.begin(), perBeats.end());
      std::printf("| %d (%.1f ms) | %s | %d of %zu | %.2f | %.2f | %.2f | %.2f |\n", w, 1000.0 * w / 48000,
                  sum == audio::BandSum::Peak ? "peak bin" : "energy", ok, set.size(), strengths[strengths.size() / 2],
                  strengths.front(), perBeats[perBeats.size() / 2], perBeats.back());
    }
  }
  const bool met =
      okNow >= 0.9 * n && strongNow == static_cast<int>(set.size()) && sparseNow == static_cast<int>(set.size());
  std::printf("\nTargets %s.\n", met ? "met" : "NOT met");
  return 0;
}
