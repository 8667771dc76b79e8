// How a UI image lays its picture into its rectangle: stretch, cover with a focal point, contain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/player.h"
#include "engine/core/template.h"
#include "engine/ui/image.h"
#include "engine/ui/image_fit.h"
#include "engine/ui/rect_transform.h"

namespace vantrel::test {
namespace {

// Compares within 1e-4, as the expected values come from divisions; the text names the failing
// case and which of its rectangles is wrong.
void expectRect(const Rect& r, const Rect& want, const std::string& what) {
  EXPECT_NEAR(r.x, want.x, 1e-4) << what;
  EXPECT_NEAR(r.y, want.y, 1e-4) << what;
  EXPECT_NEAR(r.width, want.width, 1e-4) << what;
  EXPECT_NEAR(r.height, want.height, 1e-4) << what;
}

// How much wider than high a round thing in the picture comes out on screen.
double drawnAspect(const PictureFit& f, Rect fullUv, Vector2 picture) {
  // Turns the visible part of the texture back into picture pixels, then compares the horizontal
  // and vertical scale. For a 1600x900 picture covering 100x200, 0.28125 * 1600 = 450 pixels fill
  // 100 units and 900 fill 200, both 0.2222 units per pixel, so the result is 1: no distortion.
  const double shownW = f.uv.width / fullUv.width * picture.x, shownH = f.uv.height / fullUv.height * picture.y;
  return (f.rect.width / shownW) / (f.rect.height / shownH);
}

TEST(ImageFit, LaysThePictureIntoItsRectangle) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    ImageFit fit;
    Rect box;
    // Shares out the space left over by contain; in the cover cases there is none.
    Vector2 pivot;
    // The part of the texture that holds the picture, which for a sprite in an atlas is smaller
    // than the unit square.
    Rect uv;
    Vector2 picture;
    // A point within the picture, from 0 to 1 on each axis with y upwards, that the cover window
    // centres on as far as the edges allow.
    Vector2 focus;
    Rect rect, shownUv;
  };
  const Rect full{0, 0, 1, 1};
  const Rect box{-50, -100, 100, 200};  // 1:2, pivot in the middle
  // Cover: the box aspect 0.5 over the picture aspect 1600 / 900 shows 0.28125 of the width, half
  // of which is 0.140625. A focus of 0.8 fits as it is; 0 and 3 push the window against an edge.
  // In the atlas case half of the sprite's 0.5 is shown, centred at 0.75, so it starts at 0.625.
  // Contain: 100 * 900 / 1600 = 56.25 high leaves 143.75, and a pivot of 0.5 puts 71.875 of that
  // below, hence -28.125. Zero-sized pictures or boxes have no aspect and come back unchanged.
  const Case cases[] = {
      {"stretch keeps rectangle and texture",
       ImageFit::Stretch,
       box,
       {0.5f, 0.5f},
       full,
       {1600, 900},
       {0.5f, 0.5f},
       box,
       full},
      {"cover, wide picture, centred: left and right cropped",
       ImageFit::Cover,
       box,
       {0.5f, 0.5f},
       full,
       {1600, 900},
       {0.5f, 0.5f},
       box,
       {0.5f - 0.140625f, 0, 0.28125f, 1}},
      {"cover, wide picture, focus on the left edge: the window stops at the edge",
       ImageFit::Cover,
       box,
       {0.5f, 0.5f},
       full,
       {1600, 900},
       {0, 0.5f},
       box,
       {0, 0, 0.28125f, 1}},
      {"cover, wide picture, focus at 0.8",
       ImageFit::Cover,
       box,
       {0.5f, 0.5f},
       full,
       {1600, 900},
       {0.8f, 0.5f},
       box,
       {0.8f - 0.140625f, 0, 0.28125f, 1}},
      {"cover, focus beyond the picture is held inside",
       ImageFit::Cover,
       box,
       {0.5f, 0.5f},
       full,
       {1600, 900},
       {3, -2},
       box,
       {1 - 0.28125f, 0, 0.28125f, 1}},
      {"cover, focus not a number: centre",
       ImageFit::Cover,
       box,
       {0.5f, 0.5f},
       full,
       {1600, 900},
       {nan, nan},
       box,
       {0.5f - 0.140625f, 0, 0.28125f, 1}},
      {"cover, tall picture in a wide box: top and bottom cropped, focus near the top",
       ImageFit::Cover,
       {0, 0, 400, 200},
       {0.5f, 0.5f},
       full,
       {900, 1600},
       {0.5f, 0.9f},
       {0, 0, 400, 200},
       {0, 1 - 0.28125f, 1, 0.28125f}},
      {"cover, same aspect: nothing cropped", ImageFit::Cover, box, {0.5f, 0.5f}, full, {300, 600}, {0, 0}, box, full},
      {"cover inside a sprite's part of an atlas",
       ImageFit::Cover,
       box,
       {0.5f, 0.5f},
       {0.5f, 0.25f, 0.5f, 0.5f},
       {200, 200},
       {0.5f, 0.5f},
       box,
       {0.625f, 0.25f, 0.25f, 0.5f}},
      {"contain, wide picture: bars above and below, placed by the pivot",
       ImageFit::Contain,
       box,
       {0.5f, 0.5f},
       full,
       {1600, 900},
       {0, 0},
       {-50, -28.125f, 100, 56.25f},
       full},
      {"contain, pivot at the bottom",
       ImageFit::Contain,
       box,
       {0.5f, 0},
       full,
       {1600, 900},
       {0.5f, 0.5f},
       {-50, -100, 100, 56.25f},
       full},
      {"contain, tall picture in a wide box: bars left and right",
       ImageFit::Contain,
       {0, 0, 400, 200},
       {0.5f, 0.5f},
       full,
       {900, 1600},
       {0.5f, 0.5f},
       {143.75f, 0, 112.5f, 200},
       full},
      {"no picture area: stretched", ImageFit::Cover, box, {0.5f, 0.5f}, full, {0, 900}, {0.5f, 0.5f}, box, full},
      {"no box area: unchanged",
       ImageFit::Contain,
       {0, 0, 0, 50},
       {0.5f, 0.5f},
       full,
       {16, 9},
       {0.5f, 0.5f},
       {0, 0, 0, 50},
       full},
  };
  for (const Case& c : cases) {
    const PictureFit f = fitPicture(c.fit, c.box, c.pivot, c.uv, c.picture, c.focus);
    expectRect(f.rect, c.rect, std::string(c.name) + " (rect)");
    expectRect(f.uv, c.shownUv, std::string(c.name) + " (uv)");
  }
}

// Checks rules instead of fixed numbers over every mix of fit, picture, box and focus, including
// an extreme 1x1000 picture.
TEST(ImageFit, CoverAndContainNeverDistort) {
  const Vector2 pictures[] = {{1920, 1080}, {1080, 1920}, {4032, 3024}, {500, 500}, {6028, 3391}, {1, 1000}};
  const Rect boxes[] = {{0, 0, 460, 560}, {0, 0, 720, 1280}, {-360, -450, 720, 900}, {0, 0, 300, 90}, {0, 0, 7, 7}};
  const Vector2 foci[] = {{0.5f, 0.5f}, {0, 1}, {0.93f, 0.2f}};
  for (ImageFit fit : {ImageFit::Cover, ImageFit::Contain})
    for (Vector2 p : pictures)
      for (Rect b : boxes)
        for (Vector2 focus : foci) {
          const PictureFit f = fitPicture(fit, b, {0.5f, 0.5f}, {0, 0, 1, 1}, p, focus);
          EXPECT_NEAR(drawnAspect(f, {0, 0, 1, 1}, p), 1.0, 1e-3)
              << (fit == ImageFit::Cover ? "cover " : "contain ") << p.x << "x" << p.y << " in " << b.width << "x"
              << b.height;
          // Cover fills the box and shows only texture that exists; contain shows the whole texture inside it.
          if (fit == ImageFit::Cover) {
            // Exact equality: cover crops through the texture window alone and passes the box
            // through untouched.
            EXPECT_EQ(f.rect, b);
            // The slack covers rounding only; a window beyond 0 to 1 would sample outside the
            // picture.
            EXPECT_GE(f.uv.x, -1e-6f);
            EXPECT_GE(f.uv.y, -1e-6f);
            EXPECT_LE(f.uv.x + f.uv.width, 1 + 1e-6f);
            EXPECT_LE(f.uv.y + f.uv.height, 1 + 1e-6f);
          } else {
            // Contain crops nothing, so the focus makes no difference to it.
            EXPECT_EQ(f.uv, (Rect{0, 0, 1, 1}));
            EXPECT_GE(f.rect.x, b.x - 1e-3f);
            EXPECT_LE(f.rect.x + f.rect.width, b.x + b.width + 1e-3f);
            EXPECT_LE(f.rect.y + f.rect.height, b.y + b.height + 1e-3f);
          }
        }
}

// Tests the step from an Image's fields to the fit, whereas the tests above call the plain
// function with ready numbers.
class ImageFitOfImage : public ::testing::Test {
 protected:
  // A member, so it exists before an image is built and lives until the test ends; each test gets
  // its own.
  Player player;

  // A 1:2 image showing a 16:9 photo, with `fields` from a template.
  Ref<Image> image(const Json& fields, Vector2 textureFocus = {0.5f, 0.5f}) {
    auto tex = makeObject<Texture>(16, 9);
    tex->focus = textureFocus;
    // The sprite takes in the whole texture, so the expected windows are fractions of the unit
    // square.
    auto sprite = Sprite::Create(tex, {0, 0, 16, 9}, {0.5f, 0.5f});
    TemplateBuilder b;
    int root = b.object("Slot");
    // With the pivot in the middle, this size gives the rectangle from (-50, -100), 100 wide and
    // 200 high, that the cases expect.
    b.transform(root, RectTransform::staticType(), {{"sizeDelta", {100, 200}}});
    b.component(root, "Image", fields);
    auto img = Instantiate(b.build())->GetComponent<Image>();
    // Assigned after instantiation, so the template needs no asset for it.
    img->sprite = sprite;
    return img;
  }
  PictureFit fit(const Ref<Image>& img) {
    // The cast relies on the slot having been built with a RectTransform.
    return fitImage(*img, *img->gameObject()->transformRef().as<RectTransform>());
  }
};

TEST_F(ImageFitOfImage, TemplateFieldsChooseTheFitAndTheFocalPoint) {
  // The box aspect 0.5 divided by the picture aspect 16 / 9, which is 0.28125.
  const float part = 9.0f / 16 * 0.5f;  // the shown part of the width
  struct Case {
    const char* name;
    Json fields;
    Vector2 textureFocus;
    Rect uv, rect;
  };
  // The order of precedence for the focus is the template's focal point, then the texture's, with
  // the centre as the texture's value here when nothing else is wanted. With cover and a texture
  // focus of 0.7 the window starts at 0.7 - 0.140625 = 0.559375. Contain ignores the focus, even
  // at 0.9.
  const Case cases[] = {
      {"default: stretched, as written before the field existed",
       Json::object(),
       {0.5f, 0.5f},
       {0, 0, 1, 1},
       {-50, -100, 100, 200}},
      {"preserveAspect is contain",
       {{"preserveAspect", true}},
       {0.5f, 0.5f},
       {0, 0, 1, 1},
       {-50, -28.125f, 100, 56.25f}},
      {"contain", {{"fit", "Contain"}}, {0.9f, 0.5f}, {0, 0, 1, 1}, {-50, -28.125f, 100, 56.25f}},
      {"cover, centred", {{"fit", "Cover"}}, {0.5f, 0.5f}, {0.5f - part / 2, 0, part, 1}, {-50, -100, 100, 200}},
      {"cover follows the photo's own focus",
       {{"fit", "Cover"}},
       {0.7f, 0.5f},
       {0.7f - part / 2, 0, part, 1},
       {-50, -100, 100, 200}},
      {"the template's focal point wins over the photo's",
       {{"fit", "Cover"}, {"focalPoint", {0.2, 0.5}}},
       {0.7f, 0.5f},
       {0.2f - part / 2, 0, part, 1},
       {-50, -100, 100, 200}},
      {"a template's focal point of the centre is kept too",
       {{"fit", "Cover"}, {"focalPoint", {0.5, 0.5}}},
       {0.9f, 0.5f},
       {0.5f - part / 2, 0, part, 1},
       {-50, -100, 100, 200}},
  };
  for (const Case& c : cases) {
    const PictureFit f = fit(image(c.fields, c.textureFocus));
    expectRect(f.uv, c.uv, std::string(c.name) + " (uv)");
    expectRect(f.rect, c.rect, std::string(c.name) + " (rect)");
  }
}

TEST_F(ImageFitOfImage, FocalPointIsClampedAndReadsTheCentreUntilSet) {
  auto img = image({{"fit", "Cover"}});
  // Being unset is tracked apart from the value, since an unset point also reads as the centre.
  // Without that, a template asking for the centre could not override the texture's focus.
  EXPECT_FALSE(img->hasFocalPoint());
  EXPECT_EQ(img->focalPoint(), (Vector2{0.5f, 0.5f}));
  // Each axis is treated by itself: -1 is clamped to 0, and a value that is not a number becomes
  // 0.5.
  img->setFocalPoint({-1, std::numeric_limits<float>::quiet_NaN()});
  EXPECT_TRUE(img->hasFocalPoint());
  EXPECT_EQ(img->focalPoint(), (Vector2{0, 0.5f}));
  // The same clamp applies when the point comes from a template: 2 becomes 1 and 0.25 stays.
  EXPECT_EQ(image({{"focalPoint", {2, 0.25}}})->focalPoint(), (Vector2{1, 0.25f}));
  // Without a sprite there is no picture aspect to keep, so even cover falls back to the whole
  // rectangle.
  img->sprite = {};
  expectRect(fit(img).rect, {-50, -100, 100, 200}, "no sprite: the plain rectangle");
}

}  // namespace
}  // namespace vantrel::test
