/*
 * Ties a clip's curve to a field of a live object and writes sampled values into it. Each apply
 * first checks the cached target and looks it up again only when that check fails, then evaluates
 * the curve and hands the value to the field's setter. A lookup that fails leaves the binding
 * empty, so the next apply tries again.
 */
#include "engine/anim/curve_binding.h"

#include <string>

#include "engine/core/log.h"

namespace vantrel::anim_detail {

// Segments are views into the curve's own path ("a/b" gives "a" and "b"), so the curve must
// outlive the binding and its path must not change.
CurveBinding::CurveBinding(const AnimationCurve& c) : curve(&c) {
  std::string_view p = c.path;
  while (!p.empty()) {
    size_t slash = p.find('/');
    segments.push_back(p.substr(0, slash));
    p = slash == std::string_view::npos ? std::string_view{} : p.substr(slash + 1);
  }
  part = c.fieldAndPart().second;
}

bool CurveBinding::valid(const GameObject& root) const {
  if (!owner) return false;
  auto t = target.lock();
  if (!t || t->isDestroyed()) return false;
  Ref<GameObject> go;
  // resolve stores either a component or a game object, so whatever is not a Component can be cast
  // to GameObject.
  if (auto* c = dynamic_cast<Component*>(t.get())) go = c->gameObject();
  else go = refTo(static_cast<GameObject*>(t.get()));
  // Walk up from the target, matching the path from its end.
  for (size_t i = segments.size(); i-- > 0;) {
    if (!go || go->name != segments[i]) return false;
    go = go->parent();
  }
  // For "a/b" the loop has matched b, then a, and now stands on a's parent, which must be the
  // root. With an empty path the target's own object must be the root.
  return go.get() == &root;
}

bool CurveBinding::resolve(GameObject& root, const AnimationClip& clip) {
  owner = nullptr;
  target.reset();
  // Unresolved bindings are retried every frame; build the message only for the first report.
  auto failWith = [&](auto why) {
    if (!reported)
      logLine("Animator on '" + root.name + "': clip '" + clip.name + "' cannot animate " + (curve->path.empty() ? std::string() : curve->path + "/") +
              curve->typeName + "." + curve->property + ": " + why());
    reported = true;
    return false;
  };

  GameObject* go = &root;
  if (!curve->path.empty()) {
    Ref<Transform> t = root.transform().Find(curve->path);
    if (!t.get()) return failWith([&] { return std::string("no child at \"" + curve->path + "\""); });
    go = t->gameObject().get();
    if (!go) return failWith([&] { return std::string("no child at \"" + curve->path + "\""); });
  }
  const TypeInfo* type = Registry::find(curve->typeName);
  if (!type) return failWith([&] { return std::string("unknown type"); });
  std::string_view fieldName = curve->fieldAndPart().first;
  std::string_view sub = part;
  const FieldInfo* f = type->findField(fieldName);
  if (!f || !f->setFloat || !f->getFloat)
    return failWith([&] { return "no animatable field \"" + std::string(fieldName) + "\""; });

  std::shared_ptr<Object> obj;
  if (type->isA(GameObject::staticType())) {
    obj = go->shared_from_this();
  } else {
    Ref<Component> c = go->GetComponent(*type);
    if (!c.get()) return failWith([&] { return std::string("'" + go->name + "' has no " + curve->typeName); });
    obj = c.shared();
  }
  void* o = TypeInfo::fieldOwnerPtr(*f, *obj);
  // A trial read: it rejects a part the field does not have before the binding is accepted.
  if (!o || !f->getFloat(o, sub))
    return failWith([&] { return "\"" + curve->property + "\" is not a float part of the field"; });
  field = f;
  owner = o;
  target = obj;
  // Success rearms the log, so losing the target later is reported once more.
  reported = false;
  return true;
}

void CurveBinding::apply(GameObject& root, float clipSeconds, const AnimationClip& clip) {
  if (!valid(root) && !resolve(root, clip)) return;
  // Keep the target alive while it is written: the setter of "active" runs lifecycle hooks.
  auto keep = target.lock();
  field->setFloat(owner, part, curve->evaluate(clipSeconds));
}

}  // namespace vantrel::anim_detail
