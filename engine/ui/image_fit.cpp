/*
 * Decides which rectangle a picture is drawn in and which part of its texture is shown. fitImage
 * gathers the inputs from the image, sprite and texture, and fitPicture does the geometry: Cover
 * keeps the box and narrows the uv, while Contain keeps the uv and changes the box.
 */
#include "engine/ui/image_fit.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/image.h"
#include "engine/ui/image_geometry.h"
#include "engine/ui/rect_transform.h"

namespace vantrel {
namespace {

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// The start of a window of `size` (0..1) centred on `focus` and kept inside 0..1.
float windowStart(float size, float focus) {
  // With size 0.5 and focus 0.9 the start would be 0.65, and is held at 0.5 so the window ends at
  // 1. The size must not exceed 1, or the clamp's bounds would cross.
  return std::clamp(finiteOr(focus, 0.5f) - size * 0.5f, 0.0f, 1.0f - size);
}

}  // namespace

PictureFit fitPicture(ImageFit fit, Rect box, Vector2 pivot, Rect uv, Vector2 pictureSize, Vector2 focus) {
  PictureFit out{box, uv};
  // Keeps the ratios below from dividing by zero; a NaN size fails these comparisons too.
  const bool hasArea = box.width > 0 && box.height > 0 && pictureSize.x > 0 && pictureSize.y > 0 &&
                       std::isfinite(pictureSize.x / pictureSize.y);
  if (fit == ImageFit::Stretch || !hasArea) return out;
  const double want = static_cast<double>(pictureSize.x) / pictureSize.y;
  const double have = static_cast<double>(box.width) / box.height;
  if (fit == ImageFit::Cover) {
    if (want > have) {  // wider than the box: crop left and right
      // A 2:1 picture in a square box gives 1 / 2 = 0.5, so half its width shows. Equal ratios
      // reach neither branch and crop nothing.
      const float part = static_cast<float>(have / want);
      out.uv.x = uv.x + windowStart(part, focus.x) * uv.width;
      out.uv.width = uv.width * part;
    } else if (want < have) {  // taller: crop top and bottom
      const float part = static_cast<float>(want / have);
      out.uv.y = uv.y + windowStart(part, focus.y) * uv.height;
      out.uv.height = uv.height * part;
    }
    return out;
  }
  out.rect = preserveAspectRect(box, pictureSize, pivot);
  return out;
}

PictureFit fitImage(const Image& image, const RectTransform& rt) { return fitImage(image, rt, image.sprite.get()); }

PictureFit fitImage(const Image& image, const RectTransform& rt, const Sprite* s) {
  const Rect box = rt.rect();
  const Texture* tex = s ? s->texture.get() : nullptr;
  if (!tex) return {box, {0, 0, 1, 1}};
  Rect uv{0, 0, 1, 1};
  Vector2 focus{0.5f, 0.5f};
  if (tex->width > 0 && tex->height > 0 && s->rect.width > 0 && s->rect.height > 0) {
    const float tw = static_cast<float>(tex->width), th = static_cast<float>(tex->height);
    uv = {s->rect.x / tw, s->rect.y / th, s->rect.width / tw, s->rect.height / th};
    // The texture's subject, moved into the sprite's own 0..1 space.
    focus = {Mathf::Clamp01((tex->focus.x * tw - s->rect.x) / s->rect.width),
             Mathf::Clamp01((tex->focus.y * th - s->rect.y) / s->rect.height)};
  }
  if (image.hasFocalPoint()) focus = image.focalPoint();
  ImageFit fit = image.fit;
  // Only Stretch gives way to preserveAspect; an explicit Cover stays.
  if (fit == ImageFit::Stretch && image.preserveAspect) fit = ImageFit::Contain;
  return fitPicture(fit, box, rt.pivot(), uv, {s->rect.width, s->rect.height}, focus);
}

}  // namespace vantrel
