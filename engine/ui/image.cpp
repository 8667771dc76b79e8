/*
 * Cleans the fill amount and focal point as they are stored, for code and templates alike, since
 * both properties register these setters.
 */
#include "engine/ui/image.h"

#include <cmath>

#include "engine/core/reflect.h"

namespace vantrel {

void Image::setFillAmount(float v) { fillAmount_ = std::isnan(v) ? 0.0f : Mathf::Clamp01(v); }

void Image::setFocalPoint(Vector2 v) {
  auto part = [](float f) { return std::isnan(f) ? 0.5f : Mathf::Clamp01(f); };
  focalPoint_ = {part(v.x), part(v.y)};
  // Set even when the point is the centre: from then on fitImage uses it in place of the texture's
  // focus.
  hasFocalPoint_ = true;
}

VANTREL_REGISTER(Image) {
  t.field("sprite", &Image::sprite);
  t.field("type", &Image::imageType);
  t.field("fillMethod", &Image::fillMethod);
  t.field("fillOrigin", &Image::fillOrigin);
  t.field("fillClockwise", &Image::fillClockwise);
  t.field("preserveAspect", &Image::preserveAspect);
  t.field("fit", &Image::fit);
  t.property<Vector2>("focalPoint", &Image::focalPoint, &Image::setFocalPoint);
  t.property<float>("fillAmount", &Image::fillAmount, &Image::setFillAmount);
}

}  // namespace vantrel
