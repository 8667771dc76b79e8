/*
 * Finds the button or toggle under a screen point and clicks it. controlAt gathers the root
 * overlay canvases, walks them from the top one down and gives each a Search, which goes through
 * the object tree front to back until a graphic holds the point. From that graphic the search
 * climbs towards the canvas for a control, and its result is final even when it is empty.
 */
#include "engine/ui/pointer.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/core/player.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace vantrel {
namespace {

// Whether p lies in the quadrilateral a b c d (corners in order, either winding).
bool inQuad(Vector2 p, const Vector2 (&q)[4]) {
  bool neg = false, pos = false;
  for (int i = 0; i < 4; ++i) {
    const Vector2 a = q[i], b = q[(i + 1) % 4];
    // The sign tells which side of the edge the point is on. Inside, all four agree whatever the
    // winding; a point on an edge gives 0, which sets neither flag and so counts as inside.
    const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    neg |= cross < 0;
    pos |= cross > 0;
  }
  return !(neg && pos);
}

// State for searching one canvas: `point`, `toCanvas` and `canvasObject` must be set before tree()
// runs, and each canvas needs a fresh Search because `stopped` is not reset.
struct Search {
  Vector2 point;  // in the canvas's local units
  Matrix4x4 toCanvas;
  const GameObject* canvasObject = nullptr;
  bool stopped = false;
  ControlHit hit;

  // Children drawn later lie on top, so they are looked at first; an object's own graphics lie
  // under its children.
  void tree(const GameObject& go) {
    if (stopped || !go.activeSelf()) return;
    const auto& kids = go.children();
    for (auto it = kids.rbegin(); it != kids.rend() && !stopped; ++it)
      if (*it) tree(**it);
    if (stopped) return;
    // Checked after the children, so an object without a rect transform still has its subtree
    // searched.
    const auto* rt = dynamic_cast<const RectTransform*>(&go.transform());
    if (!rt) return;
    for (const auto& g : go.GetComponents<Graphic>()) {
      if (!g->enabled() || !g->raycastTarget) continue;
      const auto corners = rt->GetWorldCorners();
      Vector2 q[4];
      for (int i = 0; i < 4; ++i) {
        const Vector3 c = toCanvas.MultiplyPoint(corners[i]);
        q[i] = {c.x, c.y};
      }
      if (!inQuad(point, q)) continue;
      stopped = true;
      hit = controlOf(go);
      return;
    }
  }

  ControlHit controlOf(const GameObject& from) const {
    Ref<GameObject> up;  // keeps each parent alive while it is looked at
    for (const GameObject* at = &from; at; up = at->parent(), at = up.get()) {
      for (const auto& b : at->GetComponents<Button>())
        if (b->enabled()) return {b, {}};
      for (const auto& t : at->GetComponents<Toggle>())
        if (t->enabled()) return {{}, t};
      // Tested after the canvas object's own controls, so those still count but nothing above the
      // canvas does.
      if (at == canvasObject) break;
    }
    return {};
  }
};

}  // namespace

ControlHit controlAt(Vector2 screenPoint) {
  Player* player = Player::currentOrNull();
  if (!player || player->screenWidth <= 0 || player->screenHeight <= 0) return {};
  // The root overlay canvases, in the order they are drawn.
  std::vector<Ref<Canvas>> canvases;
  std::function<void(const Ref<GameObject>&)> collect = [&](const Ref<GameObject>& go) {
    if (!go || !go->activeSelf()) return;
    for (const auto& cv : go->GetComponents<Canvas>())
      if (cv->enabled() && cv->renderMode == RenderMode::ScreenSpaceOverlay && cv->isRootCanvas())
        canvases.push_back(cv);
    for (const auto& ch : go->children()) collect(ch);
  };
  for (const auto& root : player->roots()) collect(root);
  // Stable, so canvases of equal order keep their scene order and the reverse walk below meets the
  // later one first.
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const Ref<Canvas>& a, const Ref<Canvas>& b) { return a->sortingOrder < b->sortingOrder; });
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    Ref<GameObject> go = (*it)->gameObject();
    const auto* rt = go ? dynamic_cast<const RectTransform*>(&go->transform()) : nullptr;
    if (!rt) continue;
    const Rect r = rt->rect();
    Search s;
    // Maps screen pixels to the canvas rectangle by proportion: x 200 on a screen 800 wide, with a
    // rectangle from -960 and 1920 wide, gives -480.
    s.point = {r.x + screenPoint.x / player->screenWidth * r.width,
               r.y + screenPoint.y / player->screenHeight * r.height};
    s.toCanvas = go->transform().worldToLocalMatrix();
    s.canvasObject = go.get();
    s.tree(*go);
    if (s.stopped) return s.hit;
  }
  return {};
}

bool pressControlAt(Vector2 screenPoint) {
  ControlHit hit = controlAt(screenPoint);
  if (hit.button) hit.button->Click();
  else if (hit.toggle) hit.toggle->Click();
  return static_cast<bool>(hit);
}

}  // namespace vantrel
