// The recorder's camera input takes its pictures from the renderer: what the cameras draw is what
// the video shows.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/media/camera_input.h"
#include "engine/media/mp4_recorder.h"
#include "engine/media/recording_clock.h"
#include "engine/render/gl_frame_source.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "render_fixture.h"
#include "../media/recorder_probe.h"

namespace vantrel::test {
namespace {

TEST(RecorderFrames, VideoShowsWhatTheCamerasDraw) {
  VANTREL_REQUIRE_GPU();
  Player player;
  installGlFrameSource();
  // A camera clearing to blue with a red square filling the left half of a world-space canvas.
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
              {{"anchorMin", {0, 0}}, {"anchorMax", {0.5, 1}}, {"sizeDelta", {0, 0}}});
  b.component(half, "Image", {{"color", {1, 0, 0, 1}}});
  Instantiate(b.build());

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vantrel_recorder_frames";
  std::filesystem::remove_all(dir);
  std::string done;
  {
    media::MP4Recorder rec(180, 320, 30, 0, 0, [&](const std::string& p) { done = p; }, 360, "frames.mp4", 500000,
                           1.0f, media::RecorderOptions{.directory = dir.string()});
    auto clock = std::make_shared<media::RealtimeClock>();
    media::CameraInput input(rec, clock, {cam});
    for (int i = 0; i < 60; ++i) player.frame();  // one second at the default 1/60 s step
    input.dispose();
    rec.dispose();
    rec.waitUntilFinished();
  }
  ASSERT_FALSE(done.empty());
  int frames = 0;
  int leftRed = 0, rightBlue = 0;
  ASSERT_TRUE(media::test::decodeStream(done, AVMEDIA_TYPE_VIDEO, [&](const AVFrame& f) {
    ++frames;
    // Y and V of a pixel in each half (BT.601: red has high V, blue low V).
    const int y = f.height / 2;
    const uint8_t vLeft = f.data[2][(y / 2) * f.linesize[2] + f.width / 8];
    const uint8_t vRight = f.data[2][(y / 2) * f.linesize[2] + 3 * f.width / 8];
    leftRed += vLeft > 200;
    rightBlue += vRight < 130;
  }));
  EXPECT_GE(frames, 29);
  EXPECT_EQ(leftRed, frames) << "the red half is in every frame";
  EXPECT_EQ(rightBlue, frames) << "the camera's blue background is in every frame";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantrel::test
