/*
 * Works out the size of a canvas in canvas units and keeps its rect transform at that size. For a
 * root screen-space canvas, refresh takes the size from rectSize, which divides targetPixels by
 * scale. A nested or world-space canvas is left alone by refresh, and rectSize reads its own rect
 * instead.
 */
#include "engine/ui/canvas.h"

#include <cmath>

#include "engine/core/player.h"
#include "engine/core/reflect.h"

namespace vantrel {

bool Canvas::isRootCanvas() const {
  auto go = gameObject();
  if (!go.get()) return true;
  // Starts at the parent, so the canvas does not find itself.
  for (auto p = go->parent(); p.get(); p = p->parent())
    if (p->GetComponent<Canvas>().get()) return false;
  return true;
}

bool Canvas::screenSpaceRoot() const { return renderMode != RenderMode::WorldSpace && isRootCanvas(); }

Vector2 Canvas::targetPixels() const {
  if (renderMode == RenderMode::ScreenSpaceCamera && worldCamera.get()) return worldCamera->pixelSize();
  Player* p = Player::currentOrNull();
  if (!p) return {};
  return {static_cast<float>(p->screenWidth), static_cast<float>(p->screenHeight)};
}

float Canvas::scale() const {
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return scaleFactor > 0 ? scaleFactor : 1.0f;
  Vector2 px = targetPixels();
  // A zero size would make log2 minus infinity and the scale 0, which rectSize then divides by.
  if (px.x <= 0 || px.y <= 0) return 1.0f;
  float w = std::log2(px.x / referenceResolution.x);
  float h = std::log2(px.y / referenceResolution.y);
  // Blending logarithms lets opposite ratios cancel: a 2000x500 target against a 1000x1000
  // reference gives w = 1 and h = -1, so a match of 0.5 yields scale 1.
  return std::exp2(w + (h - w) * Mathf::Clamp01(matchWidthOrHeight));
}

Vector2 Canvas::rectSize() const {
  if (screenSpaceRoot()) {
    Vector2 px = targetPixels();
    float s = scale();
    return {px.x / s, px.y / s};
  }
  auto go = gameObject();
  if (!go.get()) return {};
  if (auto* rt = dynamic_cast<const RectTransform*>(&go->transform())) return rt->rect().size();
  return {};
}

void Canvas::refresh() {
  if (!screenSpaceRoot()) return;
  auto go = gameObject();
  if (!go.get() || go->isDestroyed()) return;
  auto* rt = dynamic_cast<RectTransform*>(&go->transform());
  if (!rt) return;
  Vector2 size = rectSize();
  if (rt->sizeDelta() != size) rt->setSizeDelta(size);
}

VANTREL_REGISTER(Canvas) {
  t.field("renderMode", &Canvas::renderMode);
  t.field("worldCamera", &Canvas::worldCamera);
  t.field("planeDistance", &Canvas::planeDistance);
  t.field("sortingOrder", &Canvas::sortingOrder);
  t.field("scaleFactor", &Canvas::scaleFactor);
  t.field("referenceResolution", &Canvas::referenceResolution);
  t.field("matchWidthOrHeight", &Canvas::matchWidthOrHeight);
}

}  // namespace vantrel
