// [Media][H264Encoder] each H.264 encoder the build holds, through the file writer: what a player
// decodes (pictures in order, their colours, keyframes), repeatable bytes under a fixed step, and
// the choice of encoder by name, by process default and by environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/record/h264_encoder.h"
#include "engine/record/video_file_encoder.h"
#include "tests/engine/record/recorder_probe.h"
#include "tests/engine/record/recorder_scene.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace vantrel::media::test {
namespace {

namespace fs = std::filesystem;

// Records a 60-picture synthetic clip through VideoFileEncoder, then reads the file back to check
// what was written. writeClip is the common path: it draws each picture, converts and encodes it,
// and returns the result of finish(), where the tests expect an empty string. EachEncoder runs for
// each name builtVideoEncoders() returns, while EncoderChoice tests how an empty encoder name is
// resolved. That resolution depends on process-wide state, a default and an environment variable,
// so tests that change either belong in the EncoderChoice fixture.
constexpr int kW = 320, kH = 240;

// 60 frames at 30 fps: the frame's number in stripes, and a red band along the bottom.
struct Clip {
  static constexpr int kFrames = 60;
  static void draw(VideoFrame& f, int i) {
    drawCode(f, i);
    const uint8_t red[3] = {255, 0, 0};
    // The band is drawn after the code, so it wins where they overlap. At height 240 it fills rows
    // 180 to 239, and the colour check samples row 240 * 7 / 8 = 210, well away from its edge.
    for (int y = f.height * 3 / 4; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        uint8_t* p = &f.rgba[(static_cast<size_t>(y) * f.width + x) * 4];
        p[0] = red[0];
        p[1] = red[1];
        p[2] = red[2];
      }
  }
};

// An encoder that cannot be used makes this throw instead of returning a message; the refusal
// tests rely on the exception passing through.
std::string writeClip(const std::string& path, const std::string& encoder, bool repeatable,
                      std::string* name = nullptr) {
  VideoFileEncoderSettings s;
  s.path = path;
  s.width = kW;
  s.height = kH;
  s.videoBitrate = 1'000'000;
  // At 30 fps this puts keyframes on pictures 0 and 30, the 0.0 s and 1.0 s expected below.
  s.keyframeSeconds = 1.0;
  s.videoEncoder = encoder;
  s.repeatable = repeatable;
  VideoFileEncoder w(s);
  if (name) *name = w.videoEncoderName();
  VideoFrame f;
  f.width = kW;
  f.height = kH;
  f.rgba.assign(static_cast<size_t>(kW) * kH * 4, 255);
  for (int i = 0; i < Clip::kFrames; ++i) {
    Clip::draw(f, i);
    FramePtr pic = w.convert(f);
    // The picture's index is its time in frames, so 60 pictures end at 60 / 30 = 2.0 s.
    w.encodeVideo(*pic, i);
  }
  return w.finish();
}

// A file that cannot be opened gives an empty string, so callers check the size before comparing
// two results.
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class EachEncoder : public testing::TestWithParam<std::string> {};

TEST_P(EachEncoder, WritesEveryPictureInOrderWithItsColourAndAKeyframeEverySecond) {
  TempDir dir("vantrel_h264_each");
  const std::string path = dir.file("clip.mp4");
  std::string name;
  ASSERT_EQ(writeClip(path, GetParam(), false, &name), "");
  EXPECT_EQ(name, GetParam() == "x264" ? "libx264" : GetParam());

  const FileFacts facts = probeFile(path);
  ASSERT_TRUE(facts.opened);
  EXPECT_TRUE(facts.indexFirst);
  EXPECT_EQ(facts.video.codec, "h264");
  EXPECT_EQ(facts.video.width, kW);
  EXPECT_EQ(facts.video.height, kH);
  EXPECT_NEAR(facts.video.frameRate, 30.0, 1e-6);
  EXPECT_NEAR(facts.video.duration, 2.0, 1e-3);
  ASSERT_EQ(facts.video.keyPts.size(), 2u);
  EXPECT_NEAR(facts.video.keyPts[0], 0.0, 1e-3);
  EXPECT_NEAR(facts.video.keyPts[1], 1.0, 1e-3);

  std::vector<int> codes;
  int lumaOfRed = -1;
  std::string range;
  ASSERT_TRUE(decodeStream(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame& pic) {
    codes.push_back(readCode(pic));
    // Rows are linesize bytes apart, which can be more than the width because of padding. The
    // value kept is that of the last picture decoded.
    lumaOfRed = pic.data[0][(pic.height * 7 / 8) * pic.linesize[0] + pic.width / 2];
    range = av_color_range_name(static_cast<AVColorRange>(pic.color_range));
  }));
  // The count must be fatal on a mismatch, since the loop below indexes codes up to kFrames.
  ASSERT_EQ(codes.size(), static_cast<size_t>(Clip::kFrames));
  for (int i = 0; i < Clip::kFrames; ++i) EXPECT_EQ(codes[static_cast<size_t>(i)], i) << "frame " << i;
  // Limited range with the SD matrix: pure red is Y 81 (16 + 219 * 0.299).
  EXPECT_NEAR(lumaOfRed, 81, 3);
  EXPECT_EQ(range, "tv");
}

TEST_P(EachEncoder, TheSamePicturesGiveTheSameBytesWhenRepeatable) {
  TempDir dir("vantrel_h264_repeat");
  ASSERT_EQ(writeClip(dir.file("a.mp4"), GetParam(), true), "");
  ASSERT_EQ(writeClip(dir.file("b.mp4"), GetParam(), true), "");
  const std::string a = bytesOf(dir.file("a.mp4"));
  ASSERT_GT(a.size(), 1000u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole MP4 files.
  EXPECT_TRUE(a == bytesOf(dir.file("b.mp4")));
}

// The encoder's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Built, EachEncoder, testing::ValuesIn(builtVideoEncoders()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });
// A build with no encoder gives an empty list, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EachEncoder);

// Restores the process default and the environment variable after a test that changes them.
class EncoderChoice : public testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because a later setenv may invalidate the pointer; hadEnv_ tells an
    // unset variable from one set to an empty string.
    if (const char* v = std::getenv("VANTREL_VIDEO_ENCODER")) saved_ = v, hadEnv_ = true;
  }
  void TearDown() override {
    setDefaultVideoEncoder("");
    if (hadEnv_) setenv("VANTREL_VIDEO_ENCODER", saved_.c_str(), 1);
    else unsetenv("VANTREL_VIDEO_ENCODER");
  }
  std::string saved_;
  bool hadEnv_ = false;
};

TEST_F(EncoderChoice, TheProcessDefaultComesBeforeTheEnvironmentWhichComesBeforeTheBuild) {
  const auto built = builtVideoEncoders();
  ASSERT_FALSE(built.empty());
  unsetenv("VANTREL_VIDEO_ENCODER");
  setDefaultVideoEncoder("");
  EXPECT_EQ(defaultVideoEncoder(), built.front());
  setenv("VANTREL_VIDEO_ENCODER", built.back().c_str(), 1);
  EXPECT_EQ(defaultVideoEncoder(), built.back());
  // The variable still names built.back() here, so getting the front one shows that the process
  // default wins.
  setDefaultVideoEncoder(built.front());
  EXPECT_EQ(defaultVideoEncoder(), built.front());

  TempDir dir("vantrel_h264_default");
  std::string name;
  // An empty name makes the writer resolve the encoder itself, with the default set above still in
  // force.
  ASSERT_EQ(writeClip(dir.file("d.mp4"), "", false, &name), "");
  EXPECT_EQ(name, built.front() == "x264" ? "libx264" : built.front());
}

TEST_F(EncoderChoice, AnEncoderNotBuiltIsRefusedByNameAndLeavesNoFile) {
  // Caught by hand because the message is checked too. This path throws invalid_argument, a
  // logic_error, while opening a writer with a bad name throws runtime_error.
  try {
    setDefaultVideoEncoder("h263");
    ADD_FAILURE() << "an unknown default was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("no video encoder \"h263\" in this build (built: "), std::string::npos)
        << e.what();
  }
  TempDir dir("vantrel_h264_refused");
  const struct {
    std::string name, message;
  } cases[] = {
      {"mpeg4", "no H.264 encoder named mpeg4"},
      {"no-such-encoder", "no H.264 encoder named no-such-encoder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name + ".mp4");
    try {
      writeClip(path, c.name, false);
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(fs::exists(path));
  }
  // An environment variable naming nothing usable fails the recording with the reason; the
  // recorder's creation reports it (MP4Recorder throws).
  setenv("VANTREL_VIDEO_ENCODER", "no-such-encoder", 1);
  // The variable is reached only while no process default is set, so the refused h263 call above
  // must not have stored its name.
  EXPECT_THROW(writeClip(dir.file("env.mp4"), "", false), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir.file("env.mp4")));
}

}  // namespace
}  // namespace vantrel::media::test
