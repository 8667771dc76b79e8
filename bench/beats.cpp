// Beat accuracy on the generated tempo test set (tools/song_generator.*): every song is written
// as AAC, read back as the music player reads a song (decoded and measured on the load worker),
// played through the module's sampler and beat rule in fixed-step 60 fps frames with the sample
// themes' settings, and its beats compared with the song's true beat grid: the tempo at which
// the beats line up best, their vector strength against the grid, and beats per true beat.
// Beside it, the same songs through the analysis as it was before (a 256-sample window, the
// themes' old gain, no loudness normalisation), and a table of window lengths that shows why
// the window is 2048 samples.
//
//   bench_beats [--dir DIR] [--quick] [--search] [--smoothing] [--levels] [--speed S] [--beats B] [--time-step T]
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

// The sample themes' settings (themes/beat-pulse, themes/sparkles) now and before. The
// synchronizers' time step: a beat fires only more than this long after the previous one, so a
// kick whose rise and fall lie closer together fires once (docs/beats.md).
constexpr float kThemeSpeed = 50, kThemeBeats = 10, kThemeTimeStep = 0.09f;
// The beat rule's own time step, which the sample themes had before.
constexpr float kRuleTimeStep = 0.005f;
constexpr float kOldSpeed = 400, kOldBeats = 10;

struct Figures {
  double tempo = 0;
  bool tempoOk = false;
  double strength = 0;
  double perBeat = 0;
  double fired = 0;  // share of the song's kicks that fire a beat within 100 ms of their onset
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
  // The bound from below: a beat counts for a kick when it falls after the onset and within
  // 100 ms of it, before the next kick. Kicks in a fade-in or under a loud master's limiter may
  // not reach the threshold at all, so this is read against the same song in another variant,
  // not against 1.
  size_t hit = 0;
  for (size_t k = 0; k < song.kicks.size(); ++k) {
    const double from = song.kicks[k];
    const double to = std::min(from + 0.1, k + 1 < song.kicks.size() ? song.kicks[k + 1] : from + 0.1);
    const auto it = std::lower_bound(events.begin(), events.end(), from);
    hit += it != events.end() && *it < to;
  }
  f.fired = song.kicks.empty() ? 0 : static_cast<double>(hit) / static_cast<double>(song.kicks.size());
  return f;
}

// The value the sampler publishes, computed straight from the decoded song for another window:
// at the end of every 60 fps frame, band 0 of the last `n` samples of channel 0 (what the voice's
// history holds), times the gain.
struct Offline {
  std::vector<double> times;
  std::vector<float> values;
};
// Band 0 of the `n` samples of channel 0 that end at a given sample (zeros before the start).
class BandZero {
 public:
  BandZero(int n, audio::BandSum sum) : n_(n), an_(n, sum), bands_(audio::SpectrumAnalyzer::kBins) {}
  float endingAt(const audio::ClipData& clip, std::int64_t last) {
    for (int i = 0; i < n_; ++i) {
      const std::int64_t at = last - n_ + i;
      an_.input()[static_cast<size_t>(i)] = at >= 0 ? clip.samples[static_cast<size_t>(at * clip.channels)] : 0.0f;
    }
    an_.compute(audio::FFTWindow::Hamming, bands_);
    return bands_[0];
  }

 private:
  int n_;
  audio::SpectrumAnalyzer an_;
  std::vector<float> bands_;
};

// `value(end)` at the end of every 60 fps frame of the clip, times `gain`.
template <class Value>
Offline perFrame(const audio::ClipData& clip, float gain, Value value) {
  Offline o;
  const std::int64_t per = clip.frequency / 60;
  for (std::int64_t end = per; end <= clip.frames(); end += per) {
    o.times.push_back(static_cast<double>(end) / clip.frequency);
    o.values.push_back(value(end) * gain);
  }
  return o;
}

Offline offline(const audio::ClipData& clip, int n, audio::BandSum sum, float gain) {
  BandZero band(n, sum);
  return perFrame(clip, gain, [&](std::int64_t end) { return band.endingAt(clip, end); });
}

// As offline() with energy bands, band 0's energy averaged over `k` windows `hop` samples apart
// (the last ending at the frame's end).
Offline offlineAverage(const audio::ClipData& clip, int n, int k, int hop, float gain) {
  BandZero band(n, audio::BandSum::Energy);
  return perFrame(clip, gain, [&](std::int64_t end) {
    double e = 0;
    for (int j = 0; j < k; ++j) {
      const float b = band.endingAt(clip, end - static_cast<std::int64_t>(j) * hop);
      e += static_cast<double>(b) * b;
    }
    return static_cast<float>(std::sqrt(e / k));
  });
}

// As offline() with energy bands, band 0 taken at its least of `k` windows: the one ending at the
// frame's end and those ending `hop`, 2 `hop` ... samples before.
Offline offlineLeast(const audio::ClipData& clip, int n, int k, int hop, float gain) {
  BandZero band(n, audio::BandSum::Energy);
  return perFrame(clip, gain, [&](std::int64_t end) {
    float least = 0;
    for (int j = 0; j < k; ++j) {
      const float b = band.endingAt(clip, end - static_cast<std::int64_t>(j) * hop);
      least = j == 0 ? b : std::min(least, b);
    }
    return least;
  });
}

// As offline() with energy bands, band 0 read every `hop` samples over the last `span` samples
// (the last reading ending at the frame's end), and the value taken as the least of the readings
// since the largest of them: a rise to a new largest shows at once, a fall at once, but a swing
// back up below a peak less than `span` old does not.
Offline offlineFallSincePeak(const audio::ClipData& clip, int n, int hop, int span, float gain) {
  BandZero band(n, audio::BandSum::Energy);
  std::vector<float> r(static_cast<size_t>(span / hop + 1));
  return perFrame(clip, gain, [&](std::int64_t end) {
    const auto k = static_cast<std::int64_t>(r.size());
    for (std::int64_t j = 0; j < k; ++j)  // r[0] oldest, the last ending at the frame's end
      r[static_cast<size_t>(j)] = band.endingAt(clip, end - (k - 1 - j) * hop);
    size_t peak = 0;
    for (size_t j = 1; j < r.size(); ++j)
      if (r[j] >= r[peak]) peak = j;
    return *std::min_element(r.begin() + static_cast<std::ptrdiff_t>(peak), r.end());
  });
}

std::vector<double> eventsAt(const Offline& o, float threshold, float timeStep = kRuleTimeStep) {
  std::vector<double> e;
  for (size_t i : app::crossings(o.values, threshold, timeStep)) e.push_back(o.times[i]);
  return e;
}

struct Loaded {
  songgen::SongPlan plan;
  songgen::Song song;
  Ref<AudioClip> clip;
};

// One variant over the whole set: how many songs meet each target, the extremes, the songs off
// any target, and the largest drop in the share of kicks that fire against `reference` (each
// song's share in another variant).
struct Summary {
  int ok = 0, strong = 0, sparse = 0;
  double low = 1, most = 0, lost = 0;
  std::string missed, loser = "none";

  std::string lostText() const {
    if (!(lost > 0)) return "none";
    char text[96];
    std::snprintf(text, sizeof text, "%.0f %% (%s)", 100 * lost, loser.c_str());
    return text;
  }
};

template <class EventsOf>
Summary summarize(const std::vector<Loaded>& set, const std::vector<double>& reference, EventsOf eventsOf) {
  Summary m;
  for (size_t i = 0; i < set.size(); ++i) {
    const Figures f = judge(eventsOf(i), set[i].song, set[i].plan);
    m.ok += f.tempoOk, m.strong += f.strength >= 0.5, m.sparse += f.perBeat <= 2;
    if (f.perBeat > 2 || f.strength < 0.5 || !f.tempoOk) m.missed += (m.missed.empty() ? "" : ", ") + set[i].plan.name;
    m.low = std::min(m.low, f.strength), m.most = std::max(m.most, f.perBeat);
    if (reference[i] - f.fired > m.lost) m.lost = reference[i] - f.fired, m.loser = set[i].plan.name;
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = fs::temp_directory_path() / "vantrel-beats";
  bool quick = false, search = false, smoothing = false, levels = false;
  float speed = kThemeSpeed, beats = kThemeBeats, timeStep = kThemeTimeStep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--quick") quick = true;
    else if (a == "--search") search = true;
    else if (a == "--smoothing") smoothing = true;
    else if (a == "--levels") levels = true;
    else if (a == "--speed" && i + 1 < argc) speed = std::strtof(argv[++i], nullptr);
    else if (a == "--beats" && i + 1 < argc) beats = std::strtof(argv[++i], nullptr);
    else if (a == "--time-step" && i + 1 < argc) timeStep = std::strtof(argv[++i], nullptr);
    else {
      std::fprintf(stderr,
                   "usage: bench_beats [--dir DIR] [--quick] [--search] [--smoothing] [--levels] [--speed S] "
                   "[--beats B] [--time-step T]\n");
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

  if (levels) {
    // Where each song's kicks and the rest of its low band sit on the published scale, at the
    // sample themes' gain (loudness normalised): each kick's largest value within 100 ms of its
    // onset, and the largest value from 200 ms after a kick to the next one (the bass line and
    // whatever else sounds there), as percentiles over the song's kicks. Beside them the share of
    // kicks that fire at the themes' threshold, beats per kick, and three vector strengths: of the
    // beats, of the beats with each kick's extra crossings taken out, and of the kick onsets
    // themselves against the beat grid (the most any analysis that fires at the kicks can reach).
    std::printf(
        "| song | LUFS | kick peak: 10th | 50th | 90th | between kicks: 50th | 90th | kicks fired | beats per kick | "
        "strength | one rise and fall per kick | the kicks themselves "
        "|\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Loaded& l : set) {
      const Offline o = offline(*l.clip->data(), 2048, audio::BandSum::Energy,
                                speed * Spectrolizer::loudnessGain(l.clip->loudnessLufs()));
      std::vector<float> peaks, between;
      const auto& ks = l.song.kicks;
      for (size_t k = 0; k < ks.size(); ++k) {
        const double next = k + 1 < ks.size() ? ks[k + 1] : ks[k] + 0.5;
        float peak = 0, rest = 0;
        for (size_t f = 0; f < o.times.size(); ++f) {
          const double t = o.times[f];
          if (t >= ks[k] && t < ks[k] + 0.1) peak = std::max(peak, o.values[f]);
          if (t >= ks[k] + 0.2 && t < next) rest = std::max(rest, o.values[f]);
        }
        peaks.push_back(peak);
        if (next > ks[k] + 0.2) between.push_back(rest);
      }
      const std::vector<double> events = eventsAt(o, beats);
      const Figures f = judge(events, l.song, l.plan);
      // The same beats with every kick's extra crossings taken out: of the beats within 150 ms of
      // a kick's onset (and before the next), only the first and the last are kept; beats outside
      // those spans stay as they are.
      std::vector<double> clean;
      auto e = events.begin();
      for (size_t k = 0; k < ks.size(); ++k) {
        const double end = std::min(ks[k] + 0.15, k + 1 < ks.size() ? ks[k + 1] : ks[k] + 0.15);
        for (; e != events.end() && *e < ks[k]; ++e) clean.push_back(*e);
        const auto from = e;
        while (e != events.end() && *e < end) ++e;
        if (from == e) continue;
        clean.push_back(*from);
        if (e - from > 1) clean.push_back(*(e - 1));
      }
      clean.insert(clean.end(), e, events.end());
      const double perKick = ks.empty() ? 0 : static_cast<double>(events.size()) / static_cast<double>(ks.size());
      std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.0f %% | %.2f | %.2f | %.2f | %.2f |\n",
                  l.plan.name.c_str(), l.song.lufs, app::percentile(peaks, 0.1), app::percentile(peaks, 0.5),
                  app::percentile(peaks, 0.9), app::percentile(between, 0.5), app::percentile(between, 0.9),
                  100 * f.fired, perKick, f.strength, app::vectorStrength(clean, l.song.beats),
                  app::vectorStrength(l.song.kicks, l.song.beats));
    }
    return 0;
  }

  if (smoothing) {
    // Ways of smoothing the low band that were measured against the ripple of a decaying kick
    // over its bass note, all at the sample themes' gain and threshold: the published value held
    // at its largest or its least over the last frames, a release envelope on it (instant attack, exponential
    // fall, per 60 fps frame), and the band's energy averaged over K windows H samples apart.
    // "Kicks lost" compares each song's share of kicks that fire with the same song unsmoothed,
    // and names the song that loses most.
    std::printf(
        "| variant | tempo right | strength >= 0.5 | <= 2 per beat | lowest strength | most per beat | most kicks "
        "lost | missed |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    std::vector<Offline> plain;
    for (const Loaded& l : set)
      plain.push_back(offlineAverage(*l.clip->data(), 2048, 1, 0, speed * Spectrolizer::loudnessGain(l.clip->loudnessLufs())));
    std::vector<double> plainFired;
    for (size_t i = 0; i < set.size(); ++i)
      plainFired.push_back(judge(eventsAt(plain[i], beats), set[i].song, set[i].plan).fired);
    auto row = [&](const std::string& name, const std::vector<Offline>& runs) {
      const Summary m = summarize(set, plainFired, [&](size_t i) { return eventsAt(runs[i], beats); });
      std::printf("| %s | %d | %d | %d | %.2f | %.2f | %s | %s |\n", name.c_str(), m.ok, m.strong, m.sparse, m.low,
                  m.most, m.lostText().c_str(), m.missed.c_str());
    };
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
    // The least of the 2048-sample reading and a 1024-sample one ending at the same time: the
    // shorter window lets go of a kick sooner, so the fall comes earlier.
    {
      std::vector<Offline> runs;
      for (const Loaded& l : set) {
        const float g = speed * Spectrolizer::loudnessGain(l.clip->loudnessLufs());
        Offline o = offline(*l.clip->data(), 2048, audio::BandSum::Energy, g);
        const Offline shorter = offline(*l.clip->data(), 1024, audio::BandSum::Energy, g);
        for (size_t i = 0; i < o.values.size(); ++i) o.values[i] = std::min(o.values[i], shorter.values[i]);
        runs.push_back(std::move(o));
      }
      row("2048, least of it and 1024", runs);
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
    // Not a smoothing but another scale: band 0 brought to `ref` at a high percentile of its own
    // readings over the song (near its loudest kicks) instead of by the song's loudness.
    for (double pc : {0.98, 0.99, 0.995})
      for (double ref : {12.0, 14.0}) {
        std::vector<Offline> runs;
        for (const Loaded& l : set) {
          Offline o = offline(*l.clip->data(), 2048, audio::BandSum::Energy, 1.0f);
          const float level = app::percentile(o.values, pc);
          for (float& x : o.values) x = level > 0 ? static_cast<float>(x * ref / level) : 0.0f;
          runs.push_back(std::move(o));
        }
        char name[96];
        std::snprintf(name, sizeof name, "2048, scaled to %g at its %g percentile", ref, 100 * pc);
        row(name, runs);
      }
    const int sincePeak[][2] = {{220, 1470}, {220, 2205}, {220, 2940}};
    for (const auto& v : sincePeak) {
      std::vector<Offline> runs;
      for (const Loaded& l : set)
        runs.push_back(offlineFallSincePeak(*l.clip->data(), 2048, v[0], v[1],
                                            speed * Spectrolizer::loudnessGain(l.clip->loudnessLufs())));
      char name[80];
      std::snprintf(name, sizeof name, "2048, least since the peak, every %d over %d", v[0], v[1]);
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
        "| kicks fired (mean) |\n|---|---|---|---|---|---|---|---|\n");
    for (int w : {1024, 2048, 3072, 4096}) {
      std::vector<Offline> runs;
      for (const Loaded& l : set)
        runs.push_back(offline(*l.clip->data(), w, audio::BandSum::Energy,
                               speed * Spectrolizer::loudnessGain(l.clip->loudnessLufs())));
      for (float th = 5; th <= 16; th += 1) {
        int ok = 0, strong = 0, sparse = 0;
        double low = 1, most = 0, fired = 0;
        for (size_t i = 0; i < set.size(); ++i) {
          const Figures f = judge(eventsAt(runs[i], th), set[i].song, set[i].plan);
          ok += f.tempoOk, strong += f.strength >= 0.5, sparse += f.perBeat <= 2;
          low = std::min(low, f.strength), most = std::max(most, f.perBeat);
          fired += f.fired / static_cast<double>(set.size());
        }
        std::printf("| %d | %g | %d | %d | %d | %.2f | %.2f | %.0f %% |\n", w, th, ok, strong, sparse, low, most,
                    100 * fired);
      }
    }
    // The synchronizers' time step at 2048 samples, around the themes' threshold. The rule's clock
    // counts whole frames, so at 60 frames a second every time step from k/60 up to (k+1)/60
    // lets the next beat fire k+1 frames after the last; one of each is tried.
    std::printf(
        "\n| time step (s) | frames | threshold | tempo right | strength >= 0.5 | <= 2 per beat | lowest strength | "
        "most per beat | most kicks lost | missed |\n|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<Offline> runs;
    for (const Loaded& l : set)
      runs.push_back(offline(*l.clip->data(), 2048, audio::BandSum::Energy,
                             speed * Spectrolizer::loudnessGain(l.clip->loudnessLufs())));
    std::vector<double> firedBefore;
    for (size_t i = 0; i < set.size(); ++i)
      firedBefore.push_back(judge(eventsAt(runs[i], beats, kRuleTimeStep), set[i].song, set[i].plan).fired);
    for (float th : {beats - 0.5f, beats, beats + 0.5f})
      for (float ts : {0.005f, 0.025f, 0.04f, 0.06f, 0.075f, 0.09f, 0.11f, 0.13f}) {
        const Summary m = summarize(set, firedBefore, [&](size_t i) { return eventsAt(runs[i], th, ts); });
        std::printf("| %g | %d | %g | %d | %d | %d | %.2f | %.2f | %s | %s |\n", ts,
                    static_cast<int>(std::floor(ts * 60)) + 1, th, m.ok, m.strong, m.sparse, m.low, m.most,
                    m.lostText().c_str(), m.missed.c_str());
      }
    return 0;
  }

  // "Rise and fall": the same analysis with the rule's own time step, as the themes had it before
  // they set theirs.
  std::printf(
      "| song | tempo | LUFS | before: tempo found | vector strength | beats per beat | rise and fall: vector strength "
      "| beats per beat | now: tempo found | vector strength | beats per beat | kicks fired |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  int okBefore = 0, okNow = 0, strongNow = 0, sparseNow = 0;
  double worstStrength = 1, worstPerBeat = 0, firedNow = 0;
  for (const Loaded& l : set) {
    const auto& p = l.plan;
    const app::SongTrace trace = app::traceSong(l.clip, {speed, true, beats, 60, timeStep});
    const Figures now = judge(trace.beats, l.song, p);
    const Figures both = judge(app::traceSong(l.clip, {speed, true, beats, 60, kRuleTimeStep}).beats, l.song, p);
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
    std::printf("| %s | %s | %.1f | %.1f%s | %.2f | %.2f | %.2f | %.2f | %.1f%s | %.2f | %.2f | %.0f %% |\n",
                p.name.c_str(), tempo, trace.lufs.value_or(-99), before.tempo, before.tempoOk ? "" : " ✗",
                before.strength, before.perBeat, both.strength, both.perBeat, now.tempo, now.tempoOk ? "" : " ✗",
                now.strength, now.perBeat, 100 * now.fired);
    firedNow += now.fired / static_cast<double>(set.size());
  }
  const double n = static_cast<double>(set.size());
  std::printf(
      "\nNow (gain %g, loudness normalised, threshold %g, time step %g s): tempo right on %d of %zu songs (%.0f %%, "
      "target 90 %%); "
      "vector strength at least 0.5 on %d (lowest %.2f); at most 2 beats per beat on %d (highest %.2f); "
      "%.0f %% of the kicks fire (mean over the songs). "
      "Before (256-sample window, gain %g, threshold %g): tempo right on %d of %zu.\n",
      speed, beats, timeStep, okNow, set.size(), 100.0 * okNow / n, strongNow, worstStrength, sparseNow, worstPerBeat,
      100 * firedNow, kOldSpeed, kOldBeats, okBefore, set.size());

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
