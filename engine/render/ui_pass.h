// The UI stage: a canvas's elements (images, raw images, texts, with their gradient and tone
// effects) batched per element and drawn in hierarchy order into the bound target.
#pragma once

#include "engine/render/render_context.h"

namespace vantrel {

class Canvas;

/// Draws `canvas` and the elements under it. A world-space canvas is drawn through `view` (the
/// camera drawing it); with no view, or for a screen-space canvas, in the canvas's own rectangle.
/// An element that fails is logged ("Drawing 'NAME': ...") and the rest still draw.
void drawCanvas(RenderContext& ctx, Canvas& canvas, const View* view);

}  // namespace vantrel
