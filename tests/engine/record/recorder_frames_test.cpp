// The recorder's camera input takes its pictures from the renderer: what the cameras draw is what
// the video shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "engine/record/camera_input.h"
#include "engine/record/gl_frame_source.h"
#include "engine/record/mp4_recorder.h"
#include "engine/record/recording_clock.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/text.h"
#include "engine/render/graphics.h"
#include "engine/render/renderer.h"
#include "tests/engine/record/recorder_probe.h"
#include "tests/engine/record/recorder_scene.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/engine/render/scene_builder.h"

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

  // Each process its own folder: the x264 and OpenH264 runs of this test run side by side.
  const media::test::TempDir tmp("vantrel_recorder_frames");
  const std::filesystem::path& dir = tmp.path();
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
}

// Headless, with only a recording watching, a camera that the recording draws again into its own
// frame does not also draw into its target while nothing reads that target.
TEST(RecorderFrames, ACameraOnlyTheRecordingShowsSkipsItsOwnTarget) {
  VANTREL_REQUIRE_GPU();
  Player player;
  installGlFrameSource();
  Renderer::setDrawOnlyWhenWatched(true);
  auto camera = [](const char* name, Color background, const Ref<RenderTexture>& target) {
    Ref<GameObject> go = GameObject::Create(name);
    go->transform().localPosition = {0, 0, -10};
    Ref<Camera> cam = go->AddComponent<Camera>();
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = background;
    cam->targetTexture = target;
    return cam;
  };
  auto target = makeObject<RenderTexture>(32, 32, 24, RenderTextureFormat::ARGB32);
  Ref<Camera> recorded = camera("Recorded", {0, 0, 1, 1}, target);
  auto other = makeObject<RenderTexture>(32, 32, 24, RenderTextureFormat::ARGB32);
  Ref<Camera> elsewhere = camera("Elsewhere", {1, 0, 0, 1}, other);
  auto mark = [](RenderTexture& t) {
    ASSERT_TRUE(gpu::bindTarget(&t));
    gpu::clear(true, {0, 1, 0, 1}, true);
  };

  // Each process its own folder: the x264 and OpenH264 runs of this test run side by side.
  const media::test::TempDir tmp("vantrel_recorder_unread");
  const std::filesystem::path& dir = tmp.path();
  std::string done;
  int blueFrames = 0, frames = 0;
  {
    media::MP4Recorder rec(64, 64, 30, 0, 0, [&](const std::string& p) { done = p; }, 360, "unread.mp4", 500000,
                           1.0f, media::RecorderOptions{.directory = dir.string()});
    auto clock = std::make_shared<media::RecordingClock>();
    media::CameraInput input(rec, clock, {recorded});
    mark(*target);
    mark(*other);
    for (int i = 0; i < 4; ++i) player.frame();
    expectColor(pixelAt(*target, 16, 16), {0, 1, 0}, 0.01f, "nothing reads the recorded camera's target");
    expectColor(pixelAt(*other, 16, 16), {1, 0, 0}, 0.01f, "a camera no recording draws still draws");

    // A reader anywhere in the scene, even one not shown now, makes the camera draw its target.
    Ref<GameObject> reader = GameObject::Create("Reader");
    reader->AddComponent<RawImage>()->texture = target;
    reader->SetActive(false);
    for (int i = 0; i < 2; ++i) player.frame();
    expectColor(pixelAt(*target, 16, 16), {0, 0, 1}, 0.01f, "a raw image reads the target");
    Destroy(reader);
    player.frame();
    mark(*target);
    for (int i = 0; i < 2; ++i) player.frame();
    expectColor(pixelAt(*target, 16, 16), {0, 1, 0}, 0.01f, "the reader is gone");

    // A second camera drawing over it into the same target: the target is no longer the recorded
    // camera's picture alone, so both draw.
    elsewhere->targetTexture = target;
    elsewhere->depth = 1;
    elsewhere->clearFlags = CameraClearFlags::Depth;
    for (int i = 0; i < 2; ++i) player.frame();
    expectColor(pixelAt(*target, 16, 16), {0, 0, 1}, 0.01f, "a target shared by two cameras is drawn");
    input.dispose();
    rec.dispose();
    rec.waitUntilFinished();
  }
  Renderer::setDrawOnlyWhenWatched(false);
  ASSERT_FALSE(done.empty());
  ASSERT_TRUE(media::test::decodeStream(done, AVMEDIA_TYPE_VIDEO, [&](const AVFrame& f) {
    ++frames;
    blueFrames += f.data[1][(f.height / 4) * f.linesize[1] + f.width / 4] > 200;  // high U: blue
  }));
  EXPECT_GT(frames, 0);
  EXPECT_EQ(blueFrames, frames) << "the recording shows the recorded camera in every frame";
}


// A recorded camera whose picture is a plain copy of another camera's target (an export's output
// camera over the theme's picture) is read from that target instead of drawn: the pixels are the
// same, texels that are not opaque included. What is more than a plain copy is drawn.
TEST(RecorderFrames, APlainCopyOfACameraTargetIsReadFromItWithTheSamePixels) {
  VANTREL_REQUIRE_GPU();
  Player player;
  installGlFrameSource();
  constexpr int kW = 64, kH = 48;
  auto themeTarget = makeObject<RenderTexture>(kW, kH, 24, RenderTextureFormat::ARGB32);
  Ref<Camera> theme = makeCamera("Theme", 0, {0.2f, 0.4f, 0.6f, 1});
  theme->clearFlags = CameraClearFlags::SolidColor;
  theme->targetTexture = themeTarget;
  auto themeCanvas = makeCanvas("ThemeCanvas");
  themeCanvas->GetComponent<Canvas>()->renderMode = RenderMode::ScreenSpaceCamera;
  themeCanvas->GetComponent<Canvas>()->worldCamera = theme;
  Ref<Image> spot = makeElement(themeCanvas, "Image", {30, 20}, {-10, 6})->GetComponent<Image>();
  spot->color = {1, 0.1f, 0.3f, 1};

  Ref<Camera> output = makeCamera("Output", 1, {0, 0, 0, 1});
  output->clearFlags = CameraClearFlags::SolidColor;
  output->targetTexture = makeObject<RenderTexture>(kW, kH, 24, RenderTextureFormat::ARGB32);
  auto outCanvas = makeCanvas("OutputCanvas");
  outCanvas->GetComponent<Canvas>()->renderMode = RenderMode::ScreenSpaceCamera;
  outCanvas->GetComponent<Canvas>()->worldCamera = output;
  Ref<GameObject> surface = makeElement(outCanvas, "RawImage", {0, 0});
  auto surfaceRect = surface->GetComponent<RectTransform>();
  surfaceRect->setAnchorMin({0, 0});
  surfaceRect->setAnchorMax({1, 1});
  Ref<RawImage> raw = surface->GetComponent<RawImage>();
  raw->texture = themeTarget;

  GlFrameSource source;
  std::vector<Camera*> recorded{output.get()};
  auto picture = [&](bool readCopies) {
    GlFrameSource::setReadCopiedTextures(readCopies);
    player.frame();
    auto frame = std::make_unique<media::VideoFrame>();
    frame->width = kW;
    frame->height = kH;
    std::vector<uint8_t> got;
    EXPECT_TRUE(source.requestFrame(recorded, std::move(frame), [&](std::unique_ptr<media::VideoFrame> f) { got = f->rgba; }));
    source.flush();
    GlFrameSource::setReadCopiedTextures(true);
    return got;
  };
  struct Case {
    const char* name;
    std::function<void()> change, undo;
    bool copy;
  };
  Ref<GameObject> caption;
  const Case cases[] = {
      {"a plain copy", [] {}, [] {}, true},
      {"texels that are not opaque",
       [&] {
         theme->backgroundColor = {0.2f, 0.4f, 0.6f, 0};
         spot->color = {1, 0.1f, 0.3f, 0.45f};
       },
       [&] {
         theme->backgroundColor = {0.2f, 0.4f, 0.6f, 1};
         spot->color = {1, 0.1f, 0.3f, 1};
       },
       true},
      {"tinted", [&] { raw->color = {1, 1, 1, 0.5f}; }, [&] { raw->color = {1, 1, 1, 1}; }, false},
      {"a caption over it",
       [&] {
         caption = makeElement(outCanvas, "Text", {60, 20});
         caption->GetComponent<Text>()->text = "Hi";
       },
       [&] { Destroy(caption); },
       false},
      {"mirrored", [&] { surface->transform().localScale = {-1, 1, 1}; },
       [&] { surface->transform().localScale = {1, 1, 1}; }, false},
      {"a background that is not black", [&] { output->backgroundColor = {0.3f, 0, 0, 1}; },
       [&] { output->backgroundColor = {0, 0, 0, 1}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    player.frame();
    const Ref<RenderTexture> copied = Renderer::copiedTexture({output}, kW, kH);
    EXPECT_EQ(copied.get(), c.copy ? themeTarget.get() : nullptr);
    const std::vector<uint8_t> read = picture(true), drawn = picture(false);
    ASSERT_EQ(read.size(), static_cast<size_t>(kW * kH * 4));
    EXPECT_TRUE(read == drawn) << "the picture read differs from the one drawn";
    c.undo();
    player.frame();
  }
  EXPECT_FALSE(Renderer::copiedTexture({output}, kW / 2, kH / 2).get()) << "a frame of another size is drawn";
}

}  // namespace
}  // namespace vantrel::test
