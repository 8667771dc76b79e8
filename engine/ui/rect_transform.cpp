/*
 * Lays out UI elements relative to their parents. Sizes are not stored: rect() works them out from
 * the parent's rectangle, which may recurse up the chain of rect transforms. Positions are stored
 * in `localPosition`, with `placedReference_` remembering the anchor point they were measured
 * from, so the anchored position is their difference. Layout setters therefore pass through
 * change(), which moves both together and then re-places the children.
 */
#include "engine/ui/rect_transform.h"

#include "engine/core/reflect.h"

namespace vantrel {

namespace {
Vector2 lerp2(Vector2 a, Vector2 b, Vector2 t) { return {a.x + (b.x - a.x) * t.x, a.y + (b.y - a.y) * t.y}; }
}  // namespace

Rect RectTransform::parentRect() const {
  auto p = parent();
  if (!p.get()) return {};
  if (auto* rt = dynamic_cast<const RectTransform*>(p.get())) return rt->rect();
  return {};
}

Rect RectTransform::rect() const {
  Rect pr = parentRect();
  // With a parent 800 wide, anchors 0 and 1 and a size delta of -20, the width is 780, and a pivot
  // of 0.5 puts the left edge at -390.
  Vector2 size{pr.width * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x,
               pr.height * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y};
  return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

Vector2 RectTransform::anchorReference() const {
  Rect pr = parentRect();
  Vector2 origin{pr.x, pr.y};
  Vector2 size = pr.size();
  Vector2 lo{origin.x + size.x * anchorMin_.x, origin.y + size.y * anchorMin_.y};
  Vector2 hi{origin.x + size.x * anchorMax_.x, origin.y + size.y * anchorMax_.y};
  return lerp2(lo, hi, pivot_);
}

Vector2 RectTransform::anchoredPosition() const {
  return {localPosition.x - placedReference_.x, localPosition.y - placedReference_.y};
}

template <class F>
void RectTransform::change(F&& f) {
  // Must be read before `placedReference_` is replaced, since it is measured from the old
  // reference.
  Vector2 ap = anchoredPosition();
  f();
  placedReference_ = anchorReference();
  localPosition.x = placedReference_.x + ap.x;
  localPosition.y = placedReference_.y + ap.y;
  placeChildren();
}

void RectTransform::relayout() {
  change([] {});
}

void RectTransform::placeChildren() {
  auto go = gameObject();
  if (!go.get()) return;
  for (const auto& child : go->children()) {
    if (!child.get() || child->components().empty()) continue;
    // Expects the transform to be a child's first component. A child with a plain transform ends
    // the descent: rectangles below it do not depend on this one.
    if (auto* rt = dynamic_cast<RectTransform*>(child->components().front().get())) rt->relayout();
  }
}

void RectTransform::setAnchorMin(Vector2 v) {
  change([&] { anchorMin_ = v; });
}
void RectTransform::setAnchorMax(Vector2 v) {
  change([&] { anchorMax_ = v; });
}
void RectTransform::setPivot(Vector2 v) {
  change([&] { pivot_ = v; });
}
void RectTransform::setSizeDelta(Vector2 v) {
  change([&] { sizeDelta_ = v; });
}

void RectTransform::setAnchoredPosition(Vector2 v) {
  // Children need no re-placing here, because their placement depends on this rectangle's size and
  // pivot, not on its position.
  placedReference_ = anchorReference();
  localPosition.x = placedReference_.x + v.x;
  localPosition.y = placedReference_.y + v.y;
}

Vector2 RectTransform::offsetMin() const {
  Vector2 ap = anchoredPosition();
  return {ap.x - sizeDelta_.x * pivot_.x, ap.y - sizeDelta_.y * pivot_.y};
}

Vector2 RectTransform::offsetMax() const {
  Vector2 ap = anchoredPosition();
  return {ap.x + sizeDelta_.x * (1 - pivot_.x), ap.y + sizeDelta_.y * (1 - pivot_.y)};
}

void RectTransform::setOffsetMin(Vector2 v) {
  // Taken first, because the size change below moves both corners about the pivot; the new
  // anchored position then puts this one back. With pivot 0.5 and offsets -50 and 50, setting the
  // minimum to -30 gives size 80 and position 10, so the maximum stays 50.
  Vector2 hi = offsetMax();
  Vector2 size{hi.x - v.x, hi.y - v.y};
  setSizeDelta(size);
  setAnchoredPosition({v.x + size.x * pivot_.x, v.y + size.y * pivot_.y});
}

void RectTransform::setOffsetMax(Vector2 v) {
  Vector2 lo = offsetMin();
  Vector2 size{v.x - lo.x, v.y - lo.y};
  setSizeDelta(size);
  setAnchoredPosition({lo.x + size.x * pivot_.x, lo.y + size.y * pivot_.y});
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  Rect pr = parentRect();
  Vector2 sd = sizeDelta_;
  // Solves rect()'s size formula for the delta: 300 wide under an 800 wide parent with anchors 0
  // and 1 needs -500.
  if (axis == Axis::Horizontal) sd.x = size - pr.width * (anchorMax_.x - anchorMin_.x);
  else sd.y = size - pr.height * (anchorMax_.y - anchorMin_.y);
  setSizeDelta(sd);
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
  Rect r = rect();
  Matrix4x4 m = localToWorldMatrix();
  return {m.MultiplyPoint({r.x, r.y, 0}), m.MultiplyPoint({r.x, r.yMax(), 0}), m.MultiplyPoint({r.xMax(), r.yMax(), 0}),
          m.MultiplyPoint({r.xMax(), r.y, 0})};
}

// Registered with their setters, so that a write through reflection re-places the element too.
VANTREL_REGISTER(RectTransform) {
  t.property<Vector2>("anchorMin", &RectTransform::anchorMin, &RectTransform::setAnchorMin);
  t.property<Vector2>("anchorMax", &RectTransform::anchorMax, &RectTransform::setAnchorMax);
  t.property<Vector2>("pivot", &RectTransform::pivot, &RectTransform::setPivot);
  t.property<Vector2>("sizeDelta", &RectTransform::sizeDelta, &RectTransform::setSizeDelta);
  t.property<Vector2>("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::setAnchoredPosition);
}

}  // namespace vantrel
