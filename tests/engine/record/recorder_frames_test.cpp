// The recorder's camera input takes its pictures from the renderer: what the cameras draw is what
// the video shows.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/record/camera_input.h"
#include "engine/record/gl_frame_source.h"
#include "engine/record/mp4_recorder.h"
#include "engine/record/recording_clock.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "tests/engine/record/recorder_probe.h"
#include "tests/engine/render/render_fixture.h"

namespace vantrel::test {
namespace {

TEST(RecorderFrames, VideoShowsWhatTheCamerasDraw) {
  VANTREL_REQUIRE_GPU();
  Player player;
  installGlFrameSource();
  // A camera clearing to blue with red filling the top-left quarter of a world-space canvas.
  Ref<GameObject> camObj = GameObject::Create("Cam");
  camObj->transform().localPosition = {0, 0, -10};
  Ref<Camera> cam = camObj->AddComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 2;
  cam->clearFlags = CameraClearFlags::SolidColor;
  cam->backgroundColor = {0, 0, 1, 1};
  TemplateBuilder b;
  int canvas = b.object("Canvas");
  b.transform(canvas, RectTransform::staticType(), {{"sizeDelta", {2.25, 4}}});
  b.component(canvas, "Canvas", {{"renderMode", "WorldSpace"}});
  int half = b.object("Half", canvas);
  b.transform(half, RectTransform::staticType(),
              {{"anchorMin", {0, 0.5}}, {"anchorMax", {0.5, 1}}, {"sizeDelta", {0, 0}}});
  b.component(half, "Image", {{"color", {1, 0, 0, 1}}});
  Instantiate(b.build());

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vantrel_recorder_frames";
  std::filesystem::remove_all(dir);
  std::string done;
  {
    media::MP4Recorder rec(180, 320, 30, 0, 0, [&](const std::string& p) { done = p; }, 360, "frames.mp4", 500000,
                           1.0f, media::RecorderOptions{.directory = dir.string()});
    auto clock = std::make_shared<media::RecordingClock>();
    media::CameraInput input(rec, clock, {cam});
    for (int i = 0; i < 60; ++i) player.frame();  // one second at the default 1/60 s step
    input.dispose();
    rec.dispose();
    rec.waitUntilFinished();
  }
  ASSERT_FALSE(done.empty());
  int frames = 0;
  int topLeftRed = 0, topRightBlue = 0, bottomLeftBlue = 0;
  ASSERT_TRUE(media::test::decodeStream(done, AVMEDIA_TYPE_VIDEO, [&](const AVFrame& f) {
    ++frames;
    // The V plane (half size) in each quarter: red has a high V, blue a low one.
    auto v = [&](int x, int y) { return f.data[2][(y / 2) * f.linesize[2] + x / 2]; };
    topLeftRed += v(f.width / 4, f.height / 4) > 200;
    topRightBlue += v(3 * f.width / 4, f.height / 4) < 130;
    bottomLeftBlue += v(f.width / 4, 3 * f.height / 4) < 130;
  }));
  EXPECT_GE(frames, 29);
  EXPECT_EQ(topLeftRed, frames) << "the red quarter is in every frame, the right way up";
  EXPECT_EQ(topRightBlue, frames) << "the camera's blue background is in every frame";
  EXPECT_EQ(bottomLeftBlue, frames);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantrel::test
