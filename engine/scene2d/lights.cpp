/*
 * Binds the light and flare fields to the names that templates use; the key "type" maps to the
 * member lightType, so renaming either side must keep this pairing.
 */
#include "engine/scene2d/lights.h"

#include "engine/core/reflect.h"

namespace vantrel {

VANTREL_REGISTER(Light) {
  t.field("type", &Light::lightType);
  t.field("color", &Light::color);
  t.field("intensity", &Light::intensity);
  t.field("range", &Light::range);
  t.field("spotAngle", &Light::spotAngle);
}

VANTREL_REGISTER(Light2D) {
  t.field("color", &Light2D::color);
  t.field("intensity", &Light2D::intensity);
  t.field("radius", &Light2D::radius);
}

VANTREL_REGISTER(LensFlare) {
  t.field("flare", &LensFlare::flare);
  t.field("color", &LensFlare::color);
  t.field("brightness", &LensFlare::brightness);
}

}  // namespace vantrel
