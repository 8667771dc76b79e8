/*
 * Finds the rect transform and the canvas a drawn element belongs to, looking both up afresh on
 * each call.
 */
#include "engine/ui/graphic.h"

#include "engine/core/reflect.h"
#include "engine/ui/canvas.h"

namespace vantrel {

Ref<RectTransform> Graphic::rectTransform() const {
  auto go = gameObject();
  if (!go.get()) return {};
  return go->transformRef().as<RectTransform>();
}

Ref<Canvas> Graphic::canvas() const {
  // Begins with the graphic's own object, so a canvas beside it wins over one further up.
  for (auto go = gameObject(); go.get(); go = go->parent())
    if (auto c = go->GetComponent<Canvas>(); c.get()) return c;
  return {};
}

VANTREL_REGISTER(Graphic) {
  t.field("color", &Graphic::color);
  t.field("raycastTarget", &Graphic::raycastTarget);
  t.field("material", &Graphic::material);
}

}  // namespace vantrel
