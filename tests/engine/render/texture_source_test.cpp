// Textures whose pixels come from a source: made for the upload, dropped after it, and the upload
// released once no frame draws the texture; drawn again, the pixels are made again.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/render/graphics.h"
#include "engine/render/renderer.h"
#include "render_fixture.h"
#include "scene_builder.h"

namespace vantrel::test {
namespace {

/// A flat colour, counting how often it is asked for.
class CountingSource : public PixelSource {
 public:
  CountingSource(int w, int h, uint8_t r, uint8_t g, uint8_t b) : w_(w), h_(h), rgb_{r, g, b} {}
  // Builds the whole picture anew on each call and keeps nothing, so made equals the number of
  // times the renderer needed the pixels.
  std::vector<uint8_t> pixels() override {
    ++made;
    // When broken, the result is one pixel too long: 8 x 8 gives 260 bytes instead of 256.
    std::vector<uint8_t> px(static_cast<size_t>(w_) * h_ * 4 + (broken ? 4 : 0));
    for (size_t i = 0; i + 3 < px.size(); i += 4)
      px[i] = rgb_[0], px[i + 1] = rgb_[1], px[i + 2] = rgb_[2], px[i + 3] = 255;
    return px;
  }
  // Only counts the request. It does not change isReady, so a test decides by itself when the
  // pixels become available.
  void prefetch() override { ++prefetched; }
  bool ready() override { return isReady; }
  size_t bytes() const override { return 3; }
  int made = 0, prefetched = 0;
  bool broken = false;
  bool isReady = true;

 private:
  int w_, h_;
  uint8_t rgb_[3];
};

class TextureSource : public ::testing::Test {
 protected:
  void SetUp() override {
    VANTREL_REQUIRE_GPU();
    player.screenWidth = 64;
    player.screenHeight = 64;
  }
  // An 8 x 8 texture that starts with no pixels of its own. Its size must match the source's,
  // since the upload checks what the source returns against it.
  Ref<Texture> sourced(const std::shared_ptr<PixelSource>& source) {
    auto t = makeObject<Texture>();
    t->width = 8;
    t->height = 8;
    t->readable = false;
    t->source = source;
    return t;
  }
  // The middle of the 64 x 64 screen, which the image elements in these tests cover completely.
  Color centre() { return pixelAt(*Graphics::screen(), 32, 32); }
  Player player;
};

TEST_F(TextureSource, PixelsAreMadeForTheUploadAndTheUploadGoesWhenUndrawn) {
  makeCamera("Camera", 0, {0, 0, 0, 1});
  auto canvas = makeCanvas("Canvas");
  auto img = makeElement(canvas, "Image", {64, 64})->GetComponent<Image>();
  auto red = std::make_shared<CountingSource>(8, 8, 255, 0, 0);
  auto green = std::make_shared<CountingSource>(8, 8, 0, 255, 0);
  // Links the sources only; no texture uses green yet, so a prefetch counted on it must come
  // through this link.
  red->next = green;
  auto t = sourced(red);
  img->sprite = Sprite::Create(t, {0, 0, 8, 8}, {0.5f, 0.5f});
  Renderer::attach(player);

  player.frame();
  expectColor(centre(), {1, 0, 0}, 0.02f, "drawn from its source");
  EXPECT_EQ(red->made, 1);
  EXPECT_TRUE(t->pixels.empty()) << "the pixels are not kept after the upload";
  EXPECT_EQ(green->prefetched, 1) << "the next photo is prepared";
  player.frame();
  EXPECT_EQ(red->made, 1) << "a texture drawn frame after frame is uploaded once";

  img->sprite = Sprite::Create(sourced(green), {0, 0, 8, 8}, {0.5f, 0.5f});
  // First frame without t. It was drawn in the frame before, so its upload must survive this one
  // and go in the next.
  player.frame();
  expectColor(centre(), {0, 1, 0}, 0.02f, "the next picture");
  EXPECT_TRUE(t->gpu) << "drawn in the frame before: kept for this one";
  player.frame();
  EXPECT_FALSE(t->gpu) << "undrawn for a whole frame: released";
  // Green's texture is the only one left. The count is not tied to this player, so a sourced
  // texture still resident from elsewhere would change it.
  EXPECT_EQ(gpu::sourcedTexturesResident(), 1u);

  img->sprite = Sprite::Create(t, {0, 0, 8, 8}, {0.5f, 0.5f});
  player.frame();
  expectColor(centre(), {1, 0, 0}, 0.02f, "drawn again, made again");
  // The second making follows from the release: neither the upload nor a copy of the pixels was
  // left to draw from.
  EXPECT_EQ(red->made, 2);
}

// In real time a photo whose pixels are not made yet leaves the slot showing the photo before;
// a fixed step draws it at once (its pixels made in place), so exports stay repeatable.
TEST(TextureSourceTiming, RealTimeShowsThePreviousPhotoUntilTheNextIsMade) {
  // The same steps under both clocks, with a new player each time, so the clock is the only
  // difference.
  for (bool fixed : {false, true}) {
    std::unique_ptr<FrameClock> clock;
    if (fixed) clock = std::make_unique<FixedStepClock>(1.0 / 30);
    else clock = std::make_unique<RealTimeClock>();
    Player player(std::move(clock));
    VANTREL_REQUIRE_GPU();
    player.screenWidth = 64;
    player.screenHeight = 64;
    makeCamera("Camera", 0, {0, 0, 0, 1});
    auto canvas = makeCanvas("Canvas");
    auto img = makeElement(canvas, "Image", {64, 64})->GetComponent<Image>();
    auto make = [](const std::shared_ptr<PixelSource>& source) {
      auto t = makeObject<Texture>();
      t->width = t->height = 8;
      t->readable = false;
      t->source = source;
      return Sprite::Create(t, {0, 0, 8, 8}, {0.5f, 0.5f});
    };
    auto red = std::make_shared<CountingSource>(8, 8, 255, 0, 0);
    auto green = std::make_shared<CountingSource>(8, 8, 0, 255, 0);
    img->sprite = make(red);
    Renderer::attach(player);
    player.frame();
    auto centre = [] { return pixelAt(*Graphics::screen(), 32, 32); };
    expectColor(centre(), {1, 0, 0}, 0.02f, "the first photo");

    // Set before the sprite changes, so the first frame that wants green already finds it unready.
    green->isReady = false;  // still being made
    img->sprite = make(green);
    player.frame();
    const std::string clockName = fixed ? "fixed step" : "real time";
    if (fixed) {
      expectColor(centre(), {0, 1, 0}, 0.02f, clockName + ": drawn at once");
      // Made although ready() still answers false: the fixed step does not wait for it.
      EXPECT_EQ(green->made, 1);
    } else {
      expectColor(centre(), {1, 0, 0}, 0.02f, clockName + ": the photo before, no wait");
      EXPECT_EQ(green->made, 0);
      // At least one, since a late photo may be asked for more than once. No source is linked to
      // another here, so the request comes from green's own sprite.
      EXPECT_GE(green->prefetched, 1) << "the late photo is asked for";
      // Nothing else changes before the next frame; the sprite is already set, and readiness alone
      // brings the new photo up.
      green->isReady = true;
      player.frame();
      expectColor(centre(), {0, 1, 0}, 0.02f, clockName + ": shown once made");
    }
  }
}

TEST_F(TextureSource, ASourceThatFailsDrawsNothingAndSaysSo) {
  LogCapture log;
  makeCamera("Camera", 0, {0, 0, 1, 1});
  auto canvas = makeCanvas("Canvas");
  auto img = makeElement(canvas, "Image", {64, 64})->GetComponent<Image>();
  auto bad = std::make_shared<CountingSource>(8, 8, 255, 0, 0);
  // The surplus pixel makes the size check fail, so the frame must finish without an upload and
  // with the texture named in the log.
  bad->broken = true;  // gives the wrong number of pixels
  auto t = sourced(bad);
  t->name = "broken";
  img->sprite = Sprite::Create(t, {0, 0, 8, 8}, {0.5f, 0.5f});
  Renderer::attach(player);
  player.frame();
  EXPECT_TRUE(log.contains("Texture 'broken': its pixels cannot be made again"));
  EXPECT_TRUE(t->pixels.empty());
  EXPECT_FALSE(t->gpu);
}

}  // namespace
}  // namespace vantrel::test
