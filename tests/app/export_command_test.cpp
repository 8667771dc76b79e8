// `vantrel export` and `vantrel preview` as a user runs them: the built program, real JPEG photos
// and a song, checked on the files they write.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/wait.h>

#include "engine/record/h264_encoder.h"
#include "engine/render/png_io.h"
#include "module/content/content_fixture.h"
#include "script_runner.h"
#include "tests/engine/record/recorder_probe.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
// VANTREL_BINARY_DIR is a macro holding a string literal, so the compiler joins it to the path
// that follows; building these files without it defined fails.
const std::string kVantrel = VANTREL_BINARY_DIR "/bin/vantrel";
const std::string kPackages = VANTREL_BINARY_DIR "/test-packages/";
// One frame at 30 frames a second, about 0.0333 s. Most duration checks allow this much, since a
// video's length comes in whole frames.
constexpr double kFrame = 1.0 / 30.0;

// The code starts at -1, so a command that could not start does not look like a success.
// runCommand leaves err empty; vantrel() fills it afterwards from a file.
struct Result {
  int code = -1;
  std::string out, err;
};

// Makes one shell word of any text. Single quotes keep spaces, '?' and '$' literal; a single quote
// inside has to close the word, add an escaped quote and open it again, so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Reads the file as raw bytes, so binary content comes back unchanged. A file that cannot be
// opened gives an empty string rather than an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a shell command, collecting its standard output and its exit code (-1 when it did not
// exit normally or could not start).
Result runCommand(const std::string& command) {
  Result r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  // Reads until end of output before pclose is called. Closing the pipe earlier could cut off a
  // command that still has something to write.
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
  const int status = pclose(p);
  // pclose returns a wait status, not the exit code itself: an exit with 2 has to be unpacked by
  // WEXITSTATUS, which means something only after WIFEXITED has said yes.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Runs the program with `args` (already quoted where needed), standard output and error apart.
Result vantrel(const std::string& args, const std::string& prefix = "") {
  // The same file serves each run. The shell empties it when it sets up the redirection, so err
  // holds this run's messages alone, provided two runs do not overlap in one scratch directory.
  const fs::path err = scratch() / "command.err";
  // The prefix goes in unquoted ahead of the program, to set environment variables or wrap it in
  // another command, so it must bring its own trailing space and quoting.
  const std::string command = prefix + quote(kVantrel) + " " + args + " 2>" + quote(err.string());
  Result r = runCommand(command);
  r.err = slurp(err);
  return r;
}

// Quoted twice because script takes the command as a single argument and hands it to a shell of
// its own, which splits it again. -e passes on the program's exit code, -q drops script's own
// messages and /dev/null takes the typescript. Both output streams reach the one terminal, so the
// progress bar is found in out and err stays empty.
Result vantrelOnTerminal(const std::string& args) {
  return runCommand("script -qec " + quote(quote(kVantrel) + " " + args) + " /dev/null");
}

// The two fields are not alike: photos is a list already quoted for the command line, while song
// is a bare path that a caller must quote, or use unquoted in a script message.
struct Project {
  std::string photos, song;
};

// Real JPEG photos of three shapes and a song longer than any test theme.
const Project& project() {
  // The files are written on the first call in the process and reused after that. A test that
  // names cli/a.jpg by its path therefore needs some call to project() before its command runs.
  static const Project p = [] {
    Project p;
    p.photos = quote(writeJpeg("cli/a.jpg", 1600, 1200)) + " " + quote(writeJpeg("cli/b.jpg", 800, 1200)) + " " +
               quote(writeJpeg("cli/c.jpg", 640, 480));
    p.song = writeSong("cli/song.wav", 20.0);
    return p;
  }();
  return p;
}

// Gives a path under cli-out and deletes what an earlier run left there, so a file found
// afterwards was written by this test. Since the call deletes, asking for the same name again
// after an export would throw its result away.
std::string out(const std::string& name) {
  const fs::path p = scratch() / "cli-out" / name;
  fs::create_directories(p.parent_path());
  fs::remove(p);
  return p.string();
}

// Builds the arguments of a short export. The extra options are put in as they are, so a caller
// can pass several at once but must quote paths itself.
std::string slideshow(const std::string& extra, const std::string& file) {
  // Two photos a second each: the theme lasts two seconds.
  project();
  return "export --theme " + quote(kPackages + "slideshow-theme.pkg") + " --template SlideshowTheme --photos " +
         quote((scratch() / "cli/a.jpg").string()) + " " + quote((scratch() / "cli/b.jpg").string()) +
         " --song " + quote(project().song) + " --slide-seconds 1 " + extra + " -o " + quote(file);
}

TEST(ExportCommand, PhotoThemeWithRealPhotos) {
  const std::string file = out("photo.mp4");
  const Result r = vantrel("export --theme " + quote(kPackages + "photo-theme.pkg") + " --template PhotoTheme --photos " +
                           project().photos + " --song " + quote(project().song) + " --quality 360 -o " + quote(file));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, file + "\n") << "the file is named when it is done";
  // Not a terminal: plain progress lines, ending complete.
  EXPECT_NE(r.err.find("exporting: 0%"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("exporting: 100%"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no bar outside a terminal";

  const media::test::FileFacts f = media::test::probeFile(file);
  ASSERT_TRUE(f.opened);
  EXPECT_EQ(f.video.codec, "h264");
  EXPECT_EQ(f.video.width, 360);
  EXPECT_EQ(f.video.height, 640);
  EXPECT_NEAR(f.video.frameRate, 30.0, 0.01);
  EXPECT_EQ(f.audio.codec, "aac");
  EXPECT_TRUE(f.indexFirst);
  // The theme's length as the module times it (whole seconds in totalThemeTime).
  const ScriptRun timing = runScriptText(
      "frames 2\nsend ThemeLoader themeSize 1\nsend ThemeLoader ChangeImages " +
      (scratch() / "cli/a.jpg").string() + "?" + (scratch() / "cli/b.jpg").string() + "?" +
      (scratch() / "cli/c.jpg").string() + "\nsend ThemeLoader DownloadAssetBundle PhotoTheme?" + kPackages +
      "photo-theme.pkg?" + project().song + "?\nuntil-call CloseDailog 5\nframes 2\nprint dontDestroyScript.totalThemeTime\n");
  ASSERT_EQ(timing.code, 0) << timing.dump();
  const double length = std::stod(timing.value("dontDestroyScript.totalThemeTime"));
  ASSERT_GT(length, 0);
  // Whole seconds drop the fraction, so a length of 7 stands for anything from 7.0 to just under
  // 8.0. The video may fall one frame short of the lower end and must stay below the next second.
  EXPECT_GE(f.video.duration, length - kFrame);
  EXPECT_LT(f.video.duration, length + 1);
  EXPECT_NEAR(f.audio.duration, f.video.duration, 0.1);
}

TEST(ExportCommand, CompositionSizeForOrientationAndQuality) {
  struct Row {
    const char* options;
    int width, height;
  };
  // Quality sets the width, and the orientation sets the height from it: 720 × 16 / 9 = 1280 for
  // portrait, 480 × 5 / 4 = 600 for insta, and 360 × 1 = 360 for square.
  const Row rows[] = {
      {"", 720, 1280},  // the defaults: portrait, 720
      {"--orientation insta --quality 480", 480, 600},
      {"--orientation square --quality 360 --no-watermark --motion off", 360, 360},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    const std::string file = out("composition.mp4");
    const Result r = vantrel(slideshow(std::string(row.options) + " --quiet", file));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "--quiet shows no progress";
    EXPECT_EQ(r.out, "");
    const media::test::FileFacts f = media::test::probeFile(file);
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(f.video.width, row.width);
    EXPECT_EQ(f.video.height, row.height);
    EXPECT_NEAR(f.video.frameRate, 30.0, 0.01);
    // Two photos at one second make 2.0 s, which is 60 frames. One frame more or less passes; the
    // extra millionth absorbs floating-point rounding at the edge of that range.
    EXPECT_NEAR(f.video.duration, 2.0, kFrame + 1e-6);
    EXPECT_TRUE(f.audio.present);
  }
}

TEST(ExportCommand, ProgressBarOnATerminal) {
  // The shell's "command -v" fails when the tool is not on the path. The test is then skipped
  // rather than failed, because without a pseudo-terminal there is no bar to look at.
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  const std::string file = out("terminal.mp4");
  // script(1) runs the export on a pseudo-terminal and copies what it shows to standard output.
  const Result r = vantrelOnTerminal(slideshow("--quality 360", file));
  ASSERT_EQ(r.code, 0) << r.out;
  // The carriage return goes back to the start of the line and the escape sequence clears it, so
  // finding both before the text shows the bar being redrawn in place instead of adding lines.
  EXPECT_NE(r.out.find("\r\033[Kexporting ["), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("] 100%"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("exporting: "), std::string::npos) << "no plain lines on a terminal";
}

TEST(ExportCommand, HostAddsTheSong) {
  const std::string data = (scratch() / "cli-host-song-data").string();
  // Emptied before the run so that whatever the loop at the end finds there was left by this
  // export, not by an earlier one.
  fs::remove_all(data);
  const std::string file = out("host-song.mp4");
  const Result r = vantrel(slideshow("--orientation square --quality 360 --host-adds-song --quiet --data-dir " +
                                         quote(data),
                                     file));
  ASSERT_EQ(r.code, 0) << r.err;
  const media::test::FileFacts f = media::test::probeFile(file);
  ASSERT_TRUE(f.opened);
  EXPECT_EQ(f.video.codec, "h264");
  EXPECT_EQ(f.video.width, 360);
  EXPECT_NEAR(f.video.duration, 2.0, kFrame + 1e-6);
  ASSERT_EQ(f.audio.codec, "aac");
  EXPECT_EQ(f.audio.sampleRate, 48000);
  EXPECT_EQ(f.audio.channels, 2);
  EXPECT_NEAR(f.audio.duration, f.video.duration, 0.05) << "the song is cut to the video";
  const std::vector<float> sound = media::test::decodeAudioChannel0(file);
  double energy = 0;
  for (float s : sound) energy += double(s) * s;
  // The root mean square of the samples, which is 0 for silence. The divisor is at least 1, so a
  // file that decodes to no samples gives 0 and fails here instead of dividing by zero.
  EXPECT_GT(std::sqrt(energy / std::max<size_t>(sound.size(), 1)), 0.1) << "the song, not silence";
  // The recording the module made without sound is not left behind in the data directory.
  for (const auto& e : fs::directory_iterator(data)) ADD_FAILURE() << "left behind: " << e.path();
}

TEST(ExportCommand, TheSongBesideThePackageIsTheDefault) {
  const fs::path dir = scratch() / "cli-beside";
  fs::create_directories(dir);
  // The package and the song get the same name apart from the extension, in a directory of their
  // own. The command below passes no --song, so sound in the video shows that glide.wav was found
  // through glide.pkg.
  fs::copy_file(kPackages + "slideshow-theme.pkg", dir / "glide.pkg", fs::copy_options::overwrite_existing);
  // Calling project() here also writes cli/a.jpg, which the command below refers to by path.
  fs::copy_file(project().song, dir / "glide.wav", fs::copy_options::overwrite_existing);
  const std::string file = out("beside.mp4");
  const Result r = vantrel("export --theme " + quote((dir / "glide.pkg").string()) +
                           " --template SlideshowTheme --photos " + quote((scratch() / "cli/a.jpg").string()) +
                           " --slide-seconds 1 --quality 360 --quiet -o " + quote(file));
  ASSERT_EQ(r.code, 0) << r.err;
  const media::test::FileFacts f = media::test::probeFile(file);
  ASSERT_TRUE(f.opened);
  EXPECT_TRUE(f.audio.present);
  // One photo shown for one second.
  EXPECT_NEAR(f.video.duration, 1.0, kFrame + 1e-6);
}

TEST(ExportCommand, WhatCannotBeUsedEndsTheExportWithoutAFile) {
  const std::string junk = writeBytes("cli/junk.pkg", std::vector<std::byte>(64, std::byte{7}));
  // The name says JPEG but the bytes do not, so the message expected for this photo depends on the
  // content being looked at, not the extension.
  const std::string text = writeBytes("cli/text.jpg", std::vector<std::byte>(64, std::byte{'x'}));
  // These four bytes open a real JPEG file, and the filler after them is not image data. The photo
  // thus gets past the check that turns text.jpg away and fails later, when it is decoded, with a
  // different message.
  std::vector<std::byte> broken = {std::byte{0xFF}, std::byte{0xD8}, std::byte{0xFF}, std::byte{0xE0}};
  broken.resize(200, std::byte{1});
  const std::string brokenJpeg = writeBytes("cli/broken.jpg", broken);
  const std::string badSong = writeBytes("cli/bad.mp3", std::vector<std::byte>(500, std::byte{3}));
  const std::string photo = quote((scratch() / "cli/a.jpg").string());
  const std::string pkg = quote(kPackages + "photo-theme.pkg");
  // The photo path above is only a string; this call to project() is what puts the file there
  // before the first command runs.
  const std::string song = quote(project().song);
  const std::string samples = VANTREL_BINARY_DIR "/packages/";
  struct Row {
    std::string args, message;
  };
  // Each row spoils one thing and keeps the rest usable, so the message has to name that one
  // thing. A new row should do the same, or an earlier check may answer in its place.
  const Row rows[] = {
      {"--theme " + pkg + " --template NoSuchTheme --photos " + photo + " --song " + song,
       "has no template 'NoSuchTheme' (it has: PhotoTheme)"},
      {"--theme " + quote(kPackages + "none.pkg") + " --template PhotoTheme --photos " + photo + " --song " + song,
       "none.pkg does not exist"},
      {"--theme " + quote(junk) + " --template PhotoTheme --photos " + photo + " --song " + song, "cannot be used"},
      {"--theme " + pkg + " --template PhotoTheme --photos " + photo + " /no/such/photo.jpg --song " + song,
       "photo /no/such/photo.jpg does not exist"},
      {"--theme " + pkg + " --template PhotoTheme --photos " + quote(text) + " --song " + song,
       "is not a JPEG or PNG image"},
      {"--theme " + pkg + " --template PhotoTheme --photos " + quote(brokenJpeg) + " --song " + song,
       "Photo could not be loaded"},
      {"--theme " + pkg + " --template PhotoTheme --photos " + photo + " --song /no/such/song.mp3",
       "song /no/such/song.mp3 does not exist"},
      {"--theme " + pkg + " --template PhotoTheme --photos " + photo + " --song " + quote(badSong),
       "the project cannot be used: the song cannot be read: "},
      {"--theme " + pkg + " --template PhotoTheme --photos " + photo, "no song: give --song FILE"},
      {"--theme " + pkg + " --template PhotoTheme --photos " + photo + " --song " + song + " --frame " + pkg,
       "--frame must be PKG:NAME"},
      // A decoration given as the theme would record until the export gives up on it.
      {"--theme polaroid --template Polaroid --photos " + photo + " --song " + song,
       "Polaroid' in " + samples + "polaroid.pkg is a frame, not a theme; give it as --frame " + samples +
           "polaroid.pkg:Polaroid"},
      {"--theme lightleak --template LightLeak --photos " + photo + " --song " + song,
       "is an overlay, not a theme; give it as --overlay"},
      {"--theme sparkles --template Sparkles --photos " + photo + " --song " + song,
       "is a particle, not a theme; give it as --particle"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    const std::string file = out("failed.mp4");
    // --quiet keeps progress lines out of standard error, which lets the checks below treat
    // everything there as the error message and count its lines.
    const Result r = vantrel("export " + row.args + " --quiet -o " + quote(file));
    EXPECT_NE(r.code, 0);
    // rfind with position 0 can match at the very start only, so this asks whether the message
    // begins with the program's name.
    EXPECT_EQ(r.err.rfind("vantrel: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file)) << "no file for a failed export";
  }
  // A file already at the output stays as it was when the export fails.
  const std::string file = out("kept.mp4");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // export starts.
  std::ofstream(file) << "earlier";
  const Result r = vantrel("export --theme " + pkg + " --template PhotoTheme --photos " + quote(brokenJpeg) +
                           " --song " + song + " --quiet -o " + quote(file));
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(slurp(file), "earlier");
}

// The watermark is drawn into the frames unless the export asks for none: the two files differ
// in the watermark's corner only.
// The H.264 profile the file's video stream states.
std::string videoProfile(const std::string& path) {
  AVFormatContext* fc = nullptr;
  // Opening allocates the context, and on failure frees it again, so this early return has nothing
  // to close.
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return "unreadable";
  std::string profile = "no video";
  if (avformat_find_stream_info(fc, nullptr) >= 0)
    for (unsigned i = 0; i < fc->nb_streams; ++i)
      if (const AVCodecParameters* p = fc->streams[i]->codecpar; p->codec_type == AVMEDIA_TYPE_VIDEO) {
        // The name is null for a profile the library does not know. The fallback words match no
        // expected profile, so a failed comparison shows which case it was. With several video
        // streams the last one counts.
        const char* name = avcodec_profile_name(p->codec_id, p->profile);
        profile = name ? name : "unknown";
      }
  avformat_close_input(&fc);
  return profile;
}

// --encoder picks the recorder's H.264 encoder: libx264 writes High profile at this preset,
// OpenH264 constrained baseline.
TEST(ExportCommand, TheEncoderChosenWritesTheVideo) {
  // Looked up with at(), which throws for a missing key: an encoder added to the build needs its
  // profile listed here as well.
  const std::map<std::string, std::string> profiles = {{"x264", "High"}, {"openh264", "Constrained Baseline"}};
  for (const std::string& encoder : media::builtVideoEncoders()) {
    SCOPED_TRACE(encoder);
    const std::string file = out("encoder-" + encoder + ".mp4");
    const Result r = vantrel(slideshow("--quality 360 --quiet --encoder " + encoder, file));
    ASSERT_EQ(r.code, 0) << r.err;
    const media::test::FileFacts f = media::test::probeFile(file);
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(f.video.codec, "h264");
    EXPECT_NEAR(f.video.duration, 2.0, 2 * kFrame);
    EXPECT_EQ(f.audio.codec, "aac");
    EXPECT_EQ(videoProfile(file), profiles.at(encoder));
  }
  const Result bad = vantrel(slideshow("--encoder h263", out("encoder-bad.mp4")));
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("--encoder"), std::string::npos) << bad.err;
  // The path is spelled out because out() would delete the file and make this check pass whatever
  // the program did.
  EXPECT_FALSE(fs::exists(scratch() / "cli-out" / "encoder-bad.mp4"));
}

TEST(ExportCommand, WatermarkIsInTheFramesUnlessRemoved) {
  auto lastFrameY = [](const std::string& file) {
    std::vector<uint8_t> y;
    int w = 0, h = 0;
    // The callback runs for each decoded frame and overwrites the same buffer, so what remains
    // after the call is the last frame's brightness plane.
    media::test::decodeStream(file, AVMEDIA_TYPE_VIDEO, [&](const AVFrame& f) {
      w = f.width;
      h = f.height;
      y.resize(static_cast<size_t>(w) * h);
      // Copied row by row, because a decoded row may be padded: linesize is the distance between
      // rows in memory and can be larger than the width. The result is packed, with pixel (x, y)
      // at y * w + x.
      for (int r = 0; r < h; ++r) std::memcpy(&y[static_cast<size_t>(r) * w], f.data[0] + r * f.linesize[0], w);
    });
    return std::make_tuple(y, w, h);
  };
  auto run = [&](const std::string& name, const std::string& extra) {
    const std::string file = out(name);
    const Result r = vantrel("export --theme " + quote(kPackages + "photo-theme.pkg") + " --template PhotoTheme --photos " +
                             project().photos + " --song " + quote(project().song) + " --quality 360 --quiet " + extra +
                             " -o " + quote(file));
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda has to
    // return the file's path.
    EXPECT_EQ(r.code, 0) << r.err;
    return file;
  };
  // Plain variables rather than structured bindings: the lambda below captures them.
  std::vector<uint8_t> with, without;
  int w = 0, h = 0, w2 = 0, h2 = 0;
  std::tie(with, w, h) = lastFrameY(run("watermark.mp4", ""));
  std::tie(without, w2, h2) = lastFrameY(run("no-watermark.mp4", "--no-watermark"));
  ASSERT_EQ(w, 360);
  ASSERT_EQ(h, 640);
  ASSERT_EQ(w2, w);
  ASSERT_EQ(h2, h);
  // diff() indexes both pictures with the first one's width, so equal sizes have to be established
  // before it runs.
  ASSERT_EQ(with.size(), without.size());
  // Mean difference inside a box: the bottom-right corner holds the watermark.
  auto diff = [&](int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int yy = y0; yy < y1; ++yy)
      for (int xx = x0; xx < x1; ++xx) sum += std::abs(int(with[yy * w + xx]) - int(without[yy * w + xx]));
    return sum / ((x1 - x0) * (y1 - y0));
  };
  // At 360 by 640 the box runs from (250, 595) to (350, 630), which is 100 × 35 = 3500 pixels.
  // They must differ by more than 8 of 255 brightness levels on average.
  EXPECT_GT(diff(w - 110, h - 45, w - 10, h - 10), 8.0) << "the watermark is drawn in its corner";
  // From (10, 10) to (180, 320), well away from the corner. The limit is not zero because the two
  // files are encoded separately with loss, and equal source pixels can decode slightly apart.
  EXPECT_LT(diff(10, 10, w / 2, h / 2), 1.0) << "the rest of the picture is the same";
}

// Every sample theme exports in portrait at 360 with its own song, as the demo does at 720.
struct Sample {
  const char* package;
  // It also becomes the test's name below, so it must be unique among the samples and hold only
  // characters that googletest accepts in a name.
  const char* tmpl;
  const char* particle;  // a sample particle package:template, or empty
  bool slideshow;        // one second per slide keeps the video short
};

// Carries no state of its own; it exists so that the test body can read its row through
// GetParam().
class SampleExport : public ::testing::TestWithParam<Sample> {};

TEST_P(SampleExport, At360WithItsOwnSong) {
  const std::string samples = VANTREL_BINARY_DIR "/packages/";
  const Sample& sample = GetParam();
  std::string extra = sample.slideshow ? " --slide-seconds 1" : "";
  // An empty string marks a sample without a particle, so the first character tells whether the
  // option is added. Otherwise the option's value has the form package:template.
  if (*sample.particle) extra += std::string(" --particle ") + samples + sample.particle;
  const std::string file = out(std::string(sample.tmpl) + "-360.mp4");
  // No --song is given, so the aac stream checked below has to come from the song found for the
  // package. --name is repeated, once for each name.
  const Result r = vantrel("export --theme " + quote(samples + sample.package) + " --template " + sample.tmpl +
                           " --photos " + project().photos + " --name Ava --name Leo --quality 360 --quiet" + extra +
                           " -o " + quote(file));
  ASSERT_EQ(r.code, 0) << r.err;
  const media::test::FileFacts f = media::test::probeFile(file);
  EXPECT_EQ(f.video.codec, "h264");
  EXPECT_EQ(f.video.width, 360);
  EXPECT_EQ(f.video.height, 640);
  EXPECT_NEAR(f.video.frameRate, 30.0, 0.01);
  EXPECT_EQ(f.audio.codec, "aac") << "the theme's own song is in the video";
  EXPECT_GT(f.duration, 2.0);
}

// The last argument names each test after its template; without it googletest would number them 0
// to 3, and reordering the list would change which sample a number means.
INSTANTIATE_TEST_SUITE_P(Samples, SampleExport,
                         ::testing::Values(Sample{"photo-classic.pkg", "PhotoClassic", "", false},
                                           Sample{"photo-mosaic.pkg", "PhotoMosaic", "", false},
                                           Sample{"slideshow-glide.pkg", "SlideshowGlide", "sparkles.pkg:Sparkles", true},
                                           Sample{"beat-pulse.pkg", "BeatPulse", "", true}),
                         [](const auto& info) { return std::string(info.param.tmpl); });

// A bare package name is a sample package beside the program (BUILD/packages here,
// PREFIX/share/vantrel/packages when installed: tests/install/check-install), song included.
TEST(ExportCommand, SamplePackagesByName) {
  const std::string file = out("by-name.mp4");
  const Result r = vantrel("export --theme slideshow-glide --template SlideshowGlide --particle sparkles:Sparkles"
                           " --photos " + project().photos + " --slide-seconds 1 --quality 360 --quiet -o " + quote(file));
  ASSERT_EQ(r.code, 0) << r.err;
  const media::test::FileFacts f = media::test::probeFile(file);
  EXPECT_EQ(f.video.codec, "h264");
  EXPECT_EQ(f.audio.codec, "aac") << "the song beside the sample package";

  // The template X does not exist either, but the package is what gets reported, with exit code 1.
  // A refused option value, such as the unknown encoder above, ends with 2.
  const Result missing = vantrel("export --theme no-such-theme --template X --photos " + project().photos +
                                 " --quiet -o " + quote(out("by-name-missing.mp4")));
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("package no-such-theme does not exist"), std::string::npos) << missing.err;
}

TEST(ExportCommand, PathsWithTheMessageSeparatorAreRefused) {
  // '?' separates the fields of the host's messages: a photo named so would be read as two.
  project();  // writes cli/a.jpg
  fs::create_directories(scratch() / "cli");
  const std::string odd = (scratch() / "cli/a?b.jpg").string();
  // A copy of a photo that other tests export without trouble, so its name is the one thing left
  // to refuse.
  fs::copy_file(scratch() / "cli/a.jpg", odd, fs::copy_options::overwrite_existing);
  const std::string file = out("separator.mp4");
  const Result r = vantrel("export --theme " + quote(kPackages + "photo-theme.pkg") +
                           " --template PhotoTheme --photos " + quote(odd) + " --song " + quote(project().song) +
                           " --quiet -o " + quote(file));
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("holds a '?'"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(file));
  fs::remove(odd);
}

bool isPng(const fs::path& path, int* w, int* h) {
  const std::string b = slurp(path);
  // A PNG starts with an 8-byte signature, then 4 bytes of chunk length and 4 of chunk type, which
  // puts the width at byte 16 and the height at byte 20. That needs 24 bytes; for a shorter or
  // different file w and h stay untouched.
  if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  // Reads four bytes, highest first: 00 00 02 D0 gives 2 × 256 + 208 = 720. Each goes through
  // uint8_t because a plain char of 0x80 or above can be negative and would spoil the higher bits.
  auto be32 = [&](size_t at) {
    return (int(uint8_t(b[at])) << 24) | (int(uint8_t(b[at + 1])) << 16) | (int(uint8_t(b[at + 2])) << 8) |
           int(uint8_t(b[at + 3]));
  };
  *w = be32(16);
  *h = be32(20);
  return true;
}

std::string previewArgs(const std::string& extra) {
  return "preview --theme " + quote(kPackages + "photo-theme.pkg") + " --template PhotoTheme --photos " +
         project().photos + " --song " + quote(project().song) + " --quiet " + extra;
}

TEST(PreviewCommand, HeadlessFramesAndScreenshots) {
  const std::string shot = out("preview.png");
  // The numbered shots take their names from the --screenshot file, preview.png becoming
  // preview-000020.png. Old ones have to go first, or the checks below could find an earlier run's
  // pictures.
  fs::remove(out("preview-000020.png"));
  fs::remove(out("preview-000040.png"));
  // 40 frames with a shot at every 20th give the pictures numbered 20 and 40, besides preview.png
  // itself.
  const Result r = vantrel(previewArgs("--frames 40 --every 20 --screenshot " + quote(shot)));
  ASSERT_EQ(r.code, 0) << r.err;
  int w = 0, h = 0;
  ASSERT_TRUE(isPng(shot, &w, &h));
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 1280);
  EXPECT_TRUE(isPng(scratch() / "cli-out" / "preview-000020.png", &w, &h));
  EXPECT_TRUE(isPng(scratch() / "cli-out" / "preview-000040.png", &w, &h));
  // The preview shows the photo in the middle of the screen, not an empty screen: the shot is a
  // real picture with more than one colour.
  EXPECT_GT(fs::file_size(shot), 5000u);

  // --surface: the preview's own picture in the orientation's shape, without the controls.
  const std::string surface = out("surface.png");
  const Result rs = vantrel(previewArgs("--orientation insta --frames 20 --surface --screenshot " + quote(surface)));
  ASSERT_EQ(rs.code, 0) << rs.err;
  std::vector<uint8_t> rgba;
  std::string error;
  ASSERT_TRUE(readPng(surface, &w, &h, &rgba, &error)) << error;
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 900);
  // The theme is drawn in it (a surface never drawn into reads back black).
  std::set<uint32_t> colours;
  double light = 0;
  // Four bytes a pixel: red, green and blue are used and alpha is skipped. The i + 3 bound stops
  // before an incomplete pixel at the end.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    colours.insert(uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]);
    light += rgba[i] + rgba[i + 1] + rgba[i + 2];
  }
  EXPECT_GT(colours.size(), 3u);
  // The average over the three colour channels, on a scale of 0 to 255. At 720 by 900 that is
  // 1,944,000 values, so their sum has to pass 38,880,000.
  EXPECT_GT(light / (3.0 * w * h), 20.0);

  const Result bad = vantrel(previewArgs("--frames 5 --every 2"));
  EXPECT_NE(bad.code, 0);
  EXPECT_NE(bad.err.find("--every needs --screenshot"), std::string::npos) << bad.err;
}

// Names in other scripts and emoji draw from the fallback fonts --fallback-fonts names; without
// any, their characters are boxes and the log says which.
TEST(PreviewCommand, NamesInOtherScriptsUseTheFallbackFontsGiven) {
  const std::string samples = VANTREL_BINARY_DIR "/packages/";
  const std::string noto = "/usr/share/fonts/truetype/noto/";
  // The fonts text is put in unquoted, so that one call can pass several quoted paths and the
  // other a single plain one.
  auto run = [&](const std::string& fonts) {
    return vantrel("preview --theme " + quote(samples + "photo-classic.pkg") + " --template PhotoClassic --photos " +
                   project().photos + " --name " + quote("\u7F8E\u54B2 \U0001F389") + " --name " +
                   quote("\u0645\u0631\u062D\u0628\u0627 \u0633\u0627\u0631\u0629") +
                   " --frames 200 --screenshot " + quote(out("names.png")) + " --fallback-fonts " + fonts);
  };
  // One font file for each kind of character in the two names: Arabic, Chinese and emoji. The test
  // needs them installed at these paths.
  const Result with = run(quote(noto + "NotoSansArabic-Regular.ttf") + " " +
                          quote("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc") + " " +
                          quote(noto + "NotoColorEmoji.ttf"));
  ASSERT_EQ(with.code, 0) << with.err;
  EXPECT_EQ(with.err.find("no font has a glyph"), std::string::npos) << with.err;
  const Result without = run("/nonexistent-fonts");
  ASSERT_EQ(without.code, 0) << without.err;
  EXPECT_NE(without.err.find("Fallback font source '/nonexistent-fonts' does not exist; skipped"), std::string::npos)
      << without.err;
  // These are the characters of the first name in order. The space between them, U+0020, is not in
  // the list, as it is not reported missing.
  EXPECT_NE(without.err.find("Text: no font has a glyph for U+7F8E U+54B2 U+1F389"), std::string::npos) << without.err;
}

TEST(PreviewCommand, WindowUnderAVirtualDisplay) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string shot = out("window.png");
  // The dummy driver lets SDL start without a sound device, and -a picks a free display number.
  // The screen is only 800 pixels high, yet the shot must still be 720 by 1280, so its size may
  // not depend on the display.
  const Result r = vantrel(previewArgs("--window --frames 20 --screenshot " + quote(shot)),
                           "SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 800x800x24' ");
  ASSERT_EQ(r.code, 0) << r.err;
  int w = 0, h = 0;
  ASSERT_TRUE(isPng(shot, &w, &h));
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 1280);
}

}  // namespace
}  // namespace vantrel::test
