// Beats of generated songs with known beat grids, through the whole path a song takes: written
// to a file, read and measured by the load worker, played in fixed-step frames through the
// sampler and the beat rule with the sample themes' settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/song_beats.h"
#include "engine/audio/audio_file_writer.h"
#include "engine/audio/audio_fixtures.h"
#include "tools/song_generator.h"

namespace vantrel {
namespace {

// The sample themes' sampler, threshold and time step (themes/beat-pulse, themes/sparkles).
const app::BeatSettings kTheme{50, true, 10, 60, 0.09f};

/// Writes `song` as FLAC, or as 32-bit float WAV (which keeps samples beyond full scale), and
/// reads it back as the music player does.
Ref<AudioClip> writeAndLoad(const songgen::Song& song, const std::string& name, bool floatWav = false) {
  static audio::fixtures::ScratchDir dir("vantrel_song_grid");
  const std::string file = (dir.path() / (name + (floatWav ? ".wav" : ".flac"))).string();
  audio::AudioFileSettings settings;
  settings.encoder = floatWav ? "pcm_f32le" : "flac";
  settings.sampleRate = song.rate;
  EXPECT_EQ(audio::writeAudioFile(file, settings, song.seconds(),
                                  [&](std::int64_t f, int c, int) {
                                    const size_t at = static_cast<size_t>(f) * 2 + static_cast<size_t>(c);
                                    return at < song.stereo.size() ? song.stereo[at] : 0.0f;
                                  }),
            "");
  std::string error;
  Ref<AudioClip> clip = app::loadSong(file, error);
  EXPECT_EQ(error, "");
  return clip;
}

songgen::SongPlan plan(const std::string& name, double bpm, const std::string& kicks, double lufs) {
  songgen::SongPlan p;
  p.name = name;
  p.bpm = bpm;
  p.kicks = kicks;
  p.lufs = lufs;
  p.beats = 32;
  return p;
}

// A beat track with bass and chords locks its beats to the grid, at a steady phase. With the
// sample themes' time step a kick fires once, on its rise; with the rule's own (0.005 s) it fires
// on its rise and its fall, and the bass now and then adds a crossing of its own (a note on a
// beat without a kick, the kick beating against a bass note as it decays). Before the long
// window the same songs gave six to ten crossings a beat at phases unrelated to it.
TEST(SongGrid, BeatsLockToTheGridOfTheSong) {
  // Beats fired per true beat: at least `perKick` times the kicks a beat less a quarter (every
  // kick is seen), at most `mostPerBeat`; and the least vector strength.
  struct Rule {
    const char* what;
    float timeStep;
    double perKick, mostPerBeat, strength;
  };
  const Rule rules[] = {{"the themes' time step", kTheme.timeStep, 1, 1.1, 0.8},
                        {"the rule's own time step", 0.005f, 2, 2.5, 0.7}};
  for (const auto& p : {plan("four-124", 124, "four", -14), plan("backbeat-100", 100, "backbeat", -12),
                        plan("four-150-quiet", 150, "four", -22)}) {
    const songgen::Song song = songgen::render(p, 44100);
    Ref<AudioClip> clip = writeAndLoad(song, p.name);
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->loudnessLufs());
    EXPECT_NEAR(*clip->loudnessLufs(), p.lufs, 0.5) << "measured as it loaded";
    for (const Rule& rule : rules) {
      SCOPED_TRACE(p.name + ", " + rule.what);
      app::BeatSettings settings = kTheme;
      settings.timeStep = rule.timeStep;
      const app::SongTrace trace = app::traceSong(clip, settings);
      const double strength = app::vectorStrength(trace.beats, song.beats);
      const auto beats = static_cast<double>(song.beats.size());
      const double perBeat = static_cast<double>(trace.beats.size()) / beats;
      const double kicksPerBeat = static_cast<double>(song.kicks.size()) / beats;
      std::printf("  %-16s %-26s %zu beats fired for %zu true beats and %zu kicks, vector strength %.2f, tempo %.1f\n",
                  p.name.c_str(), rule.what, trace.beats.size(), song.beats.size(), song.kicks.size(), strength,
                  app::tempoOfEvents(trace.beats));
      EXPECT_GE(strength, rule.strength);
      EXPECT_GE(perBeat, rule.perKick * kicksPerBeat - 0.25) << "every kick is seen";
      EXPECT_LE(perBeat, rule.mostPerBeat);
      const double tempo = app::tempoOfEvents(trace.beats);
      const double ratio = tempo / p.bpm;
      EXPECT_TRUE(std::abs(ratio - 1) < 0.04 || std::abs(ratio - 0.5) < 0.02 || std::abs(ratio - 2) < 0.08) << tempo;
      // The offline rule the benchmark applies to its other analyses fires in the same frames.
      std::vector<double> offline;
      for (size_t i : app::crossings(trace.values, settings.Beats, settings.timeStep, trace.step))
        offline.push_back(trace.times[i]);
      EXPECT_EQ(offline, trace.beats);
    }
  }
}

// One song at -20 LUFS and the same song 12 dB louder (-8 LUFS, kept in float samples so
// that nothing clips): with the loudness normalised the same theme fires the same beats, each
// within a frame; read raw, the quiet version does not reach the threshold the loud one crosses.
TEST(SongGrid, QuietAndLoudVersionsGiveTheSameBeats) {
  const songgen::Song quietSong = songgen::render(plan("quiet", 118, "four", -20), 44100);
  songgen::Song loudSong = quietSong;
  const float louder = std::pow(10.0f, 12.0f / 20.0f);
  for (float& v : loudSong.stereo) v *= louder;
  Ref<AudioClip> quiet = writeAndLoad(quietSong, "quiet"), loud = writeAndLoad(loudSong, "loud", true);
  ASSERT_TRUE(quiet && loud);
  ASSERT_TRUE(quiet->loudnessLufs() && loud->loudnessLufs());
  EXPECT_NEAR(*quiet->loudnessLufs(), -20, 0.3);
  EXPECT_NEAR(*loud->loudnessLufs(), -8, 0.3);
  const app::SongTrace q = app::traceSong(quiet, kTheme), l = app::traceSong(loud, kTheme);
  ASSERT_GE(q.beats.size(), quietSong.beats.size());
  EXPECT_EQ(q.beats.size(), l.beats.size());
  const double frame = 1.0 / 60 + 1e-6;
  int apart = 0;
  for (double t : q.beats) {
    const auto near = std::min_element(l.beats.begin(), l.beats.end(),
                                       [t](double a, double b) { return std::abs(a - t) < std::abs(b - t); });
    if (near == l.beats.end() || std::abs(*near - t) > frame) ++apart;
  }
  EXPECT_EQ(apart, 0) << "beats of the quiet version without a beat of the loud one within a frame";

  app::BeatSettings raw = kTheme;
  raw.normalizeLoudness = false;
  const app::SongTrace rq = app::traceSong(quiet, raw), rl = app::traceSong(loud, raw);
  std::printf("  normalised: %zu and %zu beats; raw: %zu and %zu\n", q.beats.size(), l.beats.size(), rq.beats.size(),
              rl.beats.size());
  EXPECT_LT(rq.beats.size(), q.beats.size() / 2) << "without normalising, the quiet version misses most kicks";
}

}  // namespace
}  // namespace vantrel
