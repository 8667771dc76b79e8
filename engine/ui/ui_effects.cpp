/*
 * Registers the fields of two UI effects and works out a gradient's angle from its direction.
 */
#include "engine/ui/ui_effects.h"

#include "engine/core/reflect.h"

namespace vantrel {

float UIGradient::rotation() const {
  switch (direction) {
    case GradientDirection::Horizontal: return -90;
    case GradientDirection::Vertical: return 0;
    default: return rotation_;
  }
}

void UIGradient::setRotation(float degrees) {
  // Compared with the angle in effect, so writing -90 to a horizontal gradient keeps it
  // horizontal, while writing 45 switches it to a free angle.
  if (degrees != rotation()) direction = GradientDirection::Angle;
  rotation_ = degrees;
}

VANTREL_REGISTER(UIGradient) {
  t.field("direction", &UIGradient::direction);
  t.field("color1", &UIGradient::color1);
  t.field("color2", &UIGradient::color2);
  t.field("offset", &UIGradient::offset);
  t.field("offset2D", &UIGradient::offset2D);
  t.property<float>("rotation", &UIGradient::rotation, &UIGradient::setRotation);
}

VANTREL_REGISTER(UIToneEffect) {
  t.field("toneMode", &UIToneEffect::toneMode);
  t.field("toneLevel", &UIToneEffect::toneLevel);
}

}  // namespace vantrel
