// File forms of textures, sprites and render textures in packages.
//
//   images (.png, .jpg, .jpeg): a Texture at the image's own size, kept on the GPU only
//   sprites (.sprite.json): {"texture": "img/a.png", "rect": [x, y, w, h], "pivot": [0.5, 0.5],
//                            "pixelsPerUnit": 100}; rect defaults to the whole texture
//   render textures (.rt.json): {"width": 720, "height": 1280, "depth": 24, "format": "ARGB32"}
#include "engine/assets/asset_json.h"
#include "engine/assets/image_texture.h"
#include "engine/assets/texture.h"
#include "engine/core/field_codec.h"

namespace vantrel {
namespace {

Ref<Object> readImage(const AssetSource& s) {
  std::string error;
  ImageLoadOptions options;
  // With readable off, Texture::uploaded drops the CPU pixels after the upload.
  options.readable = false;
  // Decode signals failure with a null texture and puts the reason in error. It is given the bytes
  // and not the suffix, so the suffix doesn't choose the decoder.
  Ref<Texture> t = ImageTexture::Decode(s.bytes, 0, options, &error);
  if (!t.get()) throw AssetError(error);
  return t;
}

// The texture is resolved before rect is looked at, because both the default rectangle and the
// bounds check need its size.
Ref<Object> readSprite(const AssetSource& s) {
  using namespace asset_json;
  Json j = parseObject(s.text());
  onlyMembers(j, "", {"texture", "rect", "pivot", "pixelsPerUnit"});
  const Json* tex = find(j, "texture");
  if (!tex) fail("texture", "missing");
  std::string path = text(*tex, "texture");
  Ref<Texture> texture;
  try {
    texture = s.resolve(path).as<Texture>();
  } catch (const std::exception& e) {
    fail("texture", e.what());
  }
  if (!texture.get()) fail("texture", "\"" + path + "\" is not a texture");
  Rect rect{0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)};
  if (const Json* r = find(j, "rect")) {
    rect = asset_json::read<Rect>(*r, "rect");
    // Touching the far edge is allowed: on a texture 64 wide, x 48 with width 16 ends at 64 and
    // passes, while width 17 ends at 65 and fails. Empty rectangles are refused.
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || rect.x + rect.width > texture->width ||
        rect.y + rect.height > texture->height)
      fail("rect", "must lie inside the " + std::to_string(texture->width) + " x " + std::to_string(texture->height) +
                       " texture");
  }
  Vector2 pivot{0.5f, 0.5f};
  if (const Json* p = find(j, "pivot")) pivot = asset_json::read<Vector2>(*p, "pivot");
  float ppu = 100.0f;
  if (const Json* p = find(j, "pixelsPerUnit")) {
    ppu = number(*p, "pixelsPerUnit");
    // Zero is refused along with negative values.
    if (ppu <= 0) fail("pixelsPerUnit", "must be greater than 0");
  }
  return Sprite::Create(texture, rect, pivot, ppu);
}

// Starts from a default RenderTexture, so an absent depth stays 24 and an absent format stays
// ARGB32. Only the size is set here; no CPU pixels are allocated.
Ref<Object> readRenderTexture(const AssetSource& s) {
  using namespace asset_json;
  Json j = parseObject(s.text());
  onlyMembers(j, "", {"width", "height", "depth", "format"});
  const Json* w = find(j, "width");
  const Json* h = find(j, "height");
  if (!w) fail("width", "missing");
  if (!h) fail("height", "missing");
  auto rt = makeObject<RenderTexture>();
  rt->width = integer(*w, "width", 1, 8192);
  rt->height = integer(*h, "height", 1, 8192);
  if (const Json* d = find(j, "depth")) {
    rt->depth = integer(*d, "depth", 0, 32);
    // The range passed to integer still lets through values such as 8, so the accepted depths are
    // tested one by one.
    if (rt->depth != 0 && rt->depth != 16 && rt->depth != 24 && rt->depth != 32) fail("depth", "expected 0, 16, 24 or 32");
  }
  if (const Json* f = find(j, "format")) {
    try {
      // Decodes straight into rt->format by the names in EnumNames; an error is raised again with
      // the member's path in front.
      FieldCodec<RenderTextureFormat>::fromJson(rt->format, *f, NoRefs());
    } catch (const FieldError& e) {
      fail("format", e.message());
    }
  }
  return rt;
}

}  // namespace
}  // namespace vantrel

// These registrations stand outside the namespace, hence the qualified names. The three image
// suffixes share one reader.
VANTREL_ASSET_READER(png, ".png", &vantrel::readImage)
VANTREL_ASSET_READER(jpg, ".jpg", &vantrel::readImage)
VANTREL_ASSET_READER(jpeg, ".jpeg", &vantrel::readImage)
VANTREL_ASSET_READER(sprite, ".sprite.json", &vantrel::readSprite)
VANTREL_ASSET_READER(render_texture, ".rt.json", &vantrel::readRenderTexture)
