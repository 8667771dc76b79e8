// The 2D scene stage: particles, line renderers, 2D lights and lens flares as a camera sees
// them, and the scene's lights for lit shaders.
#pragma once

#include "engine/render/render_context.h"

namespace vantrel {

class ParticleSystem;
class LineRenderer;
class Light2D;
class LensFlare;

/// Draws the live particles of `ps` as quads facing the view (nothing without an enabled
/// renderer or particles).
void drawParticles(RenderContext& ctx, ParticleSystem& ps, const View& view);
/// Draws a line renderer's positions as a strip of its widths and colours (two points at least).
void drawLine(RenderContext& ctx, LineRenderer& lr, const View& view);
/// Adds a 2D light's round glow over what is drawn.
void drawLight2D(Light2D& l, const View& view);
/// Draws a lens flare where its position shows on screen (nothing when off screen or behind).
void drawFlare(RenderContext& ctx, LensFlare& f, const View& view);
/// Hands the world's point lights and ambient colour (directional lights add to it) to lit
/// shaders.
void setSceneLights(const RenderWorld& w);

}  // namespace vantrel
