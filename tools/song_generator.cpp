#include "tools/song_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/audio/loudness.h"

namespace vantrel::songgen {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kLeadIn = 0.5;  // seconds before the first beat
constexpr double kTail = 1.5;    // ring-out after the last beat

/// A small deterministic generator, so a song does not depend on the C library.
struct Lcg {
  std::uint32_t s;
  std::uint32_t next() { return s = s * 1664525u + 1013904223u; }
  float noise() { return static_cast<float>(next() >> 8) / 8388608.0f - 1.0f; }
  double unit() { return static_cast<double>(next() >> 8) / 16777216.0; }
};

double noteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

class Track {
 public:
  Track(size_t frames, int rate) : v_(frames, 0.0f), rate_(rate) {}
  /// Adds voice(t) for `length` seconds from `start`, t in seconds from the voice's start.
  template <class Voice>
  void add(double start, double length, Voice voice) {
    if (start < 0) start = 0;
    const auto from = static_cast<size_t>(start * rate_);
    const auto n = static_cast<size_t>(length * rate_);
    for (size_t i = 0; i < n && from + i < v_.size(); ++i) v_[from + i] += voice(static_cast<double>(i) / rate_);
  }
  std::vector<float>& samples() { return v_; }

 private:
  std::vector<float> v_;
  int rate_;
};

/// The beat times of a plan: tempo `bpm` up to `changeAtBeat`, `bpmAfter` from there.
std::vector<double> beatGrid(const SongPlan& p) {
  std::vector<double> t;
  double at = kLeadIn;
  for (int b = 0; b < p.beats; ++b) {
    t.push_back(at);
    const double bpm = p.bpmAfter > 0 && b >= p.changeAtBeat ? p.bpmAfter : p.bpm;
    at += 60.0 / bpm;
  }
  return t;
}

double loudnessOf(const std::vector<float>& stereo, int rate) {
  audio::LoudnessMeter m(rate, 2);
  m.add(stereo);
  return m.integratedLufs().value_or(-100.0);
}

}  // namespace

Song render(const SongPlan& p, int rate) {
  Song song;
  song.rate = rate;
  song.beats = beatGrid(p);
  const double lastBeat = song.beats.empty() ? kLeadIn : song.beats.back();
  const double lastLength = 60.0 / (p.bpmAfter > 0 ? p.bpmAfter : p.bpm);
  const auto frames = static_cast<size_t>((lastBeat + lastLength + kTail) * rate);
  Track drums(frames, rate), tonal(frames, rate);
  Lcg rng{p.seed * 2654435761u + 11u};
  const double kickDecay = p.kickDecay;

  auto kick = [&](double t0, double level) {
    song.kicks.push_back(t0);
    drums.add(t0, 0.5, [=](double t) {
      const double phase = 2 * kPi * (48 * t + 110 * (1 - std::exp(-t * 28)) / 28);
      const double click = std::exp(-t * 400) * 0.3;
      return static_cast<float>(level *
                                (std::sin(phase) * std::exp(-t * kickDecay) + click * std::sin(2 * kPi * 1800 * t)));
    });
  };
  auto snare = [&](double t0) {
    Lcg n{rng.next()};
    drums.add(t0, 0.3, [n](double t) mutable {
      return static_cast<float>((0.4 * n.noise() + 0.28 * std::sin(2 * kPi * 196 * t)) * std::exp(-t * 17));
    });
  };
  auto hat = [&](double t0, double level) {
    Lcg n{rng.next()};
    float last = 0;
    drums.add(t0, 0.06, [n, last, level](double t) mutable {
      const float x = n.noise();
      const float y = x - last;  // a first difference: only the highs are left
      last = x;
      return static_cast<float>(level * y * std::exp(-t * 70));
    });
  };
  auto bassNote = [&](double t0, double length, int midi, double level) {
    const double hz = noteHz(midi);
    tonal.add(t0, length, [=](double t) {
      const double env = std::min(1.0, t * 150) * std::min(1.0, (length - t) * 60) * (0.7 + 0.3 * std::exp(-t * 6));
      const double x =
          std::sin(2 * kPi * hz * t) + 0.35 * std::sin(4 * kPi * hz * t) + 0.12 * std::sin(6 * kPi * hz * t);
      return static_cast<float>(level * x * env);
    });
  };
  auto chord = [&](double t0, double length, int root, double level) {
    const int notes[3] = {root, root + 3 + static_cast<int>(rng.next() % 2), root + 7};
    for (int n : notes) {
      const double hz = noteHz(n);
      const double detune = 1.0 + 0.002 * (rng.unit() - 0.5);
      tonal.add(t0, length, [=](double t) {
        const double env = std::min(1.0, t * 3) * std::min(1.0, (length - t) * 4);
        const double x = std::sin(2 * kPi * hz * t) + 0.5 * std::sin(2 * kPi * hz * detune * 2 * t) +
                         0.2 * std::sin(6 * kPi * hz * t);
        return static_cast<float>(level * x * env);
      });
    }
  };

  // The harmony: a four-chord loop, one chord a bar, in a key chosen by the seed.
  const int key = 50 + static_cast<int>(rng.next() % 7);  // D3 .. G#3
  const int loop[4] = {0, -4, 3, -2};
  const double introEnd = kLeadIn + p.quietIntroSeconds;
  for (size_t b = 0; b < song.beats.size(); ++b) {
    const double t0 = song.beats[b];
    const double beat = (b + 1 < song.beats.size() ? song.beats[b + 1] : t0 + lastLength) - t0;
    const int inBar = static_cast<int>(b % 4);
    const int bar = static_cast<int>(b / 4);
    const int root = key + loop[bar % 4];
    if (p.pads && inBar == 0) chord(t0, beat * 4, root + 12, 0.045);
    if (t0 < introEnd) continue;  // the intro: chords alone

    // Kicks, by pattern.
    const bool odd = bar % 2 == 1;
    bool onBeat = false;
    if (p.kicks == "four") onBeat = true;
    else if (p.kicks == "halftime") onBeat = inBar == 0;
    else onBeat = inBar == 0 || inBar == 2;
    if (onBeat) kick(t0, 0.9);
    if (p.kicks == "syncopated") {
      if (odd && inBar == 1) kick(t0 + beat / 2, 0.8);      // the "and" of two
      if (!odd && inBar == 3) kick(t0 + beat * 0.75, 0.7);  // pushing into the next bar
    }
    if (inBar == 1 || inBar == 3) snare(t0);
    if (p.noiseBursts && inBar == 0 && bar % 4 == 3) {
      Lcg n{rng.next()};
      drums.add(t0, beat * 2,
                [n](double t) mutable { return static_cast<float>(0.22 * n.noise() * std::exp(-t * 2.5)); });
    }
    if (p.noiseBursts && inBar == 2 && bar % 8 == 5) {
      Lcg n{rng.next()};
      const double len = beat * 2;
      drums.add(t0, len, [n, len](double t) mutable { return static_cast<float>(0.15 * n.noise() * t / len); });
    }

    // Hats on the eighths (the off-beat one swung) or on the sixteenths.
    const int hats = p.sixteenthHats ? 4 : 2;
    for (int h = 0; h < hats; ++h) {
      double at = t0 + h * beat / hats;
      if (!p.sixteenthHats && h == 1) at += p.swing * beat / 2;
      if (p.sixteenthHats && (h % 2) == 1) at += p.swing * beat / 4;
      hat(at, h == 0 ? 0.14 : 0.09);
    }

    // Bass: the root on the beat, sometimes an off-beat eighth (swung like the hats).
    if (p.bass) {
      const int note = root - 12 + ((bar + inBar) % 3 == 2 ? 7 : 0);
      bassNote(t0, beat * 0.45, note, 0.16);
      if ((b * 7 + p.seed) % 3 == 0) bassNote(t0 + beat * (0.5 + p.swing / 2), beat * 0.4, note + 12, 0.12);
    }
  }

  std::vector<float>& d = drums.samples();
  std::vector<float>& m = tonal.samples();
  std::vector<float> mono(frames);
  for (size_t i = 0; i < frames; ++i) mono[i] = d[i] + m[i];
  if (p.fadeInSeconds > 0) {
    const auto n = static_cast<size_t>((kLeadIn + p.fadeInSeconds) * rate);
    for (size_t i = 0; i < std::min(n, frames); ++i) mono[i] *= static_cast<float>(i) / static_cast<float>(n);
  }

  // Mastering: a gain to the wanted loudness into a look-ahead peak limiter with its ceiling at
  // -1 dBFS, as a loud master is made: the louder the target, the more the peaks (the kicks)
  // are held down against the rest. A few passes, since the limiter takes back part of the gain.
  const float ceiling = 0.891f;
  const auto lookAhead = static_cast<size_t>(0.0015 * rate);
  const double release = std::exp(-1.0 / (0.08 * rate));
  std::vector<float> need(frames), gainCurve(frames);
  double gainDb = 0;
  for (int pass = 0; pass < 12; ++pass) {
    const float g = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    for (size_t i = 0; i < frames; ++i) {
      const float a = std::abs(mono[i] * g);
      need[i] = a > ceiling ? ceiling / a : 1.0f;
    }
    // The gain at each sample: the least any sample of the look-ahead needs, reached by a ramp
    // over the look-ahead, recovering with the release time.
    double held = 1.0;
    std::vector<float> low(frames);
    {
      // Sliding minimum of `need` over [i, i + lookAhead] (a simple monotone queue).
      std::vector<size_t> q;
      size_t head = 0;
      for (size_t j = 0, i = 0; i < frames; ++i) {
        while (j < frames && j <= i + lookAhead) {
          while (q.size() > head && need[q.back()] >= need[j]) q.pop_back();
          q.push_back(j++);
        }
        while (q[head] < i) ++head;
        low[i] = need[q[head]];
      }
    }
    for (size_t i = 0; i < frames; ++i) {
      held = std::min<double>(low[i], 1.0 - (1.0 - held) * release);
      gainCurve[i] = static_cast<float>(held);
    }
    song.stereo.assign(frames * 2, 0.0f);
    for (size_t i = 0; i < frames; ++i) {
      const float v = std::clamp(mono[i] * g * gainCurve[i], -ceiling, ceiling);
      song.stereo[2 * i] = song.stereo[2 * i + 1] = v;
    }
    song.lufs = loudnessOf(song.stereo, rate);
    const double miss = p.lufs - song.lufs;
    if (std::abs(miss) < 0.05) break;
    gainDb += miss * (pass < 4 ? 1.0 : 1.5);
  }
  return song;
}

std::vector<SongPlan> tempoSet() {
  auto plan = [](std::string name, double bpm, std::string kicks, double lufs, unsigned seed) {
    SongPlan p;
    p.name = std::move(name);
    p.bpm = bpm;
    p.kicks = std::move(kicks);
    p.lufs = lufs;
    p.seed = seed;
    p.beats = static_cast<int>(std::round(bpm / 2));  // about 30 s each
    return p;
  };
  std::vector<SongPlan> set;
  set.push_back(plan("house-124", 124, "four", -10, 1));
  set.push_back(plan("theme-128", 128, "four", -14, 2));
  set.push_back(plan("edm-128-loud", 128, "four", -8, 3));
  set.back().noiseBursts = true;
  set.back().sixteenthHats = true;
  set.push_back(plan("pop-100", 100, "backbeat", -12, 4));
  set.push_back(plan("pop-108-quiet", 108, "backbeat", -19, 5));
  set.push_back(plan("rock-140", 140, "backbeat", -11, 6));
  set.back().kickDecay = 14;
  set.push_back(plan("hiphop-88-swing", 88, "syncopated", -13, 7));
  set.back().swing = 0.33;
  set.push_back(plan("funk-104-synco", 104, "syncopated", -15, 8));
  set.back().sixteenthHats = true;
  set.push_back(plan("shuffle-120-swing", 120, "four", -16, 9));
  set.back().swing = 0.5;
  set.push_back(plan("ballad-80-quiet", 80, "halftime", -24, 10));
  set.back().kickDecay = 6;
  set.push_back(plan("slow-84", 84, "backbeat", -20, 11));
  set.push_back(plan("dnb-170", 170, "syncopated", -9, 12));
  set.back().kickDecay = 16;
  set.back().sixteenthHats = true;
  set.push_back(plan("dance-150", 150, "four", -12, 13));
  set.back().kickDecay = 12;
  set.push_back(plan("trap-140-halftime", 140, "halftime", -10, 14));
  set.push_back(plan("disco-118-noise", 118, "four", -14, 15));
  set.back().noiseBursts = true;
  set.push_back(plan("reggaeton-96", 96, "syncopated", -11, 16));
  set.push_back(plan("punk-165", 165, "backbeat", -8, 17));
  set.back().kickDecay = 15;
  set.push_back(plan("indie-132-fade", 132, "four", -16, 18));
  set.back().fadeInSeconds = 8;
  set.push_back(plan("synth-112-intro", 112, "four", -14, 19));
  set.back().quietIntroSeconds = 6;
  set.back().beats += 12;
  set.push_back(plan("swing-160", 160, "backbeat", -18, 20));
  set.back().swing = 0.33;
  set.push_back(plan("lofi-92-quiet", 92, "backbeat", -22, 21));
  set.back().swing = 0.2;
  set.back().kickDecay = 7;
  set.push_back(plan("change-100-to-124", 100, "four", -13, 22));
  set.back().bpmAfter = 124;
  set.back().changeAtBeat = 28;
  set.back().beats = 64;
  set.push_back(plan("sparse-126-nobass", 126, "four", -17, 23));
  set.back().bass = false;
  set.back().pads = false;
  set.push_back(plan("pads-136-loud", 136, "four", -9, 24));
  set.back().kickDecay = 11;
  return set;
}

}  // namespace vantrel::songgen
