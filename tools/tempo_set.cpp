// Writes the tempo test set: each song as NAME.m4a (AAC, 44.1 kHz) beside NAME.beats (its true
// beat times in seconds, one a line).
//
//   tempo_set DIR [NAME...]
//
// The same build always writes the same songs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/audio/audio_file_writer.h"
#include "tools/song_generator.h"

extern "C" {
#include <libavutil/log.h>
}

// Songs are handled one at a time: a plan is rendered in memory, encoded, and its beat list
// written only once the encoding has succeeded. A failed encoding is counted and the loop goes on,
// so one bad song costs only itself but still turns the exit status to 1.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tempo_set DIR [NAME...]\n");
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  // With DIR alone both iterators meet, and the empty list selects the whole set.
  const std::vector<std::string> only(argv + 2, argv + argc);
  int failed = 0;
  for (const auto& plan : vantrel::songgen::tempoSet()) {
    if (!only.empty() && std::find(only.begin(), only.end(), plan.name) == only.end()) continue;
    const auto song = vantrel::songgen::render(plan, 44100);
    vantrel::audio::AudioFileSettings settings;
    settings.encoder = "aac";
    settings.format = "ipod";
    settings.sampleRate = song.rate;
    settings.bitRate = 160000;
    const std::string file = (dir / (plan.name + ".m4a")).string();
    const std::string error =
        vantrel::audio::writeAudioFile(file, settings, song.seconds(), [&](std::int64_t f, int c, int) {
          // Samples are interleaved in pairs, so frame 3, channel 1 reads index 7; a request past
          // the end gets silence.
          const size_t at = static_cast<size_t>(f) * 2 + static_cast<size_t>(c);
          return at < song.stereo.size() ? song.stereo[at] : 0.0f;
        });
    if (!error.empty()) {
      std::fprintf(stderr, "tempo_set: %s: %s\n", file.c_str(), error.c_str());
      ++failed;
      continue;
    }
    std::ofstream beats(dir / (plan.name + ".beats"));
    // Default stream formatting keeps six significant digits, so times from 10 s on are rounded to
    // 0.1 ms.
    for (double t : song.beats) beats << t << "\n";
    std::printf("%s  %.1f s  %.1f LUFS\n", file.c_str(), song.seconds(), song.lufs);
  }
  return failed ? 1 : 0;
}
