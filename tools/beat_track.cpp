// Writes a theme's song: a steady beat (kick on every beat, snare on two and four, hats on the
// eighths) under a few bars of a simple melody, as AAC in an M4A file.
//
//   beat_track OUT.m4a [--bpm N] [--bars N] [--key SEMITONES] [--seed N]
//
// The same arguments always give the same file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/audio/audio_file_writer.h"

extern "C" {
#include <libavutil/log.h>
}


namespace {

constexpr double kPi = 3.14159265358979323846;

struct Song {
  double bpm = 120;
  int bars = 8;
  int key = 0;  // semitones above A3
  unsigned seed = 1;
};

/// A small deterministic generator, so a song does not depend on the C library.
struct Lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
  float noise() { return static_cast<float>(next() >> 8) / 8388608.0f - 1.0f; }
};

/// Renders the whole song as interleaved stereo floats.
std::vector<float> render(const Song& song, int rate) {
  const double beat = 60.0 / song.bpm;
  const int beats = song.bars * 4;
  const double seconds = beats * beat + 1.0;  // one second of ring-out
  const size_t total = static_cast<size_t>(seconds * rate);
  std::vector<float> mono(total, 0.0f);
  Lcg rng{song.seed * 2654435761u + 7u};

  auto add = [&](double start, double length, auto voice) {
    const size_t from = static_cast<size_t>(start * rate);
    const size_t n = static_cast<size_t>(length * rate);
    for (size_t i = 0; i < n && from + i < total; ++i) mono[from + i] += voice(static_cast<double>(i) / rate);
  };

  for (int b = 0; b < beats; ++b) {
    const double t0 = b * beat;
    // Kick: a sine falling from 150 Hz to 50 Hz with a fast decay.
    add(t0, 0.35, [](double t) {
      const double phase = 2 * kPi * (50 * t + 100 * (1 - std::exp(-t * 30)) / 30);
      return static_cast<float>(0.9 * std::sin(phase) * std::exp(-t * 9));
    });
    // Snare on two and four: noise and a 190 Hz body.
    if (b % 2 == 1) {
      Lcg n{rng.next()};
      add(t0, 0.25, [n](double t) mutable {
        return static_cast<float>((0.45 * n.noise() + 0.3 * std::sin(2 * kPi * 190 * t)) * std::exp(-t * 18));
      });
    }
    // Hats on every eighth: short high noise (a difference of two noise samples).
    for (int h = 0; h < 2; ++h) {
      Lcg n{rng.next()};
      float last = 0;
      add(t0 + h * beat / 2, 0.06, [n, last](double t) mutable {
        const float x = n.noise();
        const float y = x - last;
        last = x;
        return static_cast<float>(0.12 * y * std::exp(-t * 60));
      });
    }
  }

  // Melody: a minor pentatonic line in eighths, a bar-long phrase that changes every bar.
  static const int scale[] = {0, 3, 5, 7, 10, 12, 15};
  const int phrase[8] = {0, 2, 3, 4, 3, 2, 1, 2};
  for (int bar = 0; bar < song.bars; ++bar) {
    const int shift = static_cast<int>((rng.next() >> 16) % 3);
    for (int i = 0; i < 8; ++i) {
      if ((i == 7 && bar % 2 == 1)) continue;  // a breath every other bar
      const int degree = std::min(6, phrase[(i + bar) % 8] + shift);
      const double freq = 220.0 * std::pow(2.0, (song.key + scale[degree]) / 12.0);
      const double length = beat / 2 * 0.95;
      add((bar * 8 + i) * beat / 2, length, [freq, length](double t) {
        const double env = std::min(1.0, t * 200) * std::exp(-t * 4) * std::min(1.0, (length - t) * 100);
        const double tone = std::sin(2 * kPi * freq * t) + 0.3 * std::sin(4 * kPi * freq * t);
        return static_cast<float>(0.22 * tone * env);
      });
    }
  }

  std::vector<float> stereo(total * 2);
  for (size_t i = 0; i < total; ++i) {
    const float v = std::tanh(mono[i]);  // soft limit
    stereo[2 * i] = stereo[2 * i + 1] = v;
  }
  return stereo;
}

std::string write(const std::string& file, const Song& song) {
  const int rate = 44100;
  const std::vector<float> pcm = render(song, rate);
  vantrel::audio::AudioFileSettings settings;
  settings.encoder = "aac";
  settings.format = "ipod";  // M4A
  settings.sampleRate = rate;
  settings.channels = 2;
  settings.bitRate = 128000;
  const double seconds = static_cast<double>(pcm.size() / 2) / rate;
  return vantrel::audio::writeAudioFile(file, settings, seconds, [&](int64_t frame, int channel, int) {
    const size_t at = static_cast<size_t>(frame) * 2 + static_cast<size_t>(channel);
    return at < pcm.size() ? pcm[at] : 0.0f;
  });
}

}  // namespace

int main(int argc, char** argv) {
  Song song;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> double {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "beat_track: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return std::atof(argv[++i]);
    };
    if (a == "--bpm") song.bpm = value();
    else if (a == "--bars") song.bars = static_cast<int>(value());
    else if (a == "--key") song.key = static_cast<int>(value());
    else if (a == "--seed") song.seed = static_cast<unsigned>(value());
    else if (out.empty() && a.rfind("--", 0) != 0) out = a;
    else {
      std::fprintf(stderr, "beat_track: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (out.empty() || song.bpm < 40 || song.bpm > 240 || song.bars < 1 || song.bars > 256) {
    std::fprintf(stderr, "usage: beat_track OUT.m4a [--bpm 40..240] [--bars 1..256] [--key N] [--seed N]\n");
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  const std::string error = write(out, song);
  if (!error.empty()) {
    std::fprintf(stderr, "beat_track: %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
