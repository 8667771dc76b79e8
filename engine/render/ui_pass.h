// The UI stage: a canvas's elements (images, raw images, texts, with their gradient and tone
// effects) batched per element and drawn in hierarchy order into the bound target.
#pragma once

#include "engine/render/render_context.h"

namespace vantrel {

class Canvas;
class RenderTexture;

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

/// When the one element of `canvas` that would draw is a raw image of the default UI shader,
/// untinted and at full opacity, showing a render texture of `width` x `height` whole and
/// unturned over exactly the whole viewport of that size, that render texture: drawing the canvas
/// then puts each of its texels over the pixel it lies on. Null otherwise (also when nothing or
/// more than one element would draw).
RenderTexture* soleCopiedTexture(RenderContext& ctx, Canvas& canvas, const View* view, int width, int height);

}  // namespace vantrel
