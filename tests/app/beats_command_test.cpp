// `vantrel beats` as a theme author runs it: the built program on a song with a kick every half
// second, and on files it cannot read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "engine/audio/audio_fixtures.h"

namespace vantrel::test {
namespace {

struct CommandRun {
  int code = -1;
  std::string out;
};

CommandRun vantrel(const std::string& args) {
  CommandRun r;
  FILE* p = popen((VANTREL_BINARY_DIR "/bin/vantrel beats " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(BeatsCommand, PrintsTheValueEveryFrameAndSuggestsAThreshold) {
  static audio::fixtures::ScratchDir dir("vantrel_beats_command");
  const std::string song = (dir.path() / "kicks.flac").string();
  audio::fixtures::SoundFixture sound;
  sound.encoder = "flac";
  sound.seconds = 4;
  // A 60 Hz thump of 0.1 s every 0.5 s.
  sound.signal = [](std::int64_t frame, int, int rate) {
    const double t = static_cast<double>(frame) / rate;
    return std::fmod(t, 0.5) < 0.1 ? 0.5f * static_cast<float>(std::sin(2 * 3.14159265358979 * 60 * t)) : 0.0f;
  };
  ASSERT_EQ(audio::fixtures::writeFixture(song, sound), "");

  const CommandRun all = vantrel("'" + song + "' --speed 50");
  ASSERT_EQ(all.code, 0) << all.out;
  std::istringstream lines(all.out);
  int values = 0;
  double suggested = -1;
  for (std::string line; std::getline(lines, line);) {
    double t = 0, v = 0;
    if (line[0] != '#' && std::sscanf(line.c_str(), "%lf %lf", &t, &v) == 2) ++values;
    std::sscanf(line.c_str(), "# suggested Beats: %lf", &suggested);
  }
  EXPECT_NEAR(values, 4 * 60, 3) << "one line a frame";
  EXPECT_GT(suggested, 0) << all.out;
  EXPECT_LT(suggested, 15) << "below the thumps' flat peak, so that it fires: " << all.out;
  EXPECT_NE(all.out.find("LUFS"), std::string::npos) << "the song's loudness";

  // At a threshold between silence and a thump: a rise and a fall on each of the eight thumps,
  // lining up at 120 beats a minute.
  const CommandRun counted = vantrel("'" + song + "' --speed 50 --beats 5 --summary");
  ASSERT_EQ(counted.code, 0) << counted.out;
  EXPECT_NE(counted.out.find("at Beats 5.00: 16 beats"), std::string::npos) << counted.out;
  const size_t at = counted.out.find("line up best at ");
  ASSERT_NE(at, std::string::npos) << counted.out;
  EXPECT_NEAR(std::stod(counted.out.substr(at + 16)), 120, 120 * 0.04) << counted.out;
  EXPECT_EQ(counted.out.find("\n0."), std::string::npos) << "--summary prints no values";
  // With the next beat held off for longer than a thump lasts, each thump fires on its rise alone;
  // the first, which starts with the song, comes before the rule's clock has run 0.2 s at all.
  const CommandRun held = vantrel("'" + song + "' --speed 50 --beats 5 --time-step 0.2 --summary");
  ASSERT_EQ(held.code, 0) << held.out;
  EXPECT_NE(held.out.find("at Beats 5.00: 7 beats"), std::string::npos) << held.out;

  for (const std::string& bad : {(dir.path() / "missing.mp3").string(), dir.path().string()}) {
    const CommandRun r = vantrel("'" + bad + "'");
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_NE(r.out.find("beats: " + bad + ": "), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace vantrel::test
