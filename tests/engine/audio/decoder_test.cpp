// [Audio][Decoder][LoadJob] decoding files made with FFmpeg's encoders, and bad input.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "engine/audio/decoder.h"
#include "engine/audio/load_request.h"
#include "tests/engine/audio/audio_fixtures.h"

namespace vantrel::audio {
namespace {

namespace fs = std::filesystem;

const fs::path& tempDir() {
  static const fixtures::ScratchDir dir("vantrel_audio_decoder");
  return dir.path();
}

// RMS of channel `c` over [from, to) seconds.
double rms(const ClipData& clip, int c, double from, double to) {
  const auto a = static_cast<std::int64_t>(from * clip.frequency);
  const auto b = std::min<std::int64_t>(static_cast<std::int64_t>(to * clip.frequency), clip.frames());
  double sum = 0;
  for (auto f = a; f < b; ++f) sum += double(clip.samples[f * clip.channels + c]) * clip.samples[f * clip.channels + c];
  return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
}

// Upward zero crossings of channel 0 per second over [from, to): the frequency of a sine.
double crossingsPerSecond(const ClipData& clip, double from, double to) {
  const auto a = static_cast<std::int64_t>(from * clip.frequency);
  const auto b = std::min<std::int64_t>(static_cast<std::int64_t>(to * clip.frequency), clip.frames());
  int n = 0;
  for (auto f = a + 1; f < b; ++f) {
    if (clip.samples[(f - 1) * clip.channels] < 0 && clip.samples[f * clip.channels] >= 0) ++n;
  }
  return n / (double(b - a) / clip.frequency);
}

struct FormatCase {
  const char* name;
  const char* file;
  const char* encoder;
  double lengthTolerance;  // seconds: encoder delay and padding of lossy codecs
};

const FormatCase kFormats[] = {
    {"WAV", "tone.wav", "pcm_s16le", 0.002},
    {"FLAC", "tone.flac", "flac", 0.002},
    {"MP3", "tone.mp3", "libmp3lame", 0.08},
    {"AAC_M4A", "tone.m4a", "aac", 0.08},
    {"OggVorbis", "tone.ogg", "libvorbis", 0.08},
    {"Opus", "tone.opus", "libopus", 0.08},
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class DecodeFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(DecodeFormat, SineComesBackAsFloatStereoAtTheOutputRate) {
  const FormatCase& fc = GetParam();
  if (!fixtures::hasEncoder(fc.encoder)) GTEST_SKIP() << "FFmpeg here has no " << fc.encoder << " encoder";
  const fs::path file = tempDir() / fc.file;
  fixtures::SoundFixture sound;
  sound.encoder = fc.encoder;
  sound.seconds = 1.0;
  sound.signal = fixtures::sine(440.0, 0.5);
  ASSERT_EQ(fixtures::writeFixture(file, sound), "");

  for (int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    DecodeResult r = decodeAudioFile(file.string(), rate);
    ASSERT_TRUE(r.clip) << r.error;
    EXPECT_EQ(r.error, "");
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.clip->channels, 2);
    EXPECT_EQ(r.clip->frequency, rate);
    EXPECT_NEAR(r.clip->seconds(), 1.0, fc.lengthTolerance);
    EXPECT_NEAR(rms(*r.clip, 0, 0.2, 0.8), 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(rms(*r.clip, 1, 0.2, 0.8), 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(crossingsPerSecond(*r.clip, 0.2, 0.8), 440.0, 440.0 * 0.02);
  }
}

INSTANTIATE_TEST_SUITE_P(Audio, DecodeFormat, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioDecoder, MonoFileBecomesStereo) {
  const fs::path file = tempDir() / "mono.wav";
  fixtures::SoundFixture sound;
  sound.channels = 1;
  sound.seconds = 0.5;
  sound.signal = [](std::int64_t, int, int) { return 0.25f; };
  ASSERT_EQ(fixtures::writeFixture(file, sound), "");
  DecodeResult r = decodeAudioFile(file.string(), 44100);
  ASSERT_TRUE(r.clip) << r.error;
  EXPECT_EQ(r.clip->channels, 2);
  const auto mid = r.clip->frames() / 2;
  // The mono down/up-mix of swresample keeps a centred mono signal at the same level per side
  // within its mixing convention; both sides carry the same signal.
  EXPECT_GT(r.clip->samples[mid * 2], 0.1f);
  EXPECT_FLOAT_EQ(r.clip->samples[mid * 2], r.clip->samples[mid * 2 + 1]);
}

// A WAV header over MP3 frames whose channel count changes part-way: 0.504 s of stereo frames
// then 0.504 s of mono ones (and the reverse), 8 kHz, a 440 Hz tone at 1/8. The resampler set up for the first frames used to
// be handed the other kind too and read a plane the mono frames do not have (a crash).
TEST(AudioDecoder, FramesWhoseLayoutChangesResetTheResampler) {
  const fs::path data = fs::path(VANTREL_TEST_DATA) / "audio";
  for (const char* name : {"stereo-then-mono-mp3.wav", "mono-then-stereo-mp3.wav"}) {
    SCOPED_TRACE(name);
    DecodeResult r = decodeAudioFile((data / name).string(), 48000);
    ASSERT_TRUE(r.clip) << r.error;
    EXPECT_NEAR(r.clip->seconds(), 1.008, 0.01);
    // Both halves are the same tone, on both sides, whatever their frames' layout.
    for (const auto& [from, to] : {std::pair{0.1, 0.4}, std::pair{0.6, 0.9}}) {
      SCOPED_TRACE(from);
      // 8 kbit/s per channel keeps about two thirds of the tone's level.
      EXPECT_NEAR(rms(*r.clip, 0, from, to), 0.055, 0.015);
      EXPECT_NEAR(rms(*r.clip, 1, from, to), 0.055, 0.015);
      EXPECT_NEAR(crossingsPerSecond(*r.clip, from, to), 440.0, 440.0 * 0.1);
    }
  }
}

TEST(AudioDecoder, BadInputFailsWithAnErrorAndNoClip) {
  const fs::path text = tempDir() / "not audio.mp3";
  {
    std::ofstream out(text);
    for (int i = 0; i < 200; ++i) out << "This is a text file pretending to be an MP3, line " << i << "\n";
  }
  const fs::path empty = tempDir() / "empty.mp3";
  std::ofstream(empty).close();
  const fs::path dir = tempDir() / "a directory.wav";
  fs::create_directories(dir);

  const std::string cases[] = {(tempDir() / "missing.mp3").string(), text.string(), empty.string(), dir.string(), ""};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    DecodeResult r = decodeAudioFile(path, 48000);
    EXPECT_FALSE(r.clip);
    EXPECT_NE(r.error, "");
  }
}

TEST(AudioDecoder, AbsurdSampleRateIsRefusedBeforeResampling) {
  // A 16-bit mono WAV whose header claims 553 MHz: resampling it would allocate gigabytes.
  std::string wav = "RIFF";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i)); };
  auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) wav += static_cast<char>(v >> (8 * i)); };
  u32(36 + 64);
  wav += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(0x21001f40), u32(0x21001f40 * 2), u16(2), u16(16);
  wav += "data";
  u32(64);
  wav += std::string(64, '\x11');
  const fs::path file = tempDir() / "absurd rate.wav";
  std::ofstream(file, std::ios::binary) << wav;
  DecodeResult r = decodeAudioFile(file.string(), 44100);
  EXPECT_FALSE(r.clip);
  EXPECT_NE(r.error.find("sample rate"), std::string::npos) << r.error;
}

TEST(AudioDecoder, MetadataSizeFieldsDoNotMakeTheDecoderAllocateGigabytes) {
  // A tenth of a second of 8 kHz mono PCM, then an INFO list whose software tag claims 1.5 GB.
  // FFmpeg's WAV reader reads the list after the samples and would allocate and zero the whole
  // claimed size before finding the file ends; the decode keeps the samples all the same.
  std::string wav = "RIFF";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i)); };
  auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) wav += static_cast<char>(v >> (8 * i)); };
  const uint32_t claimed = 0x60000000;
  u32(0x7fffffff);
  wav += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
  wav += "data";
  u32(1600);
  for (int i = 0; i < 800; ++i) u16(static_cast<uint16_t>(i % 40 < 20 ? 8000 : -8000));
  wav += "LIST";
  u32(4 + 8 + claimed);
  wav += "INFOISFT";
  u32(claimed);
  wav += "vantrel";
  const fs::path file = tempDir() / "huge tag.wav";
  std::ofstream(file, std::ios::binary) << wav;

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  DecodeResult r = decodeAudioFile(file.string(), 8000);
  getrusage(RUSAGE_SELF, &after);
  ASSERT_TRUE(r.clip) << r.error;
  EXPECT_NEAR(r.clip->seconds(), 0.1, 0.005);
  const long grownMb = (after.ru_maxrss - before.ru_maxrss) / 1024;  // ru_maxrss is in kilobytes
  EXPECT_LT(grownMb, 512) << "a " << wav.size() << "-byte file took " << grownMb << " MB";
}

TEST(AudioDecoder, TruncatedFileGivesThePartThatDecoded) {
  for (const char* encoder : {"pcm_s16le", "flac", "libmp3lame"}) {
    SCOPED_TRACE(encoder);
    if (!fixtures::hasEncoder(encoder)) continue;
    const std::string ext = std::string(encoder) == "pcm_s16le" ? ".wav" : std::string(encoder) == "flac" ? ".flac" : ".mp3";
    const fs::path whole = tempDir() / ("whole" + ext);
    const fs::path cut = tempDir() / ("cut" + ext);
    fixtures::SoundFixture sound;
    sound.encoder = encoder;
    sound.seconds = 2.0;
    ASSERT_EQ(fixtures::writeFixture(whole, sound), "");
    fs::copy_file(whole, cut, fs::copy_options::overwrite_existing);
    fs::resize_file(cut, fs::file_size(whole) / 2);

    DecodeResult r = decodeAudioFile(cut.string(), 48000);
    ASSERT_TRUE(r.clip) << r.error;
    // Half the bytes hold about half the audio; a parser may drop the frame the cut went through
    // and the ones it could not confirm, so only the PCM case is exact.
    if (ext == ".wav") {
      EXPECT_NEAR(r.clip->seconds(), 1.0, 0.01);
    }
    EXPECT_GT(r.clip->seconds(), 0.6);
    EXPECT_LT(r.clip->seconds(), 1.1);
    EXPECT_NEAR(rms(*r.clip, 0, 0.2, 0.8), 0.5 / std::sqrt(2.0), 0.03);
  }
}

TEST(AudioUrl, FilePathIsEverythingAfterThePrefixUnescaped) {
  std::string path;
  EXPECT_TRUE(filePathOfUrl("file:///sdcard/My Music/a%20b.mp3", path));
  EXPECT_EQ(path, "/sdcard/My Music/a%20b.mp3");
  EXPECT_TRUE(filePathOfUrl("file://", path));
  EXPECT_EQ(path, "");
  EXPECT_FALSE(filePathOfUrl("http://example.com/a.mp3", path));
  EXPECT_FALSE(filePathOfUrl("/plain/path.mp3", path));
}

void waitDone(const AudioLoadJob& job) {
  // The frame loop polls once per frame; so does this, with a bound so a hang fails the test.
  for (int i = 0; i < 3000 && !job.done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(AudioLoadJob, DecodesOnAWorkerAndIsPolled) {
  const fs::path file = tempDir() / "song with spaces & 'quotes'.flac";
  fixtures::SoundFixture sound;
  sound.encoder = "flac";
  ASSERT_EQ(fixtures::writeFixture(file, sound), "");
  AudioLoadJob job("file://" + file.string(), 48000);
  // Nothing is readable before done (a short file may be decoded already).
  if (job.result().clip) EXPECT_TRUE(job.done());
  waitDone(job);
  ASSERT_TRUE(job.done());
  ASSERT_TRUE(job.result().clip) << job.result().error;
  EXPECT_NEAR(job.result().clip->seconds(), 1.0, 0.002);
}

TEST(AudioLoadJob, BadUrlsFinishWithAnError) {
  const std::string urls[] = {"file://", "file://" + (tempDir() / "nope.mp3").string(), "http://localhost/a.mp3",
                              (tempDir() / "tone.wav").string()};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    AudioLoadJob job(url, 48000);
    waitDone(job);
    ASSERT_TRUE(job.done());
    EXPECT_FALSE(job.result().clip);
    EXPECT_NE(job.result().error, "");
  }
}

TEST(AudioLoadJob, DestroyingARunningJobCancelsIt) {
  const fs::path file = tempDir() / "long.wav";
  fixtures::SoundFixture sound;
  sound.seconds = 20.0;
  ASSERT_EQ(fixtures::writeFixture(file, sound), "");
  for (int i = 0; i < 5; ++i) {
    AudioLoadJob job("file://" + file.string(), 48000);
  }  // each destructor cancels and joins; nothing to check beyond not hanging or crashing
}

}  // namespace
}  // namespace vantrel::audio
