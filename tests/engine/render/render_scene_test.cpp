// Cameras, the post-processing hook, the screen, and the drawing of UI and scene elements
// (checked by sampling pixels, and against golden images).
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/log.h"
#include "engine/core/reflect.h"
#include "engine/render/graphics.h"
#include "engine/render/image_effect.h"
#include "engine/render/render_texture_pool.h"
#include "engine/render/renderer.h"
#include "engine/scene2d/lights.h"
#include "engine/scene2d/line_renderer.h"
#include "engine/render/render_world.h"
#include "engine/render/ui_pass.h"
#include "engine/scene2d/particle_system.h"
#include "engine/ui/ui_effects.h"
#include "engine/render/render_fixture.h"
#include "engine/render/scene_builder.h"

namespace vantrel::test {

/// Records the hook calls it gets and tints the picture by `tint` (or throws).
class RecordingEffect : public ImageEffect {
  VANTREL_OBJECT(RecordingEffect, ImageEffect)
 public:
  // The pointers own nothing. They tell which target an effect was given, and reading through one
  // is valid while that target lives.
  struct Call {
    const RenderTexture* source;
    const RenderTexture* destination;
  };
  // One list is shared by all effects, so their order across components can be read from it. It
  // keeps growing from frame to frame, and a test has to clear it before counting.
  static std::vector<std::pair<std::string, Call>>& calls() {
    static std::vector<std::pair<std::string, Call>> c;
    return c;
  }
  std::string label;
  bool fail = false;
  // The call is recorded before the throw, so a failing effect still appears in the list. It then
  // leaves dst untouched, and passing the picture on is up to the renderer. Otherwise the picture
  // is turned to its negative, which undoes itself when applied twice.
  void OnRenderImage(const Ref<RenderTexture>& src, const Ref<RenderTexture>& dst) override {
    calls().push_back({label, {src.get(), dst.get()}});
    if (fail) throw std::runtime_error("effect broke");
    auto m = makeObject<Material>("Test/Negative");
    Graphics::Blit(src, dst, m, 0);
  }
};
VANTREL_REGISTER(RecordingEffect) {}

namespace {

const bool kNegative = [] {
  // Registered during static initialisation, before a test runs, so RecordingEffect can use the
  // name although its class stands above this code.
  registerShaderSource("Test/Negative", {{},
                                         {{"uniform sampler2D _MainTex; void main() { vec4 c = texture(_MainTex, v_uv);"
                                           " fragColor = vec4(1.0 - c.rgb, 1.0); }",
                                           BlendMode::Off}}});
  return true;
}();

class RenderScene : public ::testing::Test {
 protected:
  void SetUp() override {
    VANTREL_REQUIRE_GPU();
    // The pixel positions in the tests are worked out for this square screen, whose centre is at
    // (48, 48). Tests that need another size set it again before drawing.
    player.screenWidth = 96;
    player.screenHeight = 96;
  }
  // Each call draws a new frame straight through the Renderer, without player.frame(), so a test
  // can change a component and look at the result at once. EXPECT is used because ASSERT cannot
  // return from a function with a result.
  Ref<RenderTexture> screen() {
    std::string error;
    EXPECT_TRUE(Renderer::renderFrame(&error)) << error;
    return Graphics::screen();
  }
  Player player;
};

TEST_F(RenderScene, CamerasDrawInDepthOrderWithTheirClearFlagsViewportsAndTargets) {
  auto back = makeCamera("Back", 0, {1, 0, 0, 1});
  auto front = makeCamera("Front", 5, {0, 0, 1, 1});
  // The left half of 96 pixels is columns 0 to 47, so x = 10 lies inside this viewport and x = 80
  // outside it.
  front->rect = {0, 0, 0.5f, 1};
  auto target = makeObject<RenderTexture>(32, 32, 24, RenderTextureFormat::ARGB32);
  auto offscreen = makeCamera("Offscreen", -3, {0, 1, 0, 1});
  offscreen->targetTexture = target;
  auto s = screen();
  expectColor(pixelAt(*s, 10, 48), {0, 0, 1}, 0.01f, "the later camera's viewport");
  expectColor(pixelAt(*s, 80, 48), {1, 0, 0}, 0.01f, "the earlier camera elsewhere");
  expectColor(pixelAt(*target, 16, 16), {0, 1, 0}, 0.01f, "a camera with a target draws there");

  front->clearFlags = CameraClearFlags::Depth;
  s = screen();
  expectColor(pixelAt(*s, 10, 48), {1, 0, 0}, 0.01f, "clearing depth only keeps the colour below");
  // The offscreen camera stays enabled, but it draws into its own target and so leaves the screen
  // black.
  back->SetEnabled(false);
  front->SetEnabled(false);
  s = screen();
  expectColor(pixelAt(*s, 10, 48), {0, 0, 0}, 0.01f, "no camera: a black screen");
}

TEST_F(RenderScene, CullingMaskAndOrthographicSizeDecideWhatIsSeen) {
  auto cam = makeCamera("Cam", 0, {0, 0, 0, 1}, 1);
  auto lightGo = GameObject::Create("Light");
  lightGo->layer = 3;
  lightGo->transform().localPosition = {0.5f, 0, 0};
  auto light = lightGo->AddComponent<Light2D>();
  light->radius = 0.4f;
  light->color = {1, 1, 1, 1};
  // Orthographic size 1: x = 0.5 lands three quarters across the screen.
  expectColor(pixelAt(*screen(), 72, 48), {1, 1, 1}, 0.2f, "light centre");
  expectColor(pixelAt(*screen(), 24, 48), {0, 0, 0}, 0.01f, "outside the light");
  // Clears bit 3 alone, so the other layers stay visible; the -1 further down sets all bits again.
  cam->cullingMask = ~(1 << 3);
  expectColor(pixelAt(*screen(), 72, 48), {0, 0, 0}, 0.01f, "layer 3 is culled");
  cam->cullingMask = -1;
  // The view is now 4 units wide, so the light lands at (0.5 + 2) / 4 * 96 = 60 instead of (0.5 +
  // 1) / 2 * 96 = 72.
  cam->orthographicSize = 2;
  expectColor(pixelAt(*screen(), 60, 48), {1, 1, 1}, 0.2f, "a larger view moves the light inwards");
}

TEST_F(RenderScene, EffectsRunInComponentOrderAndHandOnTheirPictures) {
  // The list is static and may hold calls from earlier frames, which would upset the count of 2
  // below.
  RecordingEffect::calls().clear();
  auto cam = makeCamera("Cam", 0, {0.2f, 0.4f, 0.6f, 1});
  auto a = cam->gameObject()->AddComponent<RecordingEffect>();
  a->label = "first";
  auto b = cam->gameObject()->AddComponent<RecordingEffect>();
  b->label = "second";
  auto s = screen();
  auto& calls = RecordingEffect::calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, "first");
  EXPECT_EQ(calls[1].first, "second");
  // The first effect's output is the very target the second reads, with no copy in between. The
  // colour goes 0.2 to 0.8 and back to 0.2 in red.
  EXPECT_EQ(calls[0].second.destination, calls[1].second.source) << "each effect reads what the one before wrote";
  EXPECT_EQ(calls[1].second.destination, s.get()) << "the last effect writes the camera's target";
  EXPECT_EQ(calls[0].second.source->width, 96);
  expectColor(pixelAt(*s, 5, 5), {0.2f, 0.4f, 0.6f}, 0.01f, "two negatives cancel");
  EXPECT_EQ(RenderTexturePool::inUse(), 0) << "every temporary target is back in the pool";

  // One negative remains, so (0.2, 0.4, 0.6) comes out as (0.8, 0.6, 0.4). The second effect stays
  // disabled for the failure check as well.
  b->SetEnabled(false);
  expectColor(pixelAt(*screen(), 5, 5), {0.8f, 0.6f, 0.4f}, 0.01f, "a disabled effect is skipped");

  LogCapture log;
  // The effect now throws before it draws, and with the other one disabled the camera's own colour
  // has to reach the screen. The pool check after it shows that the temporary targets are given
  // back on this path too.
  a->fail = true;
  expectColor(pixelAt(*screen(), 5, 5), {0.2f, 0.4f, 0.6f}, 0.01f, "a failing effect passes the picture on");
  EXPECT_TRUE(log.contains("effect broke"));
  EXPECT_EQ(RenderTexturePool::inUse(), 0);
}

TEST_F(RenderScene, TheFrameLoopDrawsAndScreenshotsFollowTheScreenSize) {
  auto cam = makeCamera("Cam", 0, {0, 1, 0, 1});
  player.frame();
  EXPECT_EQ(Renderer::lastFrameDrawn(), player.frameCount()) << "a camera makes the player draw its frames";
  // No frame is run between the change and the screenshot, so saving has to deliver the new size
  // by itself.
  Screen::SetResolution(40, 24, false);
  const std::string path = std::string(VANTREL_BINARY_DIR) + "/render-screenshot.png";
  std::string error;
  ASSERT_TRUE(saveScreenPng(path, &error)) << error;
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  ASSERT_TRUE(readPng(path, &w, &h, &px, &error)) << error;
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 24);
  // Byte 1 is the green channel of the first pixel, since readPng gives four bytes for a pixel in
  // RGBA order.
  EXPECT_EQ(px[1], 255);
  EXPECT_FALSE(saveScreenPng("/nonexistent-dir/shot.png", &error));
}

// What an origin number means depends on the method: 0 is the left for Horizontal and the bottom
// for Radial360, while 1 is the right for Horizontal and the top for Vertical. The amount is a
// share from 0 to 1.
struct FillCase {
  const char* name;
  FillMethod method;
  int origin;
  bool clockwise;
  float amount;
  std::vector<Vector2> filled, empty;  // points in 0..1 of the image, y up
};

TEST_F(RenderScene, FilledImagesCoverTheirShare) {
  // The points lie well inside or outside the filled part, away from its edges. Clockwise from the
  // bottom leads to the left, so a quarter of Radial360 fills the lower left. At 0.9 from the top,
  // the last 36 degrees before the top stay empty; the point (0.45, 0.9) is about 7 degrees left
  // of it and falls in that gap.
  const FillCase cases[] = {
      {"horizontal from the left", FillMethod::Horizontal, 0, true, 0.3f, {{0.1f, 0.5f}}, {{0.5f, 0.5f}}},
      {"horizontal from the right", FillMethod::Horizontal, 1, true, 0.3f, {{0.9f, 0.5f}}, {{0.5f, 0.5f}}},
      {"vertical from the top", FillMethod::Vertical, 1, true, 0.5f, {{0.5f, 0.8f}}, {{0.5f, 0.2f}}},
      {"radial 360 from the bottom, clockwise", FillMethod::Radial360, 0, true, 0.25f, {{0.2f, 0.2f}},
       {{0.8f, 0.2f}, {0.2f, 0.8f}, {0.8f, 0.8f}}},
      {"radial 360 from the bottom, counter-clockwise", FillMethod::Radial360, 0, false, 0.25f, {{0.8f, 0.2f}},
       {{0.2f, 0.2f}, {0.8f, 0.8f}}},
      {"radial 360 most of the way", FillMethod::Radial360, 2, true, 0.9f, {{0.8f, 0.8f}, {0.2f, 0.2f}, {0.2f, 0.8f}},
       {{0.45f, 0.9f}}},
      {"radial 180 from the bottom, clockwise", FillMethod::Radial180, 0, true, 0.5f, {{0.2f, 0.4f}}, {{0.8f, 0.4f}}},
      {"radial 90 from the bottom left, clockwise", FillMethod::Radial90, 0, true, 0.5f, {{0.2f, 0.7f}}, {{0.7f, 0.2f}}},
      {"radial 90 from the bottom left, counter-clockwise", FillMethod::Radial90, 0, false, 0.5f, {{0.7f, 0.2f}},
       {{0.2f, 0.7f}}},
      {"nothing at 0", FillMethod::Radial360, 0, true, 0, {}, {{0.5f, 0.5f}, {0.1f, 0.1f}}},
  };
  auto canvas = makeCanvas("Canvas");
  auto go = makeElement(canvas, "Image", {80, 80});
  auto img = go->GetComponent<Image>();
  img->imageType = ImageType::Filled;
  img->color = {1, 1, 0, 1};
  // One image serves all cases. Each case sets the method, origin, direction and amount, so
  // nothing carries over from the one before.
  for (const auto& c : cases) {
    img->fillMethod = c.method;
    img->fillOrigin = c.origin;
    img->fillClockwise = c.clockwise;
    img->setFillAmount(c.amount);
    auto s = screen();
    // The 80-pixel image is centred on the 96-pixel screen, which leaves a margin of 8. Case
    // points count y upwards and pixelAt counts it from the top, hence the subtraction: (0.2, 0.2)
    // becomes pixel (24, 72).
    auto at = [&](Vector2 p) { return pixelAt(*s, int(8 + p.x * 80), int(96 - (8 + p.y * 80))); };
    for (Vector2 p : c.filled) expectColor(at(p), {1, 1, 0}, 0.02f, std::string(c.name) + ": filled");
    for (Vector2 p : c.empty) expectColor(at(p), {0, 0, 0}, 0.02f, std::string(c.name) + ": empty");
  }
}

TEST_F(RenderScene, CanvasesDrawInSortingOrderAndChildrenOverParents) {
  // The canvas meant to be on top is made first, so drawing in order of creation would fail the
  // test.
  auto top = makeCanvas("Top", 5);
  auto bottom = makeCanvas("Bottom", -1);
  makeElement(top, "Image", {20, 20})->GetComponent<Image>()->color = {0, 0, 1, 1};
  auto parent = makeElement(bottom, "Image", {60, 60});
  parent->GetComponent<Image>()->color = {1, 0, 0, 1};
  makeElement(parent, "Image", {40, 40})->GetComponent<Image>()->color = {0, 1, 0, 1};
  auto s = screen();
  // The squares share their centre: the blue one spans columns 38 to 57, the green one 28 to 67
  // and the red one 18 to 77. Columns 48, 34 and 22 therefore each show a different one.
  expectColor(pixelAt(*s, 48, 48), {0, 0, 1}, 0.01f, "the higher sorting order on top");
  expectColor(pixelAt(*s, 34, 48), {0, 1, 0}, 0.01f, "a child over its parent");
  expectColor(pixelAt(*s, 22, 48), {1, 0, 0}, 0.01f, "the parent");
}

TEST_F(RenderScene, UiEffectsTintTheirElement) {
  auto canvas = makeCanvas("Canvas");
  auto go = makeElement(canvas, "Image", {96, 96});
  auto grad = go->AddComponent<UIGradient>();
  grad->color1 = {1, 0, 0, 1};
  grad->color2 = {0, 0, 1, 1};
  auto s = screen();
  // Two columns in from the edge the blend already holds between 2 and 3 per cent of the other
  // colour, which the tolerance of 0.06 allows for.
  expectColor(pixelAt(*s, 2, 48), {1, 0, 0}, 0.06f, "horizontal gradient: colour 1 on the left");
  expectColor(pixelAt(*s, 93, 48), {0, 0, 1}, 0.06f, "colour 2 on the right");
  // With the gradient off, the tone effect alone works on the plain red set below.
  grad->SetEnabled(false);
  auto tone = go->AddComponent<UIToneEffect>();
  go->GetComponent<Image>()->color = {1, 0, 0, 1};
  tone->toneMode = ToneMode::Grayscale;
  tone->toneLevel = 1;
  // The grey value is the weight of red in the BT.601 luma formula, since green and blue are 0.
  expectColor(pixelAt(*screen(), 48, 48), {0.299f, 0.299f, 0.299f}, 0.02f, "full grey tone");
  tone->toneMode = ToneMode::Nega;
  tone->toneLevel = 0.5f;
  // The negative of red is (0, 1, 1); halfway between the two, every channel is 0.5.
  expectColor(pixelAt(*screen(), 48, 48), {0.5f, 0.5f, 0.5f}, 0.02f, "half a negative");
}

// What lies under an element that covers the camera's viewport opaquely is not drawn; an element
// that lets anything show through, or misses a pixel, hides nothing.
TEST_F(RenderScene, ElementsUnderAnOpaqueCoverAreNotDrawn) {
  // Makes a green sprite whose transparency comes from its texture alone, so the cover test has to
  // look at the texture's content and not just at the image's colour.
  auto texture = [](float alpha) {
    auto t = solidTexture(4, 4, {0, 1, 0, alpha});
    return Sprite::Create(t, {0, 0, 4, 4}, {0.5f, 0.5f});
  };
  struct Case {
    const char* name;
    std::function<void(GameObject&, Image&)> setup;
    bool hides;           // the red element under it is left out
    Color corner;         // pixel (0, 0)
    // 0 means that the count follows from hides: 2 draws when the red element is left out, 3 when
    // it is drawn whole.
    unsigned draws = 0;   // draw calls, when not those hiding or not gives
  };
  // Green at half strength over red gives (0.5, 0.5, 0), which appears only if the red one was
  // really drawn beneath.
  const Color green{0, 1, 0, 1}, half{0.5f, 0.5f, 0, 1}, red{1, 0, 0, 1};
  // The corner pixel is where a cover falls short first: a 96-pixel square turned by 5 degrees
  // uncovers it. A full picture is not enough to hide what is below: the filled image paints the
  // corner green, yet the red one is still drawn.
  const Case cases[] = {
      {"plain colour", [](GameObject&, Image&) {}, true, green},
      {"opaque texture", [&](GameObject&, Image& i) { i.sprite = texture(1); }, true, green},
      {"half-transparent colour", [](GameObject&, Image& i) { i.color.a = 0.5f; }, false, half},
      {"half-transparent texture", [&](GameObject&, Image& i) { i.sprite = texture(0.5f); }, false, half},
      {"material colour half transparent",
       [](GameObject&, Image& i) {
         // The image itself stays opaque here; the transparency comes from the material's colour
         // alone.
         i.material = makeObject<Material>("UI/Default");
         i.material->setColor({1, 1, 1, 0.5f});
       },
       false, half},
      {"gradient half transparent",
       [](GameObject& go, Image&) {
         // Both ends are white at half alpha, so the green is kept and only its opacity drops.
         auto g = go.AddComponent<UIGradient>();
         g->color1 = g->color2 = {1, 1, 1, 0.5f};
       },
       false, half},
      {"turned a little", [](GameObject& go, Image&) { go.transform().setLocalEulerAngles({0, 0, 5}); }, false, red},
      {"turned, but large enough",
       [](GameObject& go, Image&) {
         // From the centre to a screen corner is 48 * 1.414, about 68 pixels, and the sides of a
         // 200-pixel square are 100 away from its centre at any angle, so it covers the viewport.
         go.transform().setLocalEulerAngles({0, 0, 20});
         go.GetComponent<RectTransform>()->setSizeDelta({200, 200});
       },
       true, green},
      // The red one is drawn only around what the cover paints: through four scissors.
      {"two pixels short", [](GameObject& go, Image&) { go.GetComponent<RectTransform>()->setSizeDelta({92, 92}); },
       false, red, 6},
      {"filled", [](GameObject&, Image& i) { i.imageType = ImageType::Filled; }, false, green},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cam = makeCamera("Cam", 0, {0, 0, 0, 1});
    auto canvasGo = makeCanvas("Canvas");
    auto canvas = canvasGo->GetComponent<Canvas>();
    canvas->renderMode = RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = cam;
    // The order of creation is the drawing order: red below, then the cover, then the small blue
    // one. The blue one lies inside the cover and must be drawn in every case, which is why the
    // lowest count is 2.
    makeElement(canvasGo, "Image", {96, 96})->GetComponent<Image>()->color = red;
    auto cover = makeElement(canvasGo, "Image", {96, 96});
    auto img = cover->GetComponent<Image>();
    img->color = green;
    // Runs after the defaults are set, so a case states just what differs from an opaque green
    // cover of full size.
    c.setup(*cover, *img);
    makeElement(canvasGo, "Image", {10, 10})->GetComponent<Image>()->color = {0, 0, 1, 1};
    screen();  // textures reach the GPU in the first frame; covering is decided from the next
    // The counter is a running total, so the draws of one frame are the difference around it.
    const uint64_t before = gpu::drawCallsMade();
    auto s = screen();
    EXPECT_EQ(gpu::drawCallsMade() - before, c.draws ? c.draws : c.hides ? 2u : 3u);
    expectColor(pixelAt(*s, 0, 0), c.corner, 0.02f, "corner");
    expectColor(pixelAt(*s, 48, 48), {0, 0, 1}, 0.01f, "what is drawn after the cover");
    Destroy(canvasGo);
    Destroy(cam->gameObject());
    // The exact draw counts of the next case hold only if this case's camera and canvas are gone
    // by then, so a frame is run after destroying them.
    player.frame();
  }
}

// An image drawn before an opaque, upright element leaves out the pixels that element paints (it
// is drawn through scissors around them); every pixel comes out exactly as when it draws whole.
// Each case says whether the leaving out happens (more draw calls), so that both ways are seen.
TEST_F(RenderScene, ImagesLeaveOutWhatALaterOpaqueElementPaintsPixelForPixel) {
  player.screenWidth = 192;
  player.screenHeight = 192;
  // Red follows x and green follows y, so each of the 256 texels has its own colour and a shift by
  // one texel shows. Texel (3, 5), for example, is (3/15, 5/15, 6/15). Alpha is 1, so the texture
  // itself is opaque.
  auto pattern = [] {
    auto t = makeObject<Texture>(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) t->SetPixel(x, y, {x / 15.0f, y / 15.0f, ((x ^ y) & 15) / 15.0f, 1});
    return Sprite::Create(t, {0, 0, 16, 16}, {0.5f, 0.5f});
  };
  struct Scene {
    Ref<Camera> cam;
    Ref<GameObject> first, second;  // canvases
    Ref<GameObject> under, over;    // the translucent image and the opaque one
  };
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    bool leavesOut;
  };
  // Leaving out depends on drawing order, opacity and upright edges. A quarter turn keeps the
  // edges upright, 5 degrees does not, and an alpha of 0.99 already lets the lower image show
  // through. With the opaque image drawn first, the elements after it are translucent and cover
  // nothing.
  const Case cases[] = {
      {"a smaller opaque image at a fraction of a pixel", [](Scene&) {}, true},
      {"the opaque image in a later canvas",
       [](Scene& s) { s.over->transform().SetParent(s.second->transformRef(), false); }, true},
      {"the opaque image drawn first", [](Scene& s) { s.over->transform().SetSiblingIndex(0); }, false},
      {"opaque image turned a quarter", [](Scene& s) { s.over->transform().setLocalEulerAngles({0, 0, 90}); }, true},
      {"opaque image turned a little", [](Scene& s) { s.over->transform().setLocalEulerAngles({0, 0, 5}); }, false},
      {"opaque image not quite opaque", [](Scene& s) { s.over->GetComponent<Image>()->color.a = 0.99f; }, false},
      {"the image under it filled",
       [](Scene& s) {
         auto i = s.under->GetComponent<Image>();
         i->imageType = ImageType::Filled;
         i->setFillAmount(0.7f);
       },
       true},
      {"in a camera's viewport away from the corner",
       [](Scene& s) {
         // The viewport is 144 x 168 pixels and starts 48 and 24 pixels from the screen's edges,
         // so scissors that ignore this offset would cut in the wrong place. The opaque image is
         // made smaller to fit inside it.
         s.cam->rect = {0.25f, 0.125f, 0.75f, 0.875f};
         s.over->GetComponent<RectTransform>()->setSizeDelta({100, 90});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.cam = makeCamera("Cam", 0, {0.1f, 0.2f, 0.3f, 1});
    s.first = makeCanvas("First");
    s.second = makeCanvas("Second", 1);
    // Both canvases draw through the same camera, so an element in the second can cover one in the
    // first.
    for (auto& go : {s.first, s.second}) {
      auto canvas = go->GetComponent<Canvas>();
      canvas->renderMode = RenderMode::ScreenSpaceCamera;
      canvas->worldCamera = s.cam;
    }
    s.under = makeElement(s.first, "Image", {170, 150}, {-3, 4});
    auto under = s.under->GetComponent<Image>();
    under->sprite = pattern();
    // At an alpha of 0.6 a pixel drawn twice along the border of two scissors would differ from
    // one drawn once.
    under->color = {1, 0.8f, 0.6f, 0.6f};
    // The size and position put edges between pixels: horizontally the image runs from 41 to
    // 161.6. This tests the decision which border pixels it really paints.
    s.over = makeElement(s.first, "Image", {120.6f, 110.3f}, {5.3f, -2.7f});
    s.over->GetComponent<Image>()->sprite = pattern();
    // Drawn after both, over them: not left out of anything.
    makeElement(s.second, "Image", {60, 60}, {40, 40})->GetComponent<Image>()->color = {0, 1, 0, 0.5f};
    c.setup(s);
    screen();  // textures reach the GPU in the first frame; what they paint counts from the next
    std::vector<uint8_t> whole, around;
    // The same scene is drawn with the leaving out switched off and then on, so the first picture
    // is the reference for the second. The switch is shared by all frames and ends switched on.
    setLeaveOutPaintedOver(false);
    uint64_t before = gpu::drawCallsMade();
    ASSERT_TRUE(gpu::readPixels(*screen(), whole, nullptr));
    const uint64_t wholeDraws = gpu::drawCallsMade() - before;
    setLeaveOutPaintedOver(true);
    before = gpu::drawCallsMade();
    ASSERT_TRUE(gpu::readPixels(*screen(), around, nullptr));
    const uint64_t aroundDraws = gpu::drawCallsMade() - before;
    // Only more or not more is checked, because the number of scissored pieces depends on the
    // shape of the case.
    EXPECT_EQ(aroundDraws > wholeDraws, c.leavesOut) << wholeDraws << " and " << aroundDraws << " draw calls";
    ASSERT_EQ(whole.size(), around.size());
    size_t differ = 0;
    // Compared byte by byte with no tolerance, alpha included, since leaving pixels out must not
    // change the picture at all.
    for (size_t i = 0; i < whole.size(); ++i) differ += whole[i] != around[i];
    EXPECT_EQ(differ, 0u) << "bytes that differ";
    for (auto& go : {s.first, s.second}) Destroy(go);
    Destroy(s.cam->gameObject());
    player.frame();
  }
}

// Whatever can draw a texture counts as its reader, shown now or not; cameras writing it do not.
TEST_F(RenderScene, EverythingThatCanDrawATextureReadsIt) {
  auto tex = makeObject<RenderTexture>(8, 8, 0, RenderTextureFormat::ARGB32);
  // The texture sits in a property other than the main texture, so a search that looks at _MainTex
  // alone would miss it.
  auto withTexture = [&] {
    auto m = makeObject<Material>("UI/Default");
    m->SetTexture("_Mask", tex);
    return m;
  };
  struct Case {
    const char* name;
    std::function<void(GameObject&)> add;
  };
  const Case cases[] = {
      {"an image's sprite", [&](GameObject& go) { go.AddComponent<Image>()->sprite = Sprite::Create(tex, {0, 0, 8, 8}, {}); }},
      {"the sprite an image showed last",
       [&](GameObject& go) { go.AddComponent<Image>()->drawnSprite = Sprite::Create(tex, {0, 0, 8, 8}, {}); }},
      {"a raw image", [&](GameObject& go) { go.AddComponent<RawImage>()->texture = tex; }},
      {"a UI element's material", [&](GameObject& go) { go.AddComponent<Image>()->material = withTexture(); }},
      {"a particle material",
       [&](GameObject& go) {
         go.AddComponent<ParticleSystem>();
         go.AddComponent<ParticleSystemRenderer>()->sharedMaterial = withTexture();
       }},
      {"a line material", [&](GameObject& go) { go.AddComponent<LineRenderer>()->material = withTexture(); }},
      {"a lens flare", [&](GameObject& go) { go.AddComponent<LensFlare>()->flare = tex; }},
  };
  // This camera stays for the whole test. It must not count as a reader, or the checks in the loop
  // would pass whatever the case adds.
  auto writer = makeCamera("Writer", 0, {0, 0, 0, 1});
  writer->targetTexture = tex;
  EXPECT_FALSE(sceneSamples(player, tex.get())) << "a camera drawing into it";
  for (const Case& c : cases) {
    auto parent = GameObject::Create("Parent");
    auto child = GameObject::Create("Child");
    child->transform().SetParent(parent->transformRef());
    c.add(*child);
    // The reader is on a child that is active itself but hidden by its parent, so a search through
    // visible objects alone would not find it.
    parent->SetActive(false);
    EXPECT_TRUE(sceneSamples(player, tex.get())) << c.name;
    // The counter-check with an unrelated texture rules out an answer that is true for any
    // texture.
    EXPECT_FALSE(sceneSamples(player, solidTexture(2, 2, Color::white()).get())) << c.name << ", another texture";
    // A reader left over from this case would let the next one pass without its own.
    Destroy(parent);
    player.frame();
  }
}

// ---------------------------------------------------------------- golden images

class Golden : public RenderScene {};

TEST_F(Golden, CanvasWithARadialFilledImage) {
  Color a{0.9f, 0.3f, 0.1f, 1}, b{0.1f, 0.5f, 0.9f, 1};
  // The pointer to the second colour gives a checker of four 8 x 8 squares, so the golden image
  // also shows whether the sprite is turned or mirrored.
  auto tex = solidTexture(16, 16, a, &b);
  auto canvas = makeCanvas("Canvas");
  auto bg = makeElement(canvas, "Image", {96, 96});
  bg->GetComponent<Image>()->color = {0.15f, 0.15f, 0.2f, 1};
  auto go = makeElement(canvas, "Image", {72, 72});
  auto img = go->GetComponent<Image>();
  img->sprite = Sprite::Create(tex, {0, 0, 16, 16}, {0.5f, 0.5f});
  img->imageType = ImageType::Filled;
  img->fillMethod = FillMethod::Radial360;
  img->fillOrigin = 2;
  img->setFillAmount(0.65f);
  // With the default limits, 1 per cent of the 9216 pixels, that is 92 of them, may differ by more
  // than 12 in a channel. This leaves room for small differences along slanted edges.
  expectGolden(*screen(), "canvas-radial-fill");
}

TEST_F(Golden, RawImageShowingACameraTarget) {
  auto target = makeObject<RenderTexture>(48, 48, 24, RenderTextureFormat::RGB565);
  auto cam = makeCamera("SceneCam", 0, {0.1f, 0.2f, 0.1f, 1}, 1);
  // With a target set, this camera does not draw to the screen; its picture arrives there through
  // the raw image below. The target therefore has to be drawn before the canvas that shows it.
  cam->targetTexture = target;
  auto sceneCanvas = makeCanvas("SceneCanvas");
  auto cv = sceneCanvas->GetComponent<Canvas>();
  cv->renderMode = RenderMode::ScreenSpaceCamera;
  // Tied to the camera, this canvas belongs to the 48 x 48 target, while the canvas made later
  // without a camera goes to the screen.
  cv->worldCamera = cam;
  makeElement(sceneCanvas, "Image", {24, 12}, {-8, 8})->GetComponent<Image>()->color = {1, 0.8f, 0, 1};
  auto lightGo = GameObject::Create("Light");
  lightGo->transform().localPosition = {0.4f, -0.4f, 0};
  lightGo->AddComponent<Light2D>()->radius = 0.5f;
  auto ui = makeCanvas("Ui");
  auto raw = makeElement(ui, "RawImage", {80, 60});
  raw->GetComponent<RawImage>()->texture = target;
  // The square target is stretched to 80 x 60 and turned by 10 degrees, so the golden image covers
  // sampling at a scale and an angle too.
  raw->transform().localRotation = Quaternion::Euler(0, 0, 10);
  expectGolden(*screen(), "raw-image-camera-target");
}

TEST_F(Golden, TextInTwoSizesWithAnOutline) {
  // Set before the first canvas is made, so that the canvas and its elements are laid out for the
  // wider screen.
  player.screenWidth = 160;
  player.screenHeight = 96;
  auto canvas = makeCanvas("Canvas");
  makeElement(canvas, "Image", {160, 96})->GetComponent<Image>()->color = {0.2f, 0.25f, 0.35f, 1};
  auto small = makeElement(canvas, "Text", {150, 30}, {0, 28})->GetComponent<Text>();
  small->text = "Beat video maker";
  small->fontSize = 14;
  small->color = {1, 1, 1, 1};
  small->alignment = TextAnchor::MiddleCenter;
  // The boxes do not overlap: this one reaches from 43 below the centre to 7 above it, and the
  // small text starts 13 above.
  auto big = makeElement(canvas, "StyledText", {150, 50}, {0, -18})->GetComponent<StyledText>();
  big->text = "Hello";
  big->fontSize = 36;
  big->color = {1, 0.85f, 0.2f, 1};
  big->outlineWidth = 0.5f;
  big->outlineColor = {0.6f, 0, 0.3f, 1};
  big->alignment = TextAnchor::MiddleCenter;
  expectGolden(*screen(), "text-two-sizes");
}

TEST_F(Golden, ParticlesAsBillboards) {
  makeCamera("Cam", 0, {0, 0, 0.1f, 1}, 2);
  auto go = GameObject::Create("Sparks");
  auto ps = go->AddComponent<ParticleSystem>();
  go->AddComponent<ParticleSystemRenderer>();
  // A fixed seed gives the same 40 positions on every run, without which a golden image could not
  // match. It is set along with the start values and the shape before Play, so the particles
  // emitted below are born with them.
  ps->useAutoRandomSeed = false;
  ps->randomSeed = 7;
  ps->main.startSize = 0.4f;
  ps->main.startColor = {1, 0.6f, 0.2f, 1};
  ps->shape.shapeType = ParticleShapeType::Circle;
  ps->shape.radius = 1.6f;
  ps->Stop(true);
  ps->Play();
  ps->Emit(40);
  // Checked first, so that a wrong count is reported as such and not as a difference in pixels. No
  // player.frame() runs between Emit and the picture, so the test itself lets no time pass for the
  // particles.
  ASSERT_EQ(ps->particleCount(), 40);
  expectGolden(*screen(), "particles");
}

TEST_F(Golden, TwoLights2D) {
  makeCamera("Cam", 0, {0.05f, 0.05f, 0.05f, 1}, 1);
  auto canvasCam = makeCanvas("Backdrop");
  makeElement(canvasCam, "Image", {40, 40})->GetComponent<Image>()->color = {0.3f, 0.3f, 0.3f, 1};
  // The lights span x = -0.9 to 0.3 and -0.25 to 0.95, so they overlap from -0.25 to 0.3 and the
  // golden image also records how their red and blue combine.
  for (auto [x, c] : {std::pair{-0.3f, Color{1, 0.2f, 0.2f, 1}}, std::pair{0.35f, Color{0.2f, 0.4f, 1, 1}}}) {
    auto go = GameObject::Create("Light");
    go->transform().localPosition = {x, 0.1f, 0};
    auto l = go->AddComponent<Light2D>();
    l->color = c;
    l->radius = 0.6f;
    l->intensity = 0.9f;
  }
  expectGolden(*screen(), "light-2d");
}

}  // namespace
}  // namespace vantrel::test
