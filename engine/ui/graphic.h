// The base of every drawn UI element.
#pragma once

#include "engine/assets/material.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/rect_transform.h"

namespace vantrel {

class Canvas;

/// A UI element that draws something inside its rect transform, tinted by `color`. A disabled
/// graphic is not drawn.
class Graphic : public Behaviour {
  VANTREL_OBJECT(Graphic, Behaviour)
 public:
  Color color = Color::white();
  /// Whether taps on the element reach it.
  bool raycastTarget = true;
  /// Drawn with this material instead of the default UI one when set.
  Ref<Material> material;

  /// The element's rect transform; empty when its object has a plain transform.
  Ref<RectTransform> rectTransform() const;
  /// The nearest canvas on this object or above it; empty when none.
  Ref<Canvas> canvas() const;
};

}  // namespace vantrel
