// Small scenes for the rendering tests, built in code.
#pragma once

#include "engine/core/player.h"
#include "engine/core/template.h"
#include "engine/scene2d/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace vantrel::test {

/// A root canvas; `mode` "ScreenSpaceOverlay" or "ScreenSpaceCamera".
inline Ref<GameObject> makeCanvas(const std::string& name, int sortingOrder = 0) {
  TemplateBuilder b;
  int cv = b.object(name);
  b.transform(cv, RectTransform::staticType());
  b.component(cv, "Canvas", {{"sortingOrder", sortingOrder}});
  return Instantiate(b.build());
}

/// A UI element of `type` under `parent`, `size` canvas units, at `pos` from the parent's centre.
inline Ref<GameObject> makeElement(const Ref<GameObject>& parent, const std::string& type, Vector2 size,
                                   Vector2 pos = {}) {
  TemplateBuilder b;
  int e = b.object(type);
  b.transform(e, RectTransform::staticType(), {{"sizeDelta", {size.x, size.y}}, {"anchoredPosition", {pos.x, pos.y}}});
  b.component(e, type);
  return Instantiate(b.build(), parent->transformRef());
}

/// An orthographic camera at z = -10 looking along +z.
inline Ref<Camera> makeCamera(const std::string& name, float depth, Color background, float size = 5) {
  auto go = GameObject::Create(name);
  go->transform().localPosition = {0, 0, -10};
  auto cam = go->AddComponent<Camera>();
  cam->depth = depth;
  cam->backgroundColor = background;
  cam->orthographicSize = size;
  return cam;
}

}  // namespace vantrel::test
