// Frames per second of a preview-sized picture: a 720 x 1280 canvas of ten images and two texts
// over 500 particles, with the bloom on, drawn headless and read back every frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/player.h"
#include "engine/core/template.h"
#include "engine/render/gl_device.h"
#include "engine/render/gpu_resources.h"
#include "engine/render/graphics.h"
#include "engine/render/renderer.h"
#include "engine/scene2d/particle_system.h"
#include "engine/render/shader.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "module/effects/video_bloom.h"

namespace vantrel {
namespace {

// A scene of a camera with bloom, a canvas bound to that camera, and a particle system is built
// once, and the timed loop then only renders it and reads the picture back. The loop calls the
// renderer directly and does not step the player, so the figure is for drawing and not for a whole
// player frame. The helper here builds each image or text as a small template and instantiates it
// under the canvas.
Ref<GameObject> element(const Ref<GameObject>& parent, const char* type, Vector2 size, Vector2 pos) {
  TemplateBuilder b;
  int e = b.object(type);
  b.transform(e, RectTransform::staticType(), {{"sizeDelta", {size.x, size.y}}, {"anchoredPosition", {pos.x, pos.y}}});
  b.component(e, type);
  return Instantiate(b.build(), parent->transformRef());
}

void PreviewFrameWithBloom(benchmark::State& state) {
  // Checked before the scene is built, so a machine without a context reports a skipped benchmark.
  if (!gpu::Device::get()) {
    state.SkipWithError("no OpenGL ES 3 context");
    return;
  }
  Player player;
  player.screenWidth = 720;
  player.screenHeight = 1280;
  auto camGo = GameObject::Create("Camera");
  camGo->transform().localPosition = {0, 0, -10};
  auto cam = camGo->AddComponent<Camera>();
  auto bloom = camGo->AddComponent<VideoBloom>();
  bloom->videoBloomShader = Shader::Find("Vantrel/VideoBloom");

  TemplateBuilder b;
  int cv = b.object("Canvas");
  b.transform(cv, RectTransform::staticType());
  b.component(cv, "Canvas", {{"renderMode", "ScreenSpaceCamera"}});
  auto canvas = Instantiate(b.build());
  // The canvas is in camera mode, and the camera is a live object, so it is assigned after the
  // template has been instantiated.
  canvas->GetComponent<Canvas>()->worldCamera = cam;
  auto photo = makeObject<Texture>(512, 512);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) photo->SetPixel(x, y, {x / 512.0f, y / 512.0f, 0.5f, 1});
  auto sprite = Sprite::Create(photo, {0, 0, 512, 512}, {0.5f, 0.5f});
  for (int i = 0; i < 10; ++i) {
    // Two columns at x = -170 and 170, five rows from y = -480 to 480. Image 5 lands at (170, 0).
    // Rows are 240 apart and images 300 high, so neighbours in a column overlap by 60.
    auto img = element(canvas, "Image", {300, 300}, {float((i % 2) * 340 - 170), float((i / 2) * 240 - 480)})
                   ->GetComponent<Image>();
    img->sprite = sprite;
    // Images 0, 3, 6 and 9 are drawn partly filled, which mixes two image types in one canvas.
    if (i % 3 == 0) {
      img->imageType = ImageType::Filled;
      img->setFillAmount(0.7f);
    }
  }
  for (int i = 0; i < 2; ++i) {
    // The texts sit at y = 500 and y = -500.
    auto t = element(canvas, "Text", {680, 120}, {0, float(560 - i * 1120 + (i ? 60 : -60))})->GetComponent<Text>();
    t->text = i ? "Happy birthday" : "Summer 2024 in the mountains";
    t->fontSize = 48;
    t->color = {1, 1, 1, 1};
  }
  auto psGo = GameObject::Create("Particles");
  auto ps = psGo->AddComponent<ParticleSystem>();
  psGo->AddComponent<ParticleSystemRenderer>();
  // The limit equals the burst emitted below; a lower one would leave fewer particles to draw.
  ps->main.maxParticles = 500;
  ps->main.startSize = 0.3f;
  ps->shape.shapeType = ParticleShapeType::Box;
  ps->shape.scale = {5, 9, 0};
  ps->Stop(true);
  ps->Play();
  ps->Emit(500);

  // Declared outside the loop so that its storage can be reused from frame to frame.
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    Renderer::renderFrame();
    // Having the pixels in memory means the frame has really been drawn by the end of the
    // iteration, not merely queued.
    gpu::readPixels(*Graphics::screen(), pixels, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time is used because work done by the GPU or on driver threads does not show in this
// thread's CPU time.
BENCHMARK(PreviewFrameWithBloom)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
