// `vantrel beats SONG [--speed S] [--time-step T]`: the value a theme's synchronizers would compare with their
// `Beats` threshold, frame by frame, for one song, and a threshold to start from
// (docs/authoring.md, docs/beats.md).
#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/song_beats.h"
#include "module/beatsync/beat_detector.h"

namespace vantrel::app {
namespace {

struct BeatsOptions {
  std::string song;
  float speed = 100;
  bool raw = false;
  // Negative means that no threshold was given, and the suggested one is used; 0 is a threshold
  // like any other.
  float beats = -1;
  float timeStep = 0.005f;
  double fps = 60;
  // Must stay at least 1, as the option's range ensures: it is the step of the printing loop,
  // which would not advance with 0.
  int every = 1;
  bool summary = false;
};

// Traces the song once to get its values and, unless the user gave a threshold, a second time to
// count beats at the suggested one. Every line except the frame samples starts with "#", so a
// plotting tool that skips such lines can read the rest as two columns.
int beats(const BeatsOptions& o) {
  std::string error;
  Ref<AudioClip> clip = loadSong(o.song, error);
  if (!clip) {
    std::fprintf(stderr, "beats: %s: %s\n", o.song.c_str(), error.c_str());
    return 1;
  }
  BeatSettings settings;
  settings.speed = o.speed;
  settings.normalizeLoudness = !o.raw;
  settings.Beats = o.beats;
  settings.timeStep = o.timeStep;
  settings.framesPerSecond = o.fps;
  const SongTrace first = traceSong(clip, settings);
  const float suggested = suggestThreshold(first.values);
  const float threshold = o.beats >= 0 ? o.beats : suggested;
  settings.Beats = threshold;
  // The first trace ran with a negative threshold when none was given, so its beats do not belong
  // to the suggested one. With `--beats` it already used the right threshold and is reused.
  const SongTrace trace = o.beats >= 0 ? first : traceSong(clip, settings);

  std::printf("# %s: %.1f s, ", o.song.c_str(), clip->length());
  // The loudness is optional and must be tested before it is read. The pieces up to the speed all
  // belong to one output line.
  if (trace.lufs) std::printf("%.1f LUFS", *trace.lufs);
  else std::printf("loudness unknown (silent)");
  if (settings.normalizeLoudness)
    std::printf(", read as at %.0f LUFS (x%.3f)", Spectrolizer::kReferenceLufs, Spectrolizer::loudnessGain(trace.lufs));
  std::printf("; speed %g, %g frames a second\n", o.speed, o.fps);
  if (!o.summary) {
    std::printf("# time_s value\n");
    // Thins out only the printed lines: with 4 at 60 frames a second they are about 0.067 s apart,
    // while the percentiles below still use every frame.
    for (size_t i = 0; i < trace.values.size(); i += static_cast<size_t>(o.every))
      std::printf("%.3f %.3f\n", trace.times[i], trace.values[i]);
  }
  std::printf("# value percentiles: 50%% %.2f, 75%% %.2f, 90%% %.2f, 95%% %.2f, 99%% %.2f, max %.2f\n",
              percentile(trace.values, 0.5), percentile(trace.values, 0.75), percentile(trace.values, 0.9),
              percentile(trace.values, 0.95), percentile(trace.values, 0.99), percentile(trace.values, 1.0));
  // Printed even when `--beats` is given, so the user's threshold can be compared with it.
  std::printf("# suggested Beats: %.2f (the 90th percentile of the song's values, at most 0.8 times the 99th)\n",
              suggested);
  // The length covered by the trace, taken from its frames: 10800 values with a step of 1/60 s
  // make 180 s, and 90 beats in them are 0.5 a second. An empty trace gives 0, which the next
  // statement keeps out of the division.
  const double seconds = trace.values.size() * trace.step;
  std::printf("# at Beats %.2f: %zu beats, %.2f a second; they line up best at %.1f beats a minute (timeStep %g s)\n",
              threshold, trace.beats.size(), seconds > 0 ? static_cast<double>(trace.beats.size()) / seconds : 0.0,
              tempoOfEvents(trace.beats), o.timeStep);
  return 0;
}

}  // namespace

Command addBeatsCommand(CLI::App& app) {
  auto* sub = app.add_subcommand("beats",
                                 "Print a song's beat value frame by frame, as themes see it, and suggest a threshold");
  // The options are filled when the command line is parsed, after this function has returned. The
  // callback's copy of the pointer keeps them alive until then.
  auto o = std::make_shared<BeatsOptions>();
  sub->add_option("SONG", o->song, "The song file (any format the music player reads)")->required();
  sub->add_option("--speed", o->speed, "The sampler's gain (Spectrolizer or AddInSpectrolizer `speed`)")
      ->capture_default_str();
  sub->add_flag("--raw", o->raw, "Leave the song's loudness as it is (normalizeLoudness off)");
  sub->add_option("--beats", o->beats, "Count the beats at this threshold instead of the suggested one");
  sub->add_option("--time-step", o->timeStep,
                  "Count only beats more than this many seconds after the previous one (the synchronizers' "
                  "`timeStep`)")
      ->check(CLI::Range(0.0, 10.0))
      ->capture_default_str();
  sub->add_option("--fps", o->fps, "Frames a second")->check(CLI::Range(10.0, 240.0))->capture_default_str();
  sub->add_option("--every", o->every, "Print every N-th frame")->check(CLI::Range(1, 1000000))->capture_default_str();
  sub->add_flag("--summary", o->summary, "Print only the summary lines");
  return {sub, [o] { return beats(*o); }};
}

}  // namespace vantrel::app
