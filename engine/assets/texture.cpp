/*
 * Reads and writes single texture pixels as float colours, frees the CPU copy after an upload,
 * builds sprites and registers the fields known to reflection. Pixel access outside the texture,
 * or while pixels is empty, reads as clear and writes nothing.
 */
#include "engine/assets/texture.h"

#include "engine/core/reflect.h"

namespace vantrel {

Color Texture::GetPixel(int x, int y) const {
  if (pixels.empty() || x < 0 || y < 0 || x >= width || y >= height) return Color::clear();
  // Four bytes a pixel, row by row: in a texture 4 wide, (1, 2) starts at byte (2 * 4 + 1) * 4 =
  // 36. The cast keeps the product from overflowing int.
  const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Texture::SetPixel(int x, int y, Color c) {
  if (pixels.empty() || x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  // Clamping keeps the cast in range and adding 0.5 rounds to nearest: 0.5 gives 128, and 1.0
  // gives 255.5, cut to 255.
  auto q = [](float v) { return static_cast<uint8_t>(Mathf::Clamp01(v) * 255.0f + 0.5f); };
  p[0] = q(c.r);
  p[1] = q(c.g);
  p[2] = q(c.b);
  p[3] = q(c.a);
  ++revision;
}

void Texture::uploaded() {
  if (!readable) {
    // clear() alone keeps the capacity; shrink_to_fit asks for the memory to be given back.
    pixels.clear();
    pixels.shrink_to_fit();
  }
}

Ref<Sprite> Sprite::Create(const Ref<Texture>& texture, Rect rect, Vector2 pivot, float pixelsPerUnit) {
  auto s = makeObject<Sprite>();
  s->texture = texture;
  s->rect = rect;
  s->pivot = pivot;
  s->pixelsPerUnit = pixelsPerUnit;
  if (texture.get()) s->name = texture->name;
  return s;
}

VANTREL_REGISTER(Texture) {
  t.field("width", &Texture::width);
  t.field("height", &Texture::height);
  t.field("readable", &Texture::readable);
}
VANTREL_REGISTER(RenderTexture) {
  t.field("depth", &RenderTexture::depth);
  t.field("format", &RenderTexture::format);
}
VANTREL_REGISTER(Sprite) {
  t.field("texture", &Sprite::texture);
  t.field("rect", &Sprite::rect);
  t.field("pivot", &Sprite::pivot);
  t.field("pixelsPerUnit", &Sprite::pixelsPerUnit);
}

}  // namespace vantrel
