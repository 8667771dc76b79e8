/*
 * Finishes a frame: picks the canvases that belong to no camera, paints them over the screen
 * target, and hands that target to the window if there is one.
 */
#include "engine/render/presentation.h"

#include <vector>

#include "engine/core/scratch.h"
#include "engine/render/gl_device.h"
#include "engine/render/gpu_resources.h"
#include "engine/render/graphics.h"
#include "engine/render/ui_pass.h"
#include "engine/ui/canvas.h"

namespace vantrel {

void drawOverlays(RenderContext& ctx, const RenderWorld& w, RenderTexture& screen) {
  Scratch<Canvas*> overlaysScratch;
  std::vector<Canvas*>& overlays = *overlaysScratch;
  for (Canvas* cv : w.rootCanvases)
    if (cv->renderMode == RenderMode::ScreenSpaceOverlay ||
        (cv->renderMode == RenderMode::ScreenSpaceCamera && !cv->worldCamera.get()))
      overlays.push_back(cv);
  // Later canvases paint over earlier ones, so the highest order ends up on top. Orders 2, 0, 2
  // draw as 0, then both 2s in their collected order.
  stableSortSmall(overlays, [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  // With no overlays the target binding is left as it was.
  if (!overlays.empty() && gpu::bindTarget(&screen))
    for (Canvas* cv : overlays) drawCanvas(ctx, *cv, nullptr);
}

void presentToWindow(RenderTexture& screen) {
  gpu::Device* dev = gpu::Device::get();
  if (dev && dev->hasWindow()) dev->present(gpu::textureOf(screen), screen.width, screen.height);
}

}  // namespace vantrel
