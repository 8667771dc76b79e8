// Songs with known beat times, for measuring how well beat effects follow music: drum patterns
// (kick, snare, hats), a bass line, chords, noise bursts, swing and syncopation, a tempo change,
// a fade-in or a quiet intro, mastered to a chosen loudness. The same plan always gives the same
// samples.
#pragma once

#include <string>
#include <vector>

namespace vantrel::songgen {

struct SongPlan {
  std::string name;
  double bpm = 120;     // tempo of the first part
  double bpmAfter = 0;  // tempo from beat `changeAtBeat` on; 0: no change
  int changeAtBeat = 0;
  int beats = 64;    // length in beats
  double swing = 0;  // delay of the off-beat eighths, as a fraction of an eighth (0.33: triplet feel)
  // Kick pattern: "four" (every beat), "backbeat" (beats 1 and 3), "syncopated" (1 and 3, the
  // "and" of 2 in every other bar, an anticipation of the next bar's 1), "halftime" (beat 1 only).
  std::string kicks = "four";
  double kickDecay = 9;  // per second: 6 is a long boom, 16 a short click
  bool sixteenthHats = false;
  bool bass = true;          // a bass line on the kick's notes and some off-beat eighths
  bool pads = true;          // sustained chords
  bool noiseBursts = false;  // crashes and risers now and then
  double lufs = -14;         // integrated loudness of the master
  double fadeInSeconds = 0;
  double quietIntroSeconds = 0;  // chords alone, drums and bass coming in after
  unsigned seed = 1;
};

struct Song {
  int rate = 48000;
  std::vector<float> stereo;  // interleaved
  std::vector<double> beats;  // the true beat times in seconds, one per beat of the plan
  std::vector<double> kicks;  // the onsets of the kick drum in seconds, in order
  double lufs = 0;            // measured after mastering
  double seconds() const { return rate > 0 ? static_cast<double>(stereo.size() / 2) / rate : 0; }
};

// Renders a plan at `rate` Hz, mastered to its loudness through a peak limiter.
Song render(const SongPlan& plan, int rate);

// The tempo test set: 80 to 170 BPM, straight and swung, syncopated, quiet and loud masters
// (-24 to -8 LUFS), a fade-in, a quiet intro and a tempo change.
std::vector<SongPlan> tempoSet();

}  // namespace vantrel::songgen
