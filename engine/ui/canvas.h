// Canvases: the root of a UI tree and the space its rectangles are measured in.
#pragma once

#include <utility>

#include "engine/core/component.h"
#include "engine/core/field_codec.h"
#include "engine/scene2d/camera.h"
#include "engine/ui/rect_transform.h"

namespace vantrel {

/// How a canvas is placed: over the screen, in front of a camera, or as an object in the world.
enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

template <>
struct EnumNames<RenderMode> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, RenderMode> v[] = {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
                                                           {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera},
                                                           {"WorldSpace", RenderMode::WorldSpace}};
    return v;
  }
};

/// A UI canvas. A root canvas in a screen-space mode covers its target (the screen, or for
/// ScreenSpaceCamera the part of the camera's target it draws into) and measures it in canvas
/// units: target pixels divided by the scale. The scale is `scaleFactor`, or, when
/// `referenceResolution` is set, the one that fits the reference resolution to the target,
/// blending between matching its width (`matchWidthOrHeight` 0) and its height (1)
/// logarithmically. The canvas writes that size into its rect transform's size delta, so the
/// rectangles below it are laid out against it. A world-space canvas (and a canvas under another
/// canvas) takes its size from its own rect transform.
class Canvas : public Behaviour {
  VANTREL_OBJECT(Canvas, Behaviour)
 public:
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  /// The camera a ScreenSpaceCamera or WorldSpace canvas is drawn by.
  Ref<Camera> worldCamera;
  /// Distance in front of `worldCamera` of a ScreenSpaceCamera canvas, in world units.
  float planeDistance = 100;
  /// Drawing order among canvases; higher draws later (on top).
  int sortingOrder = 0;
  /// Target pixels per canvas unit when no reference resolution is set.
  float scaleFactor = 1;
  /// Zero: use `scaleFactor`. Otherwise the canvas size the layout was made for.
  Vector2 referenceResolution;
  float matchWidthOrHeight = 0;

  /// Size of the canvas rectangle in canvas units.
  Vector2 rectSize() const;
  /// Target pixels per canvas unit.
  float scale() const;
  /// True when no ancestor has a canvas.
  bool isRootCanvas() const;
  /// Writes the current size into the rect transform (done on wake, enable and every Update).
  void refresh();

  void Awake() override { refresh(); }
  void OnEnable() override { refresh(); }
  void Update() override { refresh(); }

 private:
  bool screenSpaceRoot() const;
  Vector2 targetPixels() const;
};

}  // namespace vantrel
