// Rect transforms: the transform of a UI element. A rectangle placed relative to its parent's
// rectangle by two anchors, a pivot, an anchored position and a size delta.
#pragma once

#include <array>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace vantrel {

/// The transform of a UI element.
///
/// The anchors (`anchorMin`, `anchorMax`, 0..1 of the parent's rectangle) mark two points of the
/// parent's rectangle; the element's corners sit at those points plus `offsetMin` / `offsetMax`.
/// `sizeDelta` is offsetMax - offsetMin: with both anchors on one point it is the element's size,
/// with stretched anchors it is how much larger than the anchored area the element is.
/// `pivot` (0..1 of the element's own rectangle) is the point the element is placed, rotated and
/// scaled about; `anchoredPosition` is the pivot's position relative to the anchor reference
/// point (the anchors blended by the pivot).
///
/// The parent's rectangle is that of the parent's rect transform; under a plain transform (or
/// none) it is an empty rectangle at the origin, so the element's size is its size delta.
///
/// localPosition (x, y) is kept equal to the anchor reference point plus anchoredPosition: every
/// setter here re-places the element and its rect-transform descendants. Writing localPosition
/// directly moves the element; the anchored position follows it. Before the element is first
/// placed, its localPosition x and y count as its anchored position.
class RectTransform : public Transform {
  VANTREL_OBJECT(RectTransform, Transform)
 public:
  Vector2 anchorMin() const { return anchorMin_; }
  Vector2 anchorMax() const { return anchorMax_; }
  Vector2 pivot() const { return pivot_; }
  Vector2 sizeDelta() const { return sizeDelta_; }
  Vector2 anchoredPosition() const;
  void setAnchorMin(Vector2 v);
  void setAnchorMax(Vector2 v);
  void setPivot(Vector2 v);
  void setSizeDelta(Vector2 v);
  void setAnchoredPosition(Vector2 v);

  /// Corner offsets from the anchor points.
  Vector2 offsetMin() const;
  Vector2 offsetMax() const;
  void setOffsetMin(Vector2 v);
  void setOffsetMax(Vector2 v);

  enum class Axis { Horizontal = 0, Vertical = 1 };
  /// Makes the element `size` wide (or high) with the current anchors.
  void SetSizeWithCurrentAnchors(Axis axis, float size);

  /// The element's rectangle in its own local space (relative to the pivot).
  Rect rect() const;
  /// The four corners in world space: bottom left, top left, top right, bottom right.
  std::array<Vector3, 4> GetWorldCorners() const;

  /// Re-places this element and its rect-transform descendants from their anchored positions
  /// (after reparenting, or when a parent's rectangle changed by other means).
  void relayout();

 private:
  /// The parent's rectangle in the parent's local space.
  Rect parentRect() const;
  /// Where anchoredPosition (0, 0) puts the pivot, in the parent's local space.
  Vector2 anchorReference() const;
  /// Applies a change of this element's own layout fields, keeping its anchored position.
  template <class F>
  void change(F&& f);
  void placeChildren();

  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 sizeDelta_{100, 100};
  /// The anchor reference that localPosition was last placed against.
  Vector2 placedReference_;
};

}  // namespace vantrel
