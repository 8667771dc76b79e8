/*
 * Publishes the camera's fields under their template names and answers the questions derived from
 * them. Aspect builds on pixel size, which is computed afresh on each call, so a resized screen or
 * target shows at once.
 */
#include "engine/scene2d/camera.h"

#include "engine/core/player.h"
#include "engine/core/reflect.h"

namespace vantrel {

VANTREL_REGISTER(Camera) {
  t.field("depth", &Camera::depth);
  t.field("clearFlags", &Camera::clearFlags);
  t.field("backgroundColor", &Camera::backgroundColor);
  t.field("orthographic", &Camera::orthographic);
  t.field("orthographicSize", &Camera::orthographicSize);
  t.field("fieldOfView", &Camera::fieldOfView);
  t.field("nearClipPlane", &Camera::nearClipPlane);
  t.field("farClipPlane", &Camera::farClipPlane);
  t.field("cullingMask", &Camera::cullingMask);
  t.field("rect", &Camera::rect);
  t.field("targetTexture", &Camera::targetTexture);
}

// The range check comes first because shifting by a negative count or by 32 is undefined.
bool Camera::seesLayer(int layer) const {
  if (layer < 0 || layer > 31) return false;
  return (static_cast<unsigned>(cullingMask) >> layer) & 1u;
}

// A target texture takes precedence over the player's screen. With a 1920 x 1080 screen and a rect
// 0.5 wide and 1 high, the result is 960 x 1080.
Vector2 Camera::pixelSize() const {
  Vector2 full;
  if (targetTexture.get()) {
    full = {static_cast<float>(targetTexture->width), static_cast<float>(targetTexture->height)};
  } else if (Player* p = Player::currentOrNull()) {
    full = {static_cast<float>(p->screenWidth), static_cast<float>(p->screenHeight)};
  }
  return {full.x * Mathf::Clamp01(rect.width), full.y * Mathf::Clamp01(rect.height)};
}

float Camera::aspect() const {
  Vector2 s = pixelSize();
  return s.x > 0 && s.y > 0 ? s.x / s.y : 1.0f;
}

}  // namespace vantrel
