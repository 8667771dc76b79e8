// `vantrel export --jobs N`, `--segment I/K` and `vantrel join` as a user or a cluster runs them:
// the built program on a sample theme at 360, checked on the files they write and leave.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/parallel_export.h"
#include "module/content/content_fixture.h"
#include "tests/app/cli_runner.h"
#include "tests/engine/record/recorder_probe.h"

extern char** environ;

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
const std::string kVantrel = VANTREL_BINARY_DIR "/bin/vantrel";
const std::string kGlide = VANTREL_BINARY_DIR "/packages/slideshow-glide.pkg";
const std::string kClassic = VANTREL_BINARY_DIR "/packages/photo-classic.pkg";

using cli::Result;
using cli::slurp;

// A folder of its own for temporary files, so that a test can see everything a run left there.
const fs::path& tmpDir() {
  static const fs::path p = [] {
    fs::path d = scratch() / "parallel-tmp";
    fs::create_directories(d);
    return d;
  }();
  return p;
}

// Runs the program with `args` (quoted already), encoder threads fixed so that the files are the
// same on every machine, and the temporary files in tmpDir().
Result vantrel(const std::string& args, const std::string& env = "") {
  return cli::vantrel(args, "TMPDIR=" + shellQuoted(tmpDir().string()) + " VANTREL_ENCODER_THREADS=8 " + env + " ");
}

// Photos with detail (gradients, bands and a disc), so that a wrong frame shows in the pictures.
std::string photos(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    const int w = i % 2 ? 600 : 800, h = i % 2 ? 800 : 600;
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 3];
        const bool disc = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (h / 4) * (h / 4);
        p[0] = static_cast<unsigned char>(disc ? 240 : x * 255 / w);
        p[1] = static_cast<unsigned char>(((y / 40 + i) % 2) ? 200 : 40);
        p[2] = static_cast<unsigned char>((x + y + i * 60) % 256);
      }
    list += " " + shellQuoted(writeJpegPixels("parallel/photo" + std::to_string(i) + ".jpg", px, w, h, TJPF_RGB,
                                              TJSAMP_420, 90));
  }
  return list;
}

// The export options of a three-second video of three photos on the sample theme SlideshowGlide,
// with its own song; `slide` seconds per photo.
std::string project(double slide = 1) {
  std::ostringstream s;
  s << "--theme " << shellQuoted(kGlide) << " --template SlideshowGlide --photos" << photos(3)
    << " --quality 360 --quiet --slide-seconds " << slide;
  return s.str();
}

std::string out(const std::string& name) {
  const fs::path p = scratch() / "parallel-out" / name;
  fs::create_directories(p.parent_path());
  fs::remove(p);
  return p.string();
}

// What is in `dir` besides `keep`.
std::vector<std::string> leftIn(const fs::path& dir, const std::vector<std::string>& keep = {}) {
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) left.push_back(name);
  }
  return left;
}

struct Picture {
  std::vector<std::vector<uint8_t>> planes;
};

std::vector<Picture> pictures(const std::string& path) {
  std::vector<Picture> all;
  media::test::decodeStream(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame& f) {
    Picture p;
    for (int c = 0; c < 3; ++c) {
      const int w = c ? (f.width + 1) / 2 : f.width, h = c ? (f.height + 1) / 2 : f.height;
      std::vector<uint8_t> plane;
      for (int y = 0; y < h; ++y) plane.insert(plane.end(), f.data[c] + y * f.linesize[c], f.data[c] + y * f.linesize[c] + w);
      p.planes.push_back(std::move(plane));
    }
    all.push_back(std::move(p));
  });
  return all;
}

// PSNR over all three planes (infinity when the pictures are the same).
double psnr(const Picture& a, const Picture& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t c = 0; c < 3; ++c)
    for (size_t i = 0; i < a.planes[c].size() && i < b.planes[c].size(); ++i) {
      const double d = double(a.planes[c][i]) - double(b.planes[c][i]);
      sum += d * d;
      ++n;
    }
  if (sum == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

TEST(ParallelExport, ShowsTheSamePicturesAsOneProcess) {
  const std::string one = out("one.mp4"), three = out("three.mp4");
  const Result r1 = vantrel("export " + project() + " --jobs 1 -o " + shellQuoted(one));
  ASSERT_EQ(r1.code, 0) << r1.err;
  const Result r3 = vantrel("export " + project() + " --jobs 3 -o " + shellQuoted(three));
  ASSERT_EQ(r3.code, 0) << r3.err;
  EXPECT_EQ(r3.out, r1.out) << "--quiet: nothing printed, as by one process";

  const media::test::FileFacts f = media::test::probeFile(three);
  ASSERT_TRUE(f.opened);
  EXPECT_TRUE(f.indexFirst) << "one index, at the front";
  EXPECT_NEAR(f.video.frameRate, 30.0, 0.01);
  // A keyframe at each segment's start, and only where one process puts them (each second).
  for (double k : f.video.keyPts) EXPECT_NEAR(k, std::round(k), 1e-6) << k;

  const std::vector<Picture> a = pictures(one), b = pictures(three);
  ASSERT_GE(a.size(), 90u);
  ASSERT_EQ(a.size(), b.size()) << "the same number of frames";
  double worst = INFINITY;
  for (size_t i = 0; i < a.size(); ++i) {
    const double p = psnr(a[i], b[i]);
    worst = std::min(worst, p);
    EXPECT_GE(p, 45.0) << "frame " << i;
    // Segment 1 is encoded from the start, as one process does: the same pictures give the same
    // frames, so the pictures before encoding were the same.
    if (i < 30) {
      EXPECT_TRUE(std::isinf(p)) << "frame " << i << " of segment 1: " << p << " dB";
    }
  }
  RecordProperty("worst_psnr_db", std::to_string(worst));

  // The sound is encoded once for the whole video: the same samples.
  const std::vector<float> s1 = media::test::decodeAudioChannel0(one), s3 = media::test::decodeAudioChannel0(three);
  ASSERT_FALSE(s1.empty());
  EXPECT_EQ(s1.size(), s3.size());
  EXPECT_TRUE(s1 == s3) << "the sound is the same";
  EXPECT_TRUE(leftIn(tmpDir()).empty()) << "nothing left in the temporary folder";
  EXPECT_EQ(leftIn(fs::path(three).parent_path(), {"one.mp4", "three.mp4"}), std::vector<std::string>{});
}

// Segments made one by one, as a cluster would, joined by `vantrel join`; and what join refuses.
class SegmentJoin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = scratch() / "segments";
    fs::create_directories(dir_);
    for (int i = 1; i <= 3; ++i) {
      const Result r = vantrel("export " + project() + " --segment " + std::to_string(i) + "/3 -y --segment-out " +
                               shellQuoted(seg(i)));
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, "") << "--quiet";
    }
    // Segment 2 of an export with other options.
    const Result other = vantrel("export " + project(1.5) + " --segment 2/3 -y --segment-out " + shellQuoted(path("other-2.mp4")));
    ASSERT_EQ(other.code, 0) << other.err;
    const Result whole = vantrel("export " + project() + " --jobs 1 -y -o " + shellQuoted(path("whole.mp4")));
    ASSERT_EQ(whole.code, 0) << whole.err;
    const std::string bytes = slurp(seg(2));
    std::ofstream(path("cut-2.mp4"), std::ios::binary) << bytes.substr(0, bytes.size() * 3 / 4);
    std::ofstream(path("head-2.mp4"), std::ios::binary) << bytes.substr(0, 2000);
  }
  static std::string path(const std::string& name) { return (dir_ / name).string(); }
  static std::string seg(int i) { return path("seg-" + std::to_string(i) + ".mp4"); }
  static fs::path dir_;
};
fs::path SegmentJoin::dir_;

TEST_F(SegmentJoin, MakesWhatJobsMakes) {
  const std::string joined = out("joined.mp4"), jobs = out("jobs.mp4");
  const Result j = vantrel("join " + shellQuoted(seg(1)) + " " + shellQuoted(seg(2)) + " " + shellQuoted(seg(3)) +
                           " -o " + shellQuoted(joined));
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.out, joined + "\n");
  EXPECT_EQ(j.err, "") << "no notes from the muxer";
  const Result r = vantrel("export " + project() + " --jobs 3 -o " + shellQuoted(jobs));
  ASSERT_EQ(r.code, 0) << r.err;
  // --jobs runs the same workers and the same join.
  EXPECT_TRUE(slurp(joined) == slurp(jobs)) << "the same file, byte for byte";
  // The segments keep their own frames; segment 1 also the sound of the whole video.
  const media::test::FileFacts s1 = media::test::probeFile(seg(1)), s2 = media::test::probeFile(seg(2));
  EXPECT_EQ(s1.video.pts.size(), 30u);
  EXPECT_EQ(s2.video.pts.size(), 30u);
  EXPECT_TRUE(s1.audio.present);
  EXPECT_FALSE(s2.audio.present);
  const media::test::FileFacts whole = media::test::probeFile(joined);
  EXPECT_NEAR(s1.audio.duration, whole.audio.duration, 1e-6);
}

TEST_F(SegmentJoin, RefusesSegmentsThatDoNotMakeOneVideo) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string message;
  };
  const Case cases[] = {
      {"missing", {seg(1), seg(3)}, "segment 2/3 is missing"},
      {"repeated", {seg(1), seg(2), seg(2), seg(3)}, "are both segment 2/3"},
      {"out of order", {seg(2), seg(1), seg(3)}, "segment 2/3 (" + seg(2) + ") is given in place 1"},
      {"another export", {seg(1), path("other-2.mp4"), seg(3)}, path("other-2.mp4") + " is a segment of another export"},
      {"cut short", {seg(1), path("cut-2.mp4"), seg(3)}, path("cut-2.mp4") + " is incomplete"},
      {"only its start", {seg(1), path("head-2.mp4"), seg(3)}, path("head-2.mp4")},
      {"not a segment", {seg(1), path("whole.mp4"), seg(3)}, path("whole.mp4") + " is not a segment"},
      {"not there", {seg(1), path("nothing.mp4"), seg(3)}, path("nothing.mp4")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = out("refused.mp4");
    std::string args = "join";
    for (const std::string& f : c.files) args += " " + shellQuoted(f);
    const Result r = vantrel(args + " -o " + shellQuoted(file));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err.rfind("vantrel: cannot join the segments: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(leftIn(fs::path(file).parent_path()), std::vector<std::string>{}) << "no temporary file beside it";
  }
}

// A photo theme's timed length leaves out its closing animation, so segments split by that
// length alone leave the last one the ending too; split by the counted frames, they share them.
TEST(ParallelExport, APhotoThemesSegmentsShareItsCountedFrames) {
  const std::string args = "--theme " + shellQuoted(kClassic) + " --template PhotoClassic --photos" + photos(3) +
                           " --quality 360 --quiet";
  const std::string count = out("classic-frames");
  const Result c = vantrel("export " + args + " --count-frames-into " + shellQuoted(count));
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_FALSE(fs::exists(count + ".mp4")) << "a count makes no video";
  const std::string whole = out("classic-one.mp4");
  const Result one = vantrel("export " + args + " --jobs 1 -o " + shellQuoted(whole));
  ASSERT_EQ(one.code, 0) << one.err;
  const size_t frames = media::test::probeFile(whole).video.pts.size();
  EXPECT_EQ(std::stol(slurp(count)), static_cast<long>(frames)) << "the count is the video's";

  std::vector<size_t> lengths;
  std::string segs;
  for (int i = 1; i <= 3; ++i) {
    const std::string seg = out("classic-" + std::to_string(i) + ".mp4");
    const Result r = vantrel("export " + args + " --segment " + std::to_string(i) + "/3 --segment-out " +
                             shellQuoted(seg) + " --segment-frames-from " + shellQuoted(count));
    ASSERT_EQ(r.code, 0) << r.err;
    lengths.push_back(media::test::probeFile(seg).video.pts.size());
    segs += " " + shellQuoted(seg);
  }
  const auto [shortest, longest] = std::minmax_element(lengths.begin(), lengths.end());
  // Whole seconds (keyframe intervals) split nearly evenly, the last segment also taking the
  // video's last part of a second. Split by the timed length, the last took 69 frames more here.
  EXPECT_LT(*longest - *shortest, 60u) << lengths[0] << ", " << lengths[1] << ", " << lengths[2] << " frames";
  const std::string joined = out("classic-joined.mp4");
  const Result j = vantrel("join" + segs + " -o " + shellQuoted(joined));
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(media::test::probeFile(joined).video.pts.size(), frames);
}

TEST(ParallelExport, AutoWorkersFollowTheCoresAndTheFreeMemory) {
  constexpr int64_t MB = 1024 * 1024;
  struct Case {
    int cores;
    int64_t available, perWorker;
    int jobs;
  } cases[] = {
      {1, -1, 0, 1},          {2, 64000 * MB, 300 * MB, 1},  // two cores: one process
      {4, -1, 0, 2},          {8, -1, 0, 2},                 // about four cores a worker, two at least
      {15, -1, 0, 4},         {64, -1, 0, 4},                // four at most
      {15, 64000 * MB, 300 * MB, 4},                         // memory to spare
      {15, 1500 * MB, 300 * MB, 2},                          // half of what is free: two fit
      {15, 500 * MB, 300 * MB, 1},                           // not even two: one process
      {15, 0, 300 * MB, 4},                                  // unknown free memory
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::autoJobs(c.cores, c.available, c.perWorker), c.jobs)
        << c.cores << " cores, " << c.available / MB << " MB free, " << c.perWorker / MB << " MB a worker";
  EXPECT_LT(app::workerMemory(360), app::workerMemory(720));
  EXPECT_GT(app::availableMemory(), 0) << "this machine has /proc/meminfo";
}

TEST(ParallelExport, MalformedSegmentOptions) {
  const std::string file = out("malformed.mp4");
  const std::string segOut = " --segment-out " + shellQuoted(file);
  const std::pair<std::string, std::string> cases[] = {
      {"--segment 0/3" + segOut, "--segment must be I/K"},
      {"--segment 4/3" + segOut, "--segment must be I/K"},
      {"--segment 2" + segOut, "--segment must be I/K"},
      {"--segment 1/2", "--segment needs --segment-out"},
      {"--segment-out " + shellQuoted(file) + " -o " + shellQuoted(file), "--segment-out needs --segment"},
      {"--segment 1/2 -o " + shellQuoted(file) + segOut, "leave out -o"},
      {"--segment 1/2 --host-adds-song" + segOut, "leave out --host-adds-song"},
      {"--jobs 2 --realtime -o " + shellQuoted(file), "leave out --realtime"},
      {"--jobs 0 -o " + shellQuoted(file), "--jobs must be auto or a number"},
      {"--jobs many -o " + shellQuoted(file), "--jobs must be auto or a number"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    const Result r = vantrel("export " + project() + " " + args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file));
  }
}

// A parallel export of a long video, started directly so that the test can signal it and its
// workers. Its standard error goes to `err`.
pid_t startLongExport(const std::string& file, const fs::path& err) {
  const std::string command = "exec env TMPDIR=" + shellQuoted(tmpDir().string()) + " " + shellQuoted(kVantrel) +
                              " export " + project(10) + " --jobs 3 -o " + shellQuoted(file) + " 2>" +
                              shellQuoted(err.string());
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  return pid;
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> kids;
  for (pid_t k; in >> k;) kids.push_back(k);
  return kids;
}

// The segment a child process makes (its --segment=I/K), or 0 for another child (the run that
// counts the frames).
int segmentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  for (std::string arg; std::getline(in, arg, '\0');)
    if (arg.rfind("--segment=", 0) == 0) return std::atoi(arg.c_str() + 10);
  return 0;
}

// Waits until `pid` runs `count` segment workers that have been at work for a moment; they come
// in segment order.
std::vector<pid_t> workersOf(pid_t pid, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::pair<int, pid_t>> workers;
  while (std::chrono::steady_clock::now() < deadline) {
    workers.clear();
    for (pid_t k : childrenOf(pid))
      if (int i = segmentOf(k); i > 0) workers.emplace_back(i, k);
    if (workers.size() == count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::sort(workers.begin(), workers.end());
  std::vector<pid_t> pids;
  for (const auto& w : workers) pids.push_back(w.second);
  return pids;
}

int exitCodeOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void expectNothingLeft(const std::string& file, const std::vector<pid_t>& workers) {
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(leftIn(fs::path(file).parent_path()), std::vector<std::string>{}) << "no temporary file beside it";
  EXPECT_EQ(leftIn(tmpDir()), std::vector<std::string>{}) << "nothing in the temporary folder";
  for (pid_t w : workers) EXPECT_NE(kill(w, 0), 0) << "worker " << w << " is gone";
}

TEST(ParallelExport, AWorkerThatFailsFailsTheExportAndLeavesNothing) {
  const std::string file = out("failed.mp4");
  const fs::path err = scratch() / "failed.err";
  const pid_t pid = startLongExport(file, err);
  ASSERT_GT(pid, 0);
  const std::vector<pid_t> workers = workersOf(pid, 3);
  ASSERT_EQ(workers.size(), 3u);
  // Segment 2's worker dies as a crash would end it: it cannot clean up after itself.
  kill(workers[1], SIGKILL);
  EXPECT_EQ(exitCodeOf(pid), 1);
  const std::string text = slurp(err);
  EXPECT_EQ(text.rfind("vantrel: segment 2/3: ", 0), 0u) << text;
  EXPECT_NE(text.find("signal 9"), std::string::npos) << text;
  expectNothingLeft(file, workers);
}

TEST(ParallelExport, StopBySignalLeavesNothing) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string file = out("stopped.mp4");
    const fs::path err = scratch() / "stopped.err";
    const pid_t pid = startLongExport(file, err);
    ASSERT_GT(pid, 0);
    const std::vector<pid_t> workers = workersOf(pid, 3);
    ASSERT_EQ(workers.size(), 3u);
    kill(pid, sig);
    EXPECT_EQ(exitCodeOf(pid), 128 + sig);
    EXPECT_NE(slurp(err).find("vantrel: stopped by SIG"), std::string::npos) << slurp(err);
    expectNothingLeft(file, workers);
  }
}

}  // namespace
}  // namespace vantrel::test
