// Taps on the screen's UI: which control a tap at a screen point presses. The screen-space
// overlay canvases are searched from the one drawn last (highest `sortingOrder`, then the later
// in the scene) and, within one, from the element drawn last: the first active, enabled graphic
// with `raycastTarget` whose rectangle holds the point is hit, and the nearest enabled button or
// toggle on its object or above it (up to its canvas) is the control. A graphic hit without a
// control stops the search, as an element drawn on top of a control covers it.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/controls.h"

namespace vantrel {

struct ControlHit {
  Ref<Button> button;
  Ref<Toggle> toggle;
  explicit operator bool() const { return button || toggle; }
};

/// The control under `screenPoint` (pixels from the bottom left of the current player's screen).
ControlHit controlAt(Vector2 screenPoint);

/// Presses the control under `screenPoint` (its Click); false when there is none.
bool pressControlAt(Vector2 screenPoint);

}  // namespace vantrel
