// The bloom and distortion image effects: their pass and target sequences, pass-through cases,
// materials, and what they draw (golden images).
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/render/graphics.h"
#include "engine/render/render_texture_pool.h"
#include "engine/render/renderer.h"
#include "engine/scene2d/lights.h"
#include "engine/render/render_fixture.h"
#include "engine/render/scene_builder.h"
#include "module/effects/distortion_fx.h"
#include "module/effects/video_bloom.h"

namespace vantrel::test {
namespace {

// Calls the image effects with a fixed picture and checks the blits they make, then compares
// rendered frames with stored golden images. The first test covers the function that turns a blur
// radius into a number of steps. The Effects fixture records blits through an observer, so tests
// can compare pass numbers, targets and shader values without a camera. EffectGolden puts the same
// components on a camera and renders whole frames. Both fixtures need a GPU.
TEST(VideoBloomSteps, RadiusToStepsInDoublePrecision) {
  // The values do not lie on one straight line: 5 gives half the result of 10, while 50 and 100
  // fit 0.8 times the square root of the radius, as in 0.8 × 10 = 8. Zero and negative radii give
  // 0 steps.
  const std::pair<float, float> cases[] = {{5, 0.7342085f},  {20, 2.742097f}, {100, 8.0f},
                                           {50, 5.656854f},  {12.5f, 1.786837f}, {10, 1.468417f},
                                           {0, 0.0f},        {-3, 0.0f}};
  for (auto [radius, want] : cases) EXPECT_FLOAT_EQ(VideoBloom::videoBlurGetMaxScaleFor(radius), want) << radius;
  // EXPECT_EQ asks for the exact float here, where EXPECT_FLOAT_EQ above allows a few units in the
  // last place.
  EXPECT_EQ(VideoBloom::videoBlurGetMaxScaleFor(5), 0.7342085f);
  EXPECT_EQ(VideoBloom::videoBlurGetMaxScaleFor(20), 2.742097f);
  EXPECT_EQ(VideoBloom::videoBlurGetMaxScaleFor(100), 8.0f);
}

// One bloom picture through the hook, with every blit recorded.
class Effects : public ::testing::Test {
 protected:
  void SetUp() override {
    VANTREL_REQUIRE_GPU();
    player.screenWidth = 64;
    player.screenHeight = 96;
    source = makeObject<RenderTexture>(64, 96, 0, RenderTextureFormat::ARGB32);
    destination = makeObject<RenderTexture>(64, 96, 0, RenderTextureFormat::ARGB32);
    // The clear fills the bound target, so source must be bound first. Its colour is what the
    // pass-through tests look for later.
    ASSERT_TRUE(gpu::bindTarget(source.get()));
    gpu::clear(true, {0.9f, 0.9f, 0.2f, 1}, false);
    Graphics::setBlitObserver([this](const BlitRecord& r) { blits.push_back(r); });
  }
  // The observer captures this fixture, so it must be removed before the fixture is destroyed, or
  // a later blit would call into a dead object.
  void TearDown() override { Graphics::setBlitObserver({}); }

  Ref<VideoBloom> bloom() {
    auto b = GameObject::Create("Bloom")->AddComponent<VideoBloom>();
    b->videoBloomShader = Shader::Find("Vantrel/VideoBloom");
    return b;
  }
  std::vector<int> passes() const {
    std::vector<int> p;
    // -1 marks a blit without a material, that is a plain copy, for which a pass number says
    // nothing.
    for (auto& b : blits) p.push_back(b.material.get() ? b.pass : -1);
    return p;
  }

  Player player;
  Ref<RenderTexture> source, destination;
  std::vector<BlitRecord> blits;
};

TEST_F(Effects, BloomAtFullResolutionRunsFiveStepsAndTheFinalPass) {
  auto b = bloom();
  // The hook is called directly, with no frame rendered, so the list holds this effect's blits and
  // no others.
  b->OnRenderImage(source, destination);
  // bright pass, copy into the blur chain, five steps, the medium glow, the composite
  EXPECT_EQ(passes(), (std::vector<int>{2, -1, 0, 0, 0, 0, 0, 1, 3}));
  ASSERT_EQ(blits.size(), 9u);
  EXPECT_FLOAT_EQ(blits[0].floats.at("_Param2"), 0.75f);
  const RenderTexture* bright = blits[0].destination;
  // Counting in the list above, blit 7 is the pass that finishes the medium glow, after the five
  // steps at 2 to 6.
  const RenderTexture* medium = blits[7].destination;
  for (const auto* t : {bright, medium}) {
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(t->height, 96);
    EXPECT_EQ(t->format, RenderTextureFormat::ARGBHalf);
    EXPECT_EQ(t->depth, 0);
  }
  // Offsets widen by the square root of two and alternate their sign.
  Vector4 s0 = blits[2].vectors.at("_Param0"), s1 = blits[3].vectors.at("_Param0");
  EXPECT_FLOAT_EQ(s0.x, 1.3333334f);
  EXPECT_FLOAT_EQ(s0.w, -1.3333334f);
  EXPECT_FLOAT_EQ(s1.x, -1.4142135f * 1.3333334f);
  EXPECT_FLOAT_EQ(s1.y, 1.4142135f * 0.33333334f);
  // 5.656854 steps, the table's value for radius 50, split into five whole ones that run as passes
  // and a rest of 0.656854 that goes to the glow's final pass.
  EXPECT_NEAR(blits[7].floats.at("_Param2"), 0.656854f, 1e-5);
  const BlitRecord& last = blits.back();
  EXPECT_EQ(last.destination, destination.get());
  EXPECT_EQ(last.textures.at("_MainTex"), source.get());
  EXPECT_EQ(last.textures.at("_MediumBloom"), medium);
  EXPECT_EQ(last.textures.at("_LargeBloom"), nullptr) << "no large glow at LargeAmount 0";
  EXPECT_EQ(last.vectors.at("_Param0"), (Vector4{0.25f, 0, 0, 0}));
  EXPECT_EQ(last.vectors.at("_Param1"), (Vector4{1, 1, 1, 1}));
  EXPECT_EQ(RenderTexturePool::inUse(), 0) << "every temporary target is given back";
}

TEST_F(Effects, BloomAtQuarterResolutionWorksFromAHalfSizeCopy) {
  auto b = bloom();
  b->HighQuality = false;
  b->OnRenderImage(source, destination);
  // At a quarter of the size the radius shrinks with it: 12.5 gives 1.786837 steps, so one step
  // runs and 0.786837 is left for the final pass.
  EXPECT_EQ(passes(), (std::vector<int>{-1, 2, -1, 0, 1, 3}));
  ASSERT_EQ(blits.size(), 6u);
  EXPECT_EQ(blits[0].destination->width, 32) << "the bright pass reads a half-size copy";
  EXPECT_EQ(blits[0].destination->height, 48);
  // The picture is halved twice on each side: 64 by 96 becomes 32 by 48 in the copy, then 16 by 24
  // in the bright pass.
  EXPECT_EQ(blits[1].destination->width, 16);
  EXPECT_EQ(blits[1].destination->height, 24);
  EXPECT_NEAR(blits[4].floats.at("_Param2"), 0.786837f, 1e-5);
  EXPECT_EQ(RenderTexturePool::inUse(), 0);
}

TEST_F(Effects, BloomLargeGlowContinuesTheMediumChain) {
  auto b = bloom();
  b->LargeAmount = 1;
  // Screen blending changes the composite pass from 3 to 4, the last entry in the list below.
  b->BlendMode = BlendingMode::Screen;
  b->OnRenderImage(source, destination);
  // medium: 5 steps and its final pass; large (radius 150, 9.8 steps): 4 more steps and its final pass
  EXPECT_EQ(passes(), (std::vector<int>{2, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 4}));
  const BlitRecord& last = blits.back();
  EXPECT_NE(last.textures.at("_LargeBloom"), nullptr);
  // Blit 12 is the final pass of the large chain, after its four steps at 8 to 11.
  EXPECT_EQ(last.textures.at("_LargeBloom"), blits[12].destination);
  EXPECT_EQ(blits[8].source, blits[7].source) << "the large chain starts from the medium glow's last step";
  // With LargeAmount at 1 the second component becomes 0.25; it was 0 without the large glow.
  EXPECT_EQ(last.vectors.at("_Param0"), (Vector4{0.25f, 0.25f, 0, 0}));
  EXPECT_EQ(RenderTexturePool::inUse(), 0);
}

TEST_F(Effects, BloomPassesThroughWhenThereIsNothingToAdd) {
  struct Case {
    const char* name;
    float master, medium, large, kernel;
    std::vector<int> want;
  };
  // At kernel 0 the bright pass and the copy still run, but no blur follows before the composite.
  // When the master amount or both glow amounts are 0, the whole effect shrinks to one plain copy.
  const Case cases[] = {
      {"kernel 0: the medium glow is the bright pass", 0.5f, 1, 1, 0, {2, -1, 3}},
      {"master amount 0", 0, 1, 0, 50, {-1}},
      {"both glows 0", 0.5f, 0, 0, 50, {-1}},
  };
  for (const auto& c : cases) {
    blits.clear();
    auto b = bloom();
    b->MasterAmount = c.master;
    b->MediumAmount = c.medium;
    b->LargeAmount = c.large;
    b->KernelSize = c.kernel;
    b->OnRenderImage(source, destination);
    EXPECT_EQ(passes(), c.want) << c.name;
    EXPECT_EQ(RenderTexturePool::inUse(), 0) << c.name;
  }
  // Looks at the result of the last case, whose single copy must leave the destination in the
  // source colour.
  expectColor(pixelAt(*destination, 10, 10), {0.9f, 0.9f, 0.2f}, 0.01f, "pass-through copy");
}

TEST_F(Effects, BloomWithoutAShaderTurnsItselfOffAndPassesThePictureOn) {
  LogCapture log;
  auto b = bloom();
  // The helper has already set the shader, so it is taken away again to reach the missing-shader
  // path.
  b->videoBloomShader = {};
  b->OnRenderImage(source, destination);
  EXPECT_FALSE(b->enabled());
  EXPECT_TRUE(log.contains("Missing shader in VideoBloom"));
  EXPECT_EQ(passes(), (std::vector<int>{-1}));
  expectColor(pixelAt(*destination, 3, 3), {0.9f, 0.9f, 0.2f}, 0.01f, "unchanged");
}

TEST_F(Effects, DistortionMaterialLivesWhileTheEffectIsOn) {
  auto d = GameObject::Create("Distort")->AddComponent<DistortionFX>();
  d->CurShader = Shader::Find("Vantrel/DistortionFX");
  d->Amount = 0;
  d->OnRenderImage(source, destination);
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_FLOAT_EQ(blits[0].floats.at("_Strength"), 0.0f) << "amount 0 still draws through the shader";
  EXPECT_EQ(blits[0].shader, "Vantrel/DistortionFX");
  // Held so that the same material can be recognised in the next blit and asked later whether it
  // was destroyed.
  Ref<Material> first = blits[0].material;
  d->OnRenderImage(source, destination);
  EXPECT_EQ(blits[1].material, first) << "the material is reused";
  d->SetEnabled(false);
  EXPECT_TRUE(first->isDestroyed()) << "turning the effect off destroys its material";
  d->SetEnabled(true);
  d->Amount = 0.7f;
  d->OnRenderImage(source, destination);
  EXPECT_NE(blits[2].material, first) << "a fresh material after turning it on again";
  EXPECT_FLOAT_EQ(blits[2].floats.at("_Strength"), 0.7f);

  // The effect has drawn with a material just before, but once its shader is gone it must fall
  // back to copying.
  d->CurShader = {};
  blits.clear();
  d->OnRenderImage(source, destination);
  EXPECT_EQ(passes(), (std::vector<int>{-1})) << "no shader: a plain copy";
}

TEST_F(Effects, DistortionWithAMissingShaderIsOffBeforeItsFirstFrame) {
  auto d = GameObject::Create("Distort")->AddComponent<DistortionFX>();
  // No shader was assigned, and one frame is enough for the component to switch itself off. The
  // second object shows that one with a shader stays on.
  player.frame();
  EXPECT_FALSE(d->enabled());
  auto ok = GameObject::Create("Distort2")->AddComponent<DistortionFX>();
  ok->CurShader = Shader::Find("Vantrel/DistortionFX");
  player.frame();
  EXPECT_TRUE(ok->enabled());
}

// ---------------------------------------------------------------- golden images

class EffectGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    VANTREL_REQUIRE_GPU();
    player.screenWidth = 96;
    player.screenHeight = 128;
    cam = makeCamera("Cam", 0, {0.05f, 0.05f, 0.1f, 1}, 1);
    auto canvas = makeCanvas("Scene");
    auto cv = canvas->GetComponent<Canvas>();
    // The canvas is drawn by this camera, so its elements are part of the picture that an effect
    // on the camera receives.
    cv->renderMode = RenderMode::ScreenSpaceCamera;
    cv->worldCamera = cam;
    Color a{1, 1, 1, 1}, b{0.2f, 0.3f, 0.8f, 1};
    auto img = makeElement(canvas, "Image", {60, 60})->GetComponent<Image>();
    img->sprite = Sprite::Create(solidTexture(8, 8, a, &b), {0, 0, 8, 8}, {0.5f, 0.5f});
    makeElement(canvas, "Image", {30, 8}, {0, -45})->GetComponent<Image>()->color = {1, 0.3f, 0.1f, 1};
  }
  Ref<RenderTexture> frame() {
    std::string error;
    // EXPECT_TRUE reports a failed render with its error text but does not stop the test, so the
    // caller still compares whatever is on the screen.
    EXPECT_TRUE(Renderer::renderFrame(&error)) << error;
    return Graphics::screen();
  }
  Player player;
  Ref<Camera> cam;
};

TEST_F(EffectGolden, BloomAtFullAndQuarterResolution) {
  auto b = cam->gameObject()->AddComponent<VideoBloom>();
  b->videoBloomShader = Shader::Find("Vantrel/VideoBloom");
  b->Threshold = 0.5f;
  b->MasterAmount = 3;
  b->KernelSize = 80;
  expectGolden(*frame(), "bloom-full");
  // Component and scene are unchanged, so the second picture differs from the first through the
  // resolution setting alone.
  b->HighQuality = false;
  expectGolden(*frame(), "bloom-quarter");
  EXPECT_EQ(RenderTexturePool::inUse(), 0);
}

TEST_F(EffectGolden, DistortionAtZeroAndOne) {
  auto d = cam->gameObject()->AddComponent<DistortionFX>();
  d->CurShader = Shader::Find("Vantrel/DistortionFX");
  // Amount 0 does not skip the effect, so this picture too has gone through the shader.
  d->Amount = 0;
  expectGolden(*frame(), "distortion-0");
  d->Amount = 1;
  expectGolden(*frame(), "distortion-1");
}

}  // namespace
}  // namespace vantrel::test
