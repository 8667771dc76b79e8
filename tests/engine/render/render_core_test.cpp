// The GL device, render targets, the pool of temporary targets, blits and PNG files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/core/log.h"
#include "engine/render/graphics.h"
#include "engine/render/render_texture_pool.h"
#include "engine/render/shader.h"
#include "engine/render/system_info.h"
#include "engine/render/render_fixture.h"

namespace vantrel::test {
namespace {

// Pass 0 paints red, pass 1 the material's "_Color", pass 2 the input turned to its negative.
const bool kTestShader = [] {
  // The lambda runs during static initialisation, so the names are known before a test builds a
  // Material from them. A pass is chosen by its place in this list, so reordering the entries
  // breaks the pass numbers used by the blit test.
  registerShaderSource("Test/ThreePass",
                       {{},
                        {{"void main() { fragColor = vec4(1.0, 0.0, 0.0, 1.0); }", BlendMode::Off},
                         {"uniform vec4 _Color; void main() { fragColor = _Color; }", BlendMode::Off},
                         {"uniform sampler2D _MainTex; void main() { vec4 c = texture(_MainTex, v_uv); "
                          "fragColor = vec4(1.0 - c.rgb, 1.0); }",
                          BlendMode::Off}}});
  // The GLSL error is not reported here: the test that blits with this shader finds the message in
  // a log capture it starts itself.
  registerShaderSource("Test/Broken", {{}, {{"void main() { this is not GLSL }", BlendMode::Off}}});
  return true;
}();

class RenderCore : public ::testing::Test {
 protected:
  // The macro returns from SetUp when it skips; GoogleTest then leaves out the test body but still
  // runs TearDown.
  void SetUp() override { VANTREL_REQUIRE_GPU(); }
  // The observer outlives a test, and the one set by the blit test writes to a local vector by
  // reference. Left in place, a blit in a later test would write to a vector that is gone.
  void TearDown() override { Graphics::setBlitObserver({}); }

  static Ref<RenderTexture> target(int w, int h, RenderTextureFormat f = RenderTextureFormat::ARGB32) {
    auto rt = makeObject<RenderTexture>(w, h, 0, f);
    rt->name = "target";
    return rt;
  }
  // The clear works on the bound target, so binding comes first. ASSERT_TRUE returns from this
  // helper alone: after a failed bind the calling test goes on with an unfilled target.
  static void fill(const Ref<RenderTexture>& rt, Color c) {
    ASSERT_TRUE(gpu::bindTarget(rt.get()));
    gpu::clear(true, c, true);
  }

  Player player;
};

TEST_F(RenderCore, DeviceReportsItsAbilities) {
  EXPECT_GE(SystemInfo::graphicsShaderLevel(), 30);
  EXPECT_TRUE(SystemInfo::supportsImageEffects());
  EXPECT_TRUE(SystemInfo::SupportsRenderTextureFormat(RenderTextureFormat::ARGBHalf)) << "llvmpipe renders half floats";
  EXPECT_FALSE(SystemInfo::supportsGyroscope()) << "a desktop has no gyroscope unless set";
  SystemInfo::setSupportsGyroscope(true);
  EXPECT_TRUE(SystemInfo::supportsGyroscope());
  SystemInfo::setSupportsGyroscope(false);
  SystemInfo::setGraphicsShaderLevel(25);
  EXPECT_EQ(SystemInfo::graphicsShaderLevel(), 25);
  // Level 0 takes the override away instead of being reported: 25 reads back as 25, then 0 gives
  // at least 30 again. The setting is static, so without this line later tests would still see 25.
  SystemInfo::setGraphicsShaderLevel(0);
  EXPECT_GE(SystemInfo::graphicsShaderLevel(), 30);
}

// The preview's targets: 16-bit colour with a depth request of 100, at every size of the
// preview table.
TEST_F(RenderCore, PreviewTargetsAreMadeOnFirstUseAndReleased) {
  const std::pair<int, int> sizes[] = {{720, 1280}, {720, 900},   {720, 720},   {320, 570},  {320, 400},
                                       {480, 854},  {1080, 1920}, {1440, 2560}, {1621, 2026}, {200, 250}};
  for (auto [w, h] : sizes) {
    auto rt = makeObject<RenderTexture>(w, h, 100, RenderTextureFormat::RGB565);
    EXPECT_FALSE(rt->created());
    // The checks compare differences between two counts, so GL objects that are alive for other
    // reasons do not matter.
    const gpu::GlObjectCounts before = gpu::liveGlObjects();
    ASSERT_TRUE(gpu::ensureCreated(*rt)) << w << " x " << h;
    EXPECT_TRUE(rt->created());
    const gpu::GlObjectCounts made = gpu::liveGlObjects();
    EXPECT_EQ(made.framebuffers - before.framebuffers, 1);
    EXPECT_EQ(made.textures - before.textures, 1);
    EXPECT_EQ(made.renderbuffers - before.renderbuffers, 1) << "the depth buffer";
    ASSERT_TRUE(gpu::bindTarget(rt.get()));
    gpu::clear(true, {1, 0.5f, 0.25f, 1}, true);
    // The last pixel of the last row shows that the target reaches its full size. RGB565 holds red
    // and blue in 5 bits, a step of 1/31 or about 0.032, so 0.25 may come back as 8/31 = 0.258;
    // the tolerance is a little more than one step.
    expectColor(pixelAt(*rt, w - 1, h - 1), {1, 0.5f, 0.25f}, 0.04f, std::to_string(w) + " x " + std::to_string(h));
    const int64_t live = gpu::liveGlObjects().total();
    rt->Release();
    EXPECT_FALSE(rt->created());
    // The count is compared after the garbage collection, not straight after Release. The 3 is the
    // framebuffer, the texture and the renderbuffer counted above.
    gpu::Device::get()->collectGarbage();
    EXPECT_EQ(gpu::liveGlObjects().total(), live - 3) << "a released target gives its GL objects back";
  }
}

TEST_F(RenderCore, BadTargetSizesAreRefusedWithALogLine) {
  LogCapture log;
  // A zero width, a negative height, and a width of 1048576, which is positive but too large for
  // the device.
  for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {1 << 20, 4}}) {
    auto rt = makeObject<RenderTexture>(w, h, 0, RenderTextureFormat::ARGB32);
    EXPECT_FALSE(gpu::ensureCreated(*rt));
    EXPECT_FALSE(rt->created());
  }
  EXPECT_TRUE(log.contains("cannot make a target"));
  // The pool answers a bad size with a null Ref, so callers have to test what they get.
  EXPECT_FALSE(RenderTexturePool::GetTemporary(0, 5).get());
  EXPECT_TRUE(log.contains("GetTemporary: invalid size 0 x 5"));
}

TEST_F(RenderCore, PoolReusesTargetsSoASteadyFrameMakesNone) {
  // The pool is static and may hold targets from earlier tests; emptying it makes the exact counts
  // below hold.
  RenderTexturePool::clear();
  // One simulated frame: two targets of the same kind are held at once, which forces two separate
  // ones, plus one of another size. The raw pointers it returns serve for comparing identity.
  auto frame = [] {
    auto a = RenderTexturePool::GetTemporary(64, 32, 0, RenderTextureFormat::ARGBHalf);
    auto b = RenderTexturePool::GetTemporary(64, 32, 0, RenderTextureFormat::ARGBHalf);
    auto c = RenderTexturePool::GetTemporary(16, 8, 24, RenderTextureFormat::ARGB32);
    EXPECT_NE(a.get(), b.get()) << "a taken target is not handed out twice";
    std::vector<const RenderTexture*> got = {a.get(), b.get(), c.get()};
    for (auto& t : {a, b, c}) RenderTexturePool::ReleaseTemporary(t);
    RenderTexturePool::endFrame();
    return got;
  };
  auto first = frame();
  const uint64_t made = RenderTexturePool::made();
  for (int i = 0; i < 5; ++i) {
    auto again = frame();
    EXPECT_EQ(RenderTexturePool::made(), made);
    // Compared as sets, because the two equal targets may be handed out in either order.
    EXPECT_EQ((std::set<const RenderTexture*>(again.begin(), again.end())),
              (std::set<const RenderTexture*>(first.begin(), first.end())));
  }
  EXPECT_EQ(RenderTexturePool::inUse(), 0);
  EXPECT_EQ(RenderTexturePool::available(), 3);
  // Runs kIdleFrames + 1 times without taking a target, which carries the three idle ones past the
  // limit.
  for (int i = 0; i <= RenderTexturePool::kIdleFrames; ++i) RenderTexturePool::endFrame();
  EXPECT_EQ(RenderTexturePool::available(), 0) << "targets unused for a while are freed";
}

TEST_F(RenderCore, GivingBackTwiceOrSomethingElseIsLoggedAndHarmless) {
  LogCapture log;
  auto t = RenderTexturePool::GetTemporary(8, 8);
  RenderTexturePool::ReleaseTemporary(t);
  RenderTexturePool::ReleaseTemporary(t);
  EXPECT_TRUE(log.contains("was already given back"));
  auto own = target(8, 8);
  RenderTexturePool::ReleaseTemporary(own);
  EXPECT_TRUE(log.contains("is not a temporary render texture"));
  // Had the second release put the target in the pool again, these two requests would both receive
  // it.
  auto again = RenderTexturePool::GetTemporary(8, 8);
  auto other = RenderTexturePool::GetTemporary(8, 8);
  EXPECT_NE(again.get(), other.get()) << "the double release did not put the target in the pool twice";
  RenderTexturePool::ReleaseTemporary(again);
  RenderTexturePool::ReleaseTemporary(other);
}

TEST_F(RenderCore, BlitDrawsTheChosenPassOrAllOfThemAndReportsIt) {
  auto src = target(8, 8), dst = target(8, 8);
  fill(src, {0.2f, 0.4f, 0.6f, 1});
  auto mat = makeObject<Material>("Test/ThreePass");
  mat->SetColor("_Color", {0, 1, 0, 1});
  std::vector<BlitRecord> seen;
  Graphics::setBlitObserver([&](const BlitRecord& r) { seen.push_back(r); });

  Graphics::Blit(src, dst, mat, 1);
  expectColor(pixelAt(*dst, 3, 3), {0, 1, 0}, 0.01f, "pass 1");
  Graphics::Blit(src, dst, mat, 2);
  expectColor(pixelAt(*dst, 3, 3), {0.8f, 0.6f, 0.4f}, 0.01f, "pass 2 reads the source as _MainTex");
  // The passes do not blend, so each overwrites the one before. The last still reads src, not the
  // green of pass 1: 1 - (0.2, 0.4, 0.6) gives (0.8, 0.6, 0.4), where the negative of green would
  // be (1, 0, 1).
  Graphics::Blit(src, dst, mat);
  expectColor(pixelAt(*dst, 3, 3), {0.8f, 0.6f, 0.4f}, 0.01f, "every pass, the last one on top");
  Graphics::Blit(src, dst);
  expectColor(pixelAt(*dst, 3, 3), {0.2f, 0.4f, 0.6f}, 0.01f, "plain copy");
  // The plain copy left (0.2, 0.4, 0.6) in dst, so the expected negative appears if the old
  // picture is read in full while the same target is written.
  Graphics::Blit(dst, dst, mat, 2);
  expectColor(pixelAt(*dst, 3, 3), {0.8f, 0.6f, 0.4f}, 0.01f, "a target blitted onto itself");

  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0].pass, 1);
  EXPECT_EQ(seen[0].source, src.get());
  EXPECT_EQ(seen[0].destination, dst.get());
  EXPECT_EQ(seen[0].textures.at("_MainTex"), src.get());
  // Index 3 is the plain copy, the fourth call, so the blit with all three passes before it counts
  // as one record. Without a material the built-in copy shader is reported.
  EXPECT_EQ(seen[3].shader, "Vantrel/Blit");
  EXPECT_EQ(RenderTexturePool::inUse(), 0);
}

TEST_F(RenderCore, BrokenOrUnknownShadersDrawNothingAndSayWhy) {
  LogCapture log;
  auto dst = target(4, 4);
  fill(dst, {0, 0, 1, 1});
  Graphics::Blit(dst, target(4, 4), makeObject<Material>("Test/Broken"), 0);
  EXPECT_TRUE(log.contains("Shader 'Test/Broken' pass 0: fragment shader"));
  Graphics::Blit(dst, target(4, 4), makeObject<Material>("Test/Nowhere"), 0);
  EXPECT_TRUE(log.contains("no shader is called 'Test/Nowhere'"));
  // The two failures differ for callers: a shader that does not compile is still found but
  // unsupported, while an unknown name gives a null Ref.
  EXPECT_FALSE(Shader::Find("Test/Broken")->isSupported());
  EXPECT_TRUE(Shader::Find("Test/ThreePass")->isSupported());
  EXPECT_FALSE(Shader::Find("Test/Nowhere").get());
}

TEST_F(RenderCore, RenderTexturesGoToPngAndBack) {
  const std::string path = std::string(VANTREL_BINARY_DIR) + "/render-core-roundtrip.png";
  for (auto f : {RenderTextureFormat::ARGB32, RenderTextureFormat::ARGBHalf, RenderTextureFormat::RGB565}) {
    auto rt = target(5, 3, f);
    // Magenta uses channel values 0 and 1, which all three formats hold exactly, so the bytes can
    // be compared without a tolerance. The uneven 5 x 3 size would show width and height being
    // swapped.
    fill(rt, {1, 0, 1, 1});
    std::string error;
    ASSERT_TRUE(writeRenderTexturePng(*rt, path, &error)) << error;
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(readPng(path, &w, &h, &px, &error)) << error;
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 255);
  }
  std::string error;
  EXPECT_FALSE(writeRenderTexturePng(*target(2, 2), "/nonexistent-dir/x.png", &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos) << error;
  int w, h;
  std::vector<uint8_t> px;
  // This file exists but is no PNG, so the failure comes from its content, unlike the missing
  // directory above.
  EXPECT_FALSE(readPng(std::string(VANTREL_SOURCE_DIR) + "/CMakeLists.txt", &w, &h, &px, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vantrel::test
