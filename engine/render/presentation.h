// The last stage of a frame: the overlay canvases drawn over the screen in sorting order, and
// the screen shown in the window.
#pragma once

#include "engine/render/render_context.h"

namespace vantrel {

class RenderTexture;

/// Draws the world's overlay canvases (screen-space overlay, and screen-space camera canvases
/// without a camera) onto `screen`, lowest sorting order first, equals in hierarchy order.
void drawOverlays(RenderContext& ctx, const RenderWorld& w, RenderTexture& screen);

/// Shows `screen` in the device's window, when it has one.
void presentToWindow(RenderTexture& screen);

}  // namespace vantrel
