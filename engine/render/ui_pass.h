// The UI stage: a canvas's elements (images, raw images, texts, with their gradient and tone
// effects) batched per element and drawn in hierarchy order into the bound target.
#pragma once

#include "engine/render/render_context.h"

namespace vantrel {

class Canvas;

/// Draws `canvas` and the elements under it. A world-space canvas is drawn through `view` (the
/// camera drawing it); with no view, or for a screen-space canvas, in the canvas's own rectangle.
/// An element that fails is logged ("Drawing 'NAME': ...") and the rest still draw.
/// Elements before the `firstShown`-th (drawable elements counted in hierarchy order from 0) are
/// not drawn: the caller knows they are hidden under an opaque element.
void drawCanvas(RenderContext& ctx, Canvas& canvas, const View* view, int firstShown = 0);

/// The number (as drawCanvas counts) of the last element of `canvas` that hides everything drawn
/// before it in the bound viewport: drawn with the default UI shader at full opacity, from an
/// opaque texture or none, as a rectangle covering every pixel of the viewport. -1 when none does.
int lastCoveringElement(RenderContext& ctx, Canvas& canvas, const View* view);

}  // namespace vantrel
