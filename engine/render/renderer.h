// The frame's drawing: every enabled camera in depth order into its target (the screen when it
// has none), each camera's image effects in component order, then the overlay canvases over the
// screen in sorting order. A Player gets this in its Render phase once a camera wakes in it, or
// once attach() is called; headless the screen is an off-screen target of the screen size.
//
// What a camera draws, back to front: its screen-space canvases and the world-space canvases it
// draws, particles and line renderers (by sorting order, hierarchy order within one), then 2D
// lights added over them, then lens flares. Canvases draw their elements in hierarchy order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/scene2d/camera.h"

namespace vantrel {

class Player;

class Renderer {
 public:
  /// Draws `player`'s frames from now on (once per Player; later calls do nothing).
  static void attach(Player& player);
  /// Draws the current player's world onto the screen now. False (with the reason) without a
  /// player or graphics device.
  static bool renderFrame(std::string* error = nullptr);
  /// Draws `cameras` in depth order into `target` instead of their own targets (a recorder's
  /// frame). Overlay canvases are not part of it.
  static bool renderCamerasInto(const std::vector<Ref<Camera>>& cameras, const Ref<RenderTexture>& target,
                                std::string* error = nullptr);
  /// The render texture that already holds the picture `cameras` would draw into a target of
  /// `width` x `height`: when they are one camera whose whole drawing is an untinted copy of that
  /// texture over the whole target (drawn over black, so the picture is the texture's colours
  /// times their alpha). A recorder reads that texture instead of drawing a copy of it. Null when
  /// drawing is needed.
  static Ref<RenderTexture> copiedTexture(const std::vector<Ref<Camera>>& cameras, int width, int height);
  /// The frame count of the last frame drawn (-1 before any).
  static int64_t lastFrameDrawn();
  /// Draws frames into a window (when the device has one) after each frame is drawn.
  static void setPresentToWindow(bool on);
  /// Draws frames only while something looks at them: a recording's camera input or a window.
  /// Screenshots still draw on demand. For headless runs whose screen nobody reads.
  static void setDrawOnlyWhenWatched(bool on);
};

/// Draws the current player's screen now and writes it to a PNG file (RGB). From then on the
/// player's frames are drawn too. False with the reason in *error.
bool saveScreenPng(const std::string& path, std::string* error);

}  // namespace vantrel
