// Line renderers: a strip through a list of points, as scene data. Drawing reads these fields.
#pragma once

#include <vector>

#include "engine/assets/material.h"
#include "engine/core/component.h"
#include "engine/core/math.h"

namespace vantrel {

/// A line through `positions` (world space, or the object's local space without
/// `useWorldSpace`), `startWidth` wide at the first point and `endWidth` at the last, coloured
/// from `startColor` to `endColor`, drawn with `material`.
class LineRenderer : public Behaviour {
  VANTREL_OBJECT(LineRenderer, Behaviour)
 public:
  Ref<Material> material;
  float startWidth = 1;
  float endWidth = 1;
  Color startColor = Color::white();
  Color endColor = Color::white();
  bool useWorldSpace = true;
  /// Join the last point back to the first.
  bool loop = false;

  int positionCount() const { return static_cast<int>(positions_.size()); }
  /// Grows (new points at the origin) or shrinks the list; a negative count is logged and
  /// ignored.
  void setPositionCount(int n);
  const std::vector<Vector3>& positions() const { return positions_; }
  /// Replaces every point (the count becomes the list's size).
  void SetPositions(const std::vector<Vector3>& p) { positions_ = p; }
  /// Point `index`; an index outside 0..positionCount-1 is logged and changes nothing.
  void SetPosition(int index, Vector3 p);
  /// Point `index`; the origin (with a log line) for an index out of range.
  Vector3 GetPosition(int index) const;

 private:
  std::vector<Vector3> positions_;
};

}  // namespace vantrel
