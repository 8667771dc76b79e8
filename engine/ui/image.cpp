#include "engine/ui/image.h"

#include <cmath>

#include "engine/core/reflect.h"

namespace vantrel {

void Image::setFillAmount(float v) { fillAmount_ = std::isnan(v) ? 0.0f : Mathf::Clamp01(v); }

VANTREL_REGISTER(Image) {
  t.field("sprite", &Image::sprite);
  t.field("type", &Image::imageType);
  t.field("fillMethod", &Image::fillMethod);
  t.field("fillOrigin", &Image::fillOrigin);
  t.field("fillClockwise", &Image::fillClockwise);
  t.field("preserveAspect", &Image::preserveAspect);
  t.property<float>("fillAmount", &Image::fillAmount, &Image::setFillAmount);
}

}  // namespace vantrel
