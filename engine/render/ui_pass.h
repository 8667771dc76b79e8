// The UI stage: a canvas's elements (images, raw images, texts, with their gradient and tone
// effects) batched per element and drawn in hierarchy order into the bound target.
#pragma once

#include <span>
#include <vector>

#include "engine/render/render_context.h"

namespace vantrel {

class Canvas;
class RenderTexture;

/// Pixels of the bound target that one element paints opaquely whatever lies under them: each
/// pixel (window coordinates) in [x0, x1) x [y0, y1). `item` is the canvas's place in its
/// camera's drawing order, `element` the element's number as drawCanvas counts.
struct PaintedRect {
  int item = 0, element = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

/// Draws `canvas` and the elements under it. A world-space canvas is drawn through `view` (the
/// camera drawing it); with no view, or for a screen-space canvas, in the canvas's own rectangle.
/// An element that fails is logged ("Drawing 'NAME': ...") and the rest still draw.
/// Elements before the `firstShown`-th (drawable elements counted in hierarchy order from 0) are
/// not drawn: the caller knows they are hidden under an opaque element. `paintedOver` are the
/// rectangles that elements drawn later in the same target paint opaquely (canvases of the
/// camera after this one, the `item`-th); an image drawn before one of them leaves out the
/// pixels it would only have been painted over in (it is drawn through scissors around them).
void drawCanvas(RenderContext& ctx, Canvas& canvas, const View* view, int firstShown = 0, int item = 0,
                std::span<const PaintedRect> paintedOver = {});

/// Whether images leave out the pixels that later elements paint over (on unless turned off;
/// tests and benchmarks compare both ways).
void setLeaveOutPaintedOver(bool on);

/// The number (as drawCanvas counts) of the last element of `canvas` that hides everything drawn
/// before it in the bound viewport: drawn with the default UI shader at full opacity, from an
/// opaque texture or none, as a rectangle covering every pixel of the viewport. -1 when none does.
/// With `painted`, also adds the rectangle of pixels that each such element paints when it is an
/// upright rectangle on the target (numbered as the canvas `item` of its camera), whether or not
/// it covers the viewport.
int lastCoveringElement(RenderContext& ctx, Canvas& canvas, const View* view, int item = 0,
                        std::vector<PaintedRect>* painted = nullptr);

/// When the one element of `canvas` that would draw is a raw image of the default UI shader,
/// untinted and at full opacity, showing a render texture of `width` x `height` whole and
/// unturned over exactly the whole viewport of that size, that render texture: drawing the canvas
/// then puts each of its texels over the pixel it lies on. Null otherwise (also when nothing or
/// more than one element would draw).
RenderTexture* soleCopiedTexture(RenderContext& ctx, Canvas& canvas, const View* view, int width, int height);

}  // namespace vantrel
