#include "engine/ui/pointer_input.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"

namespace vantrel {
namespace {

bool interactable(const Behaviour& b) {
  if (auto* button = dynamic_cast<const Button*>(&b)) return button->interactable;
  if (auto* toggle = dynamic_cast<const Toggle*>(&b)) return toggle->interactable;
  return false;
}

// The control drawn last under `local` (a point in the canvas's local space) in `go`'s tree,
// which the canvas draws in hierarchy order.
void findIn(GameObject* go, const Matrix4x4& canvasWorldToLocal, Vector2 local, Ref<Behaviour>& hit) {
  if (!go || go->isDestroyed() || !go->activeInHierarchy()) return;
  auto* rt = dynamic_cast<RectTransform*>(&go->transform());
  if (rt) {
    Ref<Behaviour> control = go->GetComponent<Button>();
    if (!control) control = go->GetComponent<Toggle>();
    if (control && control->isActiveAndEnabled() && interactable(*control)) {
      float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      bool first = true;
      for (const Vector3& corner : rt->GetWorldCorners()) {
        const Vector3 p = canvasWorldToLocal.MultiplyPoint(corner);
        x0 = first ? p.x : std::min(x0, p.x);
        x1 = first ? p.x : std::max(x1, p.x);
        y0 = first ? p.y : std::min(y0, p.y);
        y1 = first ? p.y : std::max(y1, p.y);
        first = false;
      }
      if (local.x >= x0 && local.x <= x1 && local.y >= y0 && local.y <= y1) hit = control;
    }
  }
  for (const auto& child : go->children()) findIn(child.get(), canvasWorldToLocal, local, hit);
}

void collectCanvases(GameObject* go, std::vector<Canvas*>& out) {
  if (!go || go->isDestroyed() || !go->activeInHierarchy()) return;
  if (auto cv = go->GetComponent<Canvas>(); cv && cv->isActiveAndEnabled()) {
    if (cv->renderMode != RenderMode::WorldSpace) out.push_back(cv.get());
    return;  // canvases below it draw as part of it
  }
  for (const auto& child : go->children()) collectCanvases(child.get(), out);
}

}  // namespace

Ref<Behaviour> controlAt(Player& player, Vector2 screenPoint) {
  std::vector<Canvas*> canvases;
  for (const auto& root : player.roots()) collectCanvases(root.get(), canvases);
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  const float w = static_cast<float>(player.screenWidth), h = static_cast<float>(player.screenHeight);
  if (w <= 0 || h <= 0) return {};
  Ref<Behaviour> top;
  for (Canvas* cv : canvases) {
    auto go = cv->gameObject();
    auto* rt = dynamic_cast<RectTransform*>(&go->transform());
    if (!rt) continue;
    // A screen-space canvas covers the screen with its rectangle (as the UI pass draws it); one
    // in front of a camera that draws into a texture is not on the screen.
    if (cv->renderMode == RenderMode::ScreenSpaceCamera && cv->worldCamera.get() &&
        cv->worldCamera->targetTexture.get())
      continue;
    const Rect r = rt->rect();
    if (r.width <= 0 || r.height <= 0) continue;
    const Vector2 local{r.x + screenPoint.x / w * r.width, r.y + screenPoint.y / h * r.height};
    Ref<Behaviour> hit;
    findIn(go.get(), go->transform().worldToLocalMatrix(), local, hit);
    if (hit) top = hit;
  }
  return top;
}

bool tapControlAt(Player& player, Vector2 screenPoint) {
  Ref<Behaviour> control = controlAt(player, screenPoint);
  if (!control) return false;
  if (auto button = control.as<Button>(); button.get()) button->Click();
  else if (auto toggle = control.as<Toggle>(); toggle.get()) toggle->Click();
  return true;
}

namespace {

// Each player whose first canvas wakes gets a hook that hands the frame's tap to the controls.
struct Attachment {
  Player* player = nullptr;
  std::weak_ptr<void> token;
};

void attach(Player& player) {
  static Attachment attached;
  if (attached.player == &player && !attached.token.expired()) return;
  std::shared_ptr<void> token = std::make_shared<int>(0);
  attached.player = &player;
  attached.token = token;
  player.addPhaseHook(FramePhase::BeforeUpdate, [token, &player] {
    if (player.mouseButtonDown()) tapControlAt(player, player.mousePosition());
  });
}

[[maybe_unused]] const bool kFollowsCanvases =
    (Player::addWakeHook(Canvas::staticType(), [](Player& p) { attach(p); }), true);

}  // namespace
}  // namespace vantrel
