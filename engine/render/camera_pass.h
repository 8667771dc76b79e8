// The camera stage: one camera's view into its target, with its image effects chained in
// component order through temporary render textures. Everything the renderer does with a Camera
// goes through here.
#pragma once

#include <vector>

#include "engine/render/render_context.h"

namespace vantrel {

class Camera;
class RenderTexture;

/// Draws what `cam` sees into its viewport of `target`, back to front: its canvases, particles
/// and line renderers by sorting order, then 2D lights, then lens flares; then its image effects
/// in order (an effect that throws is logged and replaced by a copy).
void renderCamera(RenderContext& ctx, Camera& cam, const RenderWorld& w, RenderTexture* target);

/// The render texture whose texels `cam` would draw unchanged onto a target of `width` x
/// `height` (over a black background where they are not opaque): when all the camera draws there
/// is one canvas whose only drawing element copies that texture whole onto the whole viewport
/// (soleCopiedTexture). Null otherwise: then only drawing gives the camera's picture.
RenderTexture* copiedTexture(RenderContext& ctx, Camera& cam, const RenderWorld& w, int width, int height);

/// The render texture `cam` draws into: its own target while that is alive, else `screen`.
RenderTexture* cameraTarget(const Camera& cam, RenderTexture* screen);

/// Whether a frame's pictures are made afresh: the first camera drawing into each render texture
/// clears its colour (the screen is cleared before any camera). Then leaving a frame out changes
/// nothing that a later frame shows.
bool framesStandAlone(const RenderWorld& w);

/// Sorts cameras by depth, keeping the given order of equal depths.
void sortByDepth(std::vector<Camera*>& cams);

}  // namespace vantrel
