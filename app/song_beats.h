// A song's beat signal as a theme sees it: the song played through the module's own spectrum
// sampler and beat rule in fixed-step frames, the value they publish every frame and the beats
// they fire, and the figures that tell how well those beats follow the music.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace vantrel::app {

/// What a theme sets: the sampler's gain and loudness switch, a synchronizer's threshold and
/// time step.
struct BeatSettings {
  float speed = 1;
  bool normalizeLoudness = true;
  float Beats = 10;
  double framesPerSecond = 60;
  float timeStep = 0.005f;  // the synchronizer's: seconds after a beat before the next may fire
};

struct SongTrace {
  double step = 1.0 / 60;      // frame time in seconds
  std::vector<double> times;   // song time of each frame's reading (the end of the analysed window)
  std::vector<float> values;   // the published value in each frame
  std::vector<double> beats;   // song times of the frames in which the beat rule fired
  std::optional<double> lufs;  // the clip's measured loudness
};

/// Reads a song file as the music player does (decoded and measured on a load worker). Null
/// with `error` set when it cannot be read.
Ref<AudioClip> loadSong(const std::string& path, std::string& error);

/// Plays `clip` once from its start in the preview scene's set-up (a published music player, a
/// Spectrolizer with `speed` and `normalizeLoudness`, a synchronizer with `Beats` and `timeStep`) in
/// fixed-step frames, and records every frame. Creates its own player: call it where no other
/// player runs.
SongTrace traceSong(const Ref<AudioClip>& clip, const BeatSettings& settings);

/// The tempo (beats a minute, `minBpm` to `maxBpm`) at which the events line up best: the
/// period with the highest vector strength. 0 with fewer than two events.
double tempoOfEvents(const std::vector<double>& events, double minBpm = 60, double maxBpm = 200);

/// Vector strength of `events` against the beat grid `beats` (sorted times): each event's phase
/// within the beat it falls in, 0 at the beat, 1 turn at the next; the length of the mean of
/// those phases as unit vectors. 1: every event at the same phase; about 1/sqrt(n) for events
/// unrelated to the beat. Events outside the grid are left out; 0 when none is inside.
double vectorStrength(const std::vector<double>& events, const std::vector<double>& beats);

/// The value below which `fraction` (0 .. 1) of `values` lie (nearest rank); 0 when empty.
float percentile(std::vector<float> values, double fraction);

/// The threshold `vantrel beats` suggests for a song's values: the 90th percentile, or 0.8 times
/// the 99th when that is lower (docs/authoring.md).
float suggestThreshold(const std::vector<float>& values);

/// Beats the threshold rule fires on `values` (one per frame, `step` seconds apart) at
/// `threshold`: each frame whose value crosses it, up or down, more than `timeStep` seconds
/// after the previous beat (the frame indices). As the rule, no beat fires in the first frame.
std::vector<size_t> crossings(const std::vector<float>& values, float threshold, float timeStep = 0.005f,
                              double step = 1.0 / 60);

}  // namespace vantrel::app
