// [Audio][ClipStream][LoadJob] songs decoded as they play: the same samples as a whole decode
// under a fixed step (through loops, restarts and seeks), the length, and loads that fail.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

#include "engine/audio/audio_clip_request.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/load_request.h"
#include "engine/audio/loudness.h"
#include "engine/core/log.h"
#include "tests/engine/audio/audio_fixtures.h"

namespace vantrel::audio {
namespace {

namespace fs = std::filesystem;

const fs::path& tempDir() {
  static const fixtures::ScratchDir dir("vantrel_clip_stream");
  return dir.path();
}

// A sound in which every frame differs from its neighbours: two detuned sines and a slow ramp.
float busy(std::int64_t f, int c, int rate) {
  const double t = static_cast<double>(f) / rate;
  return static_cast<float>(0.3 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) + 0.2 * std::sin(2 * M_PI * 1234.5 * t) +
                            0.3 * std::fmod(t, 1.0));
}

struct SongCase {
  const char* name;
  const char* file;
  const char* encoder;
  int rate;
  bool exactSeek;  // PCM at the output rate: a seek lands on the very sample
};

const SongCase kSongs[] = {
    {"FloatWav48k", "song.wav", "pcm_f32le", 48000, true},
    {"Flac44k", "song.flac", "flac", 44100, false},
    {"AacM4a", "song.m4a", "aac", 48000, false},
};

void PrintTo(const SongCase& c, std::ostream* os) { *os << c.name; }

std::string writeSong(const SongCase& sc, double seconds) {
  const fs::path file = tempDir() / (std::to_string(seconds) + sc.file);
  if (fs::exists(file)) return file.string();
  fixtures::SoundFixture sound;
  sound.encoder = sc.encoder;
  sound.sampleRate = sc.rate;
  sound.seconds = seconds;
  sound.signal = busy;
  EXPECT_EQ(fixtures::writeFixture(file, sound), "");
  return file.string();
}

ClipDataPtr streamedClip(const std::string& path) {
  LoadOptions o;
  o.wholeClipSeconds = 0;
  DecodeResult r = loadAudioClip(path, 48000, o);
  EXPECT_TRUE(r.clip) << r.error;
  if (r.clip) {
    EXPECT_TRUE(r.clip->streamed);
  }
  return r.clip;
}

// Everything a voice plays, block after block, rendered as a fixed-step frame loop renders it.
struct Recording {
  explicit Recording(AudioSystem& s) : system(s) {
    id = s.addOutputTap(
        [this](std::span<const float> b, int, int) { samples.insert(samples.end(), b.begin(), b.end()); });
  }
  ~Recording() { system.removeOutputTap(id); }
  void frames(int n, int block = 800) {
    for (int done = 0; done < n; done += block) system.renderFrames(std::min(block, n - done));
  }
  AudioSystem& system;
  std::vector<float> samples;
  int id = 0;
};

// What `clip` sounds like through one voice: played, looped, restarted mid-way, and seeked.
std::vector<float> perform(ClipDataPtr clip, int outRate, std::int64_t seekTo) {
  AudioSystem system(outRate);
  Voice voice(system);
  Recording rec(system);
  voice.setClip(std::move(clip));
  voice.setLoop(true);
  voice.play();
  rec.frames(outRate * 5 / 2);  // past the end of a 2 s song, around the loop
  voice.play();                 // playing: starts over
  rec.frames(outRate / 2);
  voice.setTimeSamples(seekTo);
  rec.frames(outRate / 2);
  voice.stop();
  voice.play();
  rec.frames(outRate / 4);
  return rec.samples;
}

class StreamedSong : public testing::TestWithParam<SongCase> {};

TEST_P(StreamedSong, PlaysExactlyTheSamplesOfTheWholeDecodeUnderAFixedStep) {
  const SongCase& sc = GetParam();
  if (!fixtures::hasEncoder(sc.encoder)) GTEST_SKIP() << "FFmpeg here has no " << sc.encoder << " encoder";
  const std::string path = writeSong(sc, 2.0);
  DecodeResult whole = decodeAudioFile(path, 48000);
  ASSERT_TRUE(whole.clip) << whole.error;
  ClipDataPtr streamed = streamedClip(path);
  ASSERT_TRUE(streamed);
  // The container's length stands in until a decode reaches the real end, which then counts.
  EXPECT_NEAR(static_cast<double>(streamed->frames()), static_cast<double>(whole.clip->frames()), 48000 * 0.05);

  const std::int64_t seekTo = 48000 + 12345;
  for (int outRate : {48000, 44100}) {  // the clip's own rate, and one the voice resamples from
    SCOPED_TRACE(outRate);
    const std::vector<float> a = perform(whole.clip, outRate, seekTo);
    const std::vector<float> b = perform(streamed, outRate, seekTo);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(streamed->frames(), whole.clip->frames());
    // Up to the seek the two are the same sample for sample: play, the loop back to the start,
    // the restart. (At 44.1 kHz the frame around the loop point differs: the whole clip blends
    // the last frame into the first, the stream into silence.)
    const size_t seekAt = static_cast<size_t>(outRate) * 3 * 2;
    size_t differing = 0;
    for (size_t i = 0; i < seekAt; ++i) differing += a[i] != b[i];
    EXPECT_LE(differing, outRate == 48000 ? 0u : 4u);
    // After the seek: the same place in the song, exactly where the file allows it.
    double err = 0, ref = 0;
    const size_t from = seekAt + 2 * 2048;  // a lossy decoder settles within a frame
    for (size_t i = from; i < seekAt + static_cast<size_t>(outRate); ++i) {
      err += (a[i] - b[i]) * (a[i] - b[i]);
      ref += a[i] * a[i];
    }
    if (sc.exactSeek && outRate == 48000) EXPECT_EQ(err, 0.0);
    else EXPECT_LT(std::sqrt(err / ref), 0.05);
    // After stop and play: from the start again, exactly.
    const size_t restart = seekAt + static_cast<size_t>(outRate);
    for (size_t i = restart; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Audio, StreamedSong, testing::ValuesIn(kSongs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamedSong, RealTimeMixingPlaysWhatIsDecodedAndWaitsForTheRestInSilence) {
  // The device's pull never waits for the decoder: a block the decode has not reached yet plays
  // silence and the position waits. Everything that does play is the song, in order, from its
  // start, with nothing skipped.
  const std::string path = writeSong(kSongs[0], 2.0);
  DecodeResult whole = decodeAudioFile(path, 48000);
  ASSERT_TRUE(whole.clip) << whole.error;
  ClipDataPtr clip = streamedClip(path);
  ASSERT_TRUE(clip);
  AudioSystem system(48000);
  Voice voice(system);
  voice.setClip(clip);
  voice.play();  // at once: the decode has hardly begun
  std::vector<float> block(1024 * 2), played;
  for (int pull = 0; pull < 5000 && voice.timeSamples() < 48000; ++pull) {
    system.render(block.data(), 1024);
    for (size_t f = 0; f < 1024; ++f)
      if (block[2 * f] != 0.0f || block[2 * f + 1] != 0.0f)
        played.insert(played.end(), {block[2 * f], block[2 * f + 1]});
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_GE(voice.timeSamples(), 48000);
  ASSERT_GE(played.size(), 48000u * 2);
  const std::vector<float>& song = whole.clip->samples;
  size_t nonZero = 0;  // the song's own frames that are not silent, in order
  for (size_t f = 0; nonZero < played.size() / 2; ++f) {
    ASSERT_LT(f * 2 + 1, song.size());
    if (song[2 * f] == 0.0f && song[2 * f + 1] == 0.0f) continue;
    ASSERT_EQ(played[2 * nonZero], song[2 * f]) << "frame " << f;
    ASSERT_EQ(played[2 * nonZero + 1], song[2 * f + 1]) << "frame " << f;
    ++nonZero;
  }
}

TEST(StreamedSong, StopsAtItsEndWithoutLoopAndReportsTheDecodedLength) {
  const std::string path = writeSong(kSongs[0], 1.0);
  ClipDataPtr clip = streamedClip(path);
  ASSERT_TRUE(clip);
  AudioSystem system(48000);
  Voice voice(system);
  Recording rec(system);
  voice.setClip(clip);
  voice.play();
  rec.frames(48000 * 3 / 2);
  EXPECT_FALSE(voice.isPlaying());
  EXPECT_EQ(voice.timeSamples(), 0);
  EXPECT_EQ(clip->frames(), 48000);
  // What played is the song, then silence.
  for (size_t i = 48000 * 2; i < rec.samples.size(); ++i) ASSERT_EQ(rec.samples[i], 0.0f);
  EXPECT_NE(rec.samples[2 * 47999], 0.0f);
}

TEST(StreamedSong, AFileGoneBeforeItPlaysGivesSilenceAndALogLine) {
  const fs::path file = tempDir() / "gone.wav";
  fs::copy_file(writeSong(kSongs[0], 1.0), file, fs::copy_options::overwrite_existing);
  ClipDataPtr clip = streamedClip(file.string());
  ASSERT_TRUE(clip);
  fs::remove(file);
  LogCapture log;
  AudioSystem system(48000);
  Voice voice(system);
  Recording rec(system);
  voice.setClip(clip);
  voice.play();
  rec.frames(4800);
  EXPECT_FALSE(voice.isPlaying());
  for (float v : rec.samples) ASSERT_EQ(v, 0.0f);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Song stream: cannot read " + file.string() + ": ", 0), 0u) << lines[0];
}

TEST(AudioLoadJob, ShortFilesAreHeldWholeAndLongOnesStream) {
  const std::string path = writeSong(kSongs[0], 2.0);
  for (double limit : {1.0, 1.99, 2.0, 3.0}) {
    SCOPED_TRACE(limit);
    LoadOptions o;
    o.wholeClipSeconds = limit;
    AudioLoadJob job("file://" + path, 48000, o);
    job.wait();
    ASSERT_TRUE(job.result().clip) << job.result().error;
    const bool whole = limit >= 2.0;
    EXPECT_EQ(!job.result().clip->streamed, whole);
    EXPECT_EQ(job.result().clip->samples.size(), whole ? 48000u * 2 * 2 : 0u);
    EXPECT_EQ(job.result().clip->frames(), 96000);
  }
}

TEST(AudioLoadJob, AStreamedSongIsMeasuredByADecodeOnlyPass) {
  // A song too long to hold has no samples to measure: its loudness comes from a pass over the
  // file on the worker, and reads as the whole decode's.
  const std::string path = writeSong(kSongs[0], 2.0);
  DecodeResult whole = decodeAudioFile(path, 48000);
  ASSERT_TRUE(whole.clip) << whole.error;
  const auto expected = measureLoudness(*whole.clip);
  ASSERT_TRUE(expected);
  LoadOptions o;
  o.wholeClipSeconds = 0;
  AudioLoadJob job("file://" + path, 48000, o);
  job.wait();
  ASSERT_TRUE(job.result().clip && job.result().clip->streamed) << job.result().error;
  ASSERT_TRUE(job.loudnessLufs());
  EXPECT_NEAR(*job.loudnessLufs(), *expected, 1e-6);
}

TEST(AudioLoadJob, AFailureOnTheWorkerEndsTheLoadWithItsReason) {
  // Whatever the worker meets (memory running out while the song is read, a pass that fails),
  // the load ends as a failed load, with the reason, and the process goes on.
  const std::string path = writeSong(kSongs[0], 1.0);
  struct Case {
    const char* name;
    LoadPass pass;
    std::string error;
  };
  const Case cases[] = {
      {"OutOfMemory", [](const std::string&, ClipData&, const std::atomic<bool>&) { throw std::bad_alloc(); },
       "out of memory while reading " + path},
      {"Exception",
       [](const std::string&, ClipData&, const std::atomic<bool>&) { throw std::runtime_error("meter broke"); },
       "meter broke"},
      {"Other", [](const std::string&, ClipData&, const std::atomic<bool>&) { throw 7; },
       "reading " + path + " failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (double limit : {45.0, 0.0}) {
      LoadOptions o;
      o.wholeClipSeconds = limit;
      o.pass = c.pass;
      AudioLoadJob job("file://" + path, 48000, o);
      job.wait();
      ASSERT_TRUE(job.done());
      EXPECT_FALSE(job.result().clip);
      EXPECT_EQ(job.result().error, c.error);
    }
  }
}

TEST(AudioLoadJob, APassSeesEveryDecodedBlockOfTheSong) {
  // The load worker's decode-only pass: the song again, block by block, before the load is done.
  const std::string path = writeSong(kSongs[0], 2.0);
  for (double limit : {45.0, 0.0}) {
    SCOPED_TRACE(limit);
    std::int64_t frames = 0;
    double sum = 0;
    LoadOptions o;
    o.wholeClipSeconds = limit;
    o.pass = [&](const std::string& p, ClipData& clip, const std::atomic<bool>& cancel) {
      const std::string error = decodeAudioBlocks(
          p, clip.frequency,
          [&](std::span<const float> b, int ch, int) {
            frames += static_cast<std::int64_t>(b.size()) / ch;
            for (float v : b) sum += v;
            return true;
          },
          &cancel);
      if (!error.empty()) throw std::runtime_error(error);
    };
    AudioLoadJob job("file://" + path, 48000, o);
    job.wait();
    ASSERT_TRUE(job.result().clip) << job.result().error;
    EXPECT_EQ(frames, 96000);
    DecodeResult whole = decodeAudioFile(path, 48000);
    double expected = 0;
    for (float v : whole.clip->samples) expected += v;
    EXPECT_EQ(sum, expected);
  }
}

}  // namespace
}  // namespace vantrel::audio
