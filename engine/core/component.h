// Scene objects, their transforms and their components.
//
// A GameObject has a name, a tag, a layer, an active flag, a parent and children, a transform
// (always its first component) and further components. Components of an object that is not
// active in the hierarchy exist with their fields, but are not woken (no Awake) until the object
// first becomes active in the hierarchy.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/registry.h"
#include "engine/core/routine.h"

namespace vantrel {

class GameObject;
class Transform;
class Player;

/// Declares the registry hooks of an Object subclass; put it first in the class body.
#define VANTREL_OBJECT(Class, BaseClass)                                     \
 public:                                                                    \
  using Base = BaseClass;                                                   \
  static const ::vantrel::TypeInfo& staticType();                          \
  const ::vantrel::TypeInfo& type() const override { return staticType(); }

/// Base of everything attached to a GameObject.
class Component : public Object {
  VANTREL_OBJECT(Component, Object)
 public:
  ~Component() override;

  /// The object this component is attached to; empty once that object is gone.
  Ref<GameObject> gameObject() const;
  /// The object's transform. Throws NullReferenceException when detached.
  Transform& transform() const;
  const std::string& tag() const;
  bool CompareTag(std::string_view t) const;

  template <class T>
  Ref<T> GetComponent() const;
  template <class T>
  Ref<T> GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<Ref<T>> GetComponentsInChildren(bool includeInactive = false) const;

  /// Woken: Awake has run.
  bool awoken() const { return awoken_; }

  // Lifecycle hooks, called by the frame loop. See the frame order in player.h.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationFocus(bool /*focused*/) {}

  /// Whether hooks other than Awake/OnDestroy run; plain components are always enabled.
  virtual bool enabledSelf() const { return true; }
  /// Enabled and its object is active in the hierarchy.
  bool isActiveAndEnabled() const;

 protected:
  friend class GameObject;
  friend class Player;
  friend class TemplateInstantiator;
  std::weak_ptr<GameObject> gameObject_;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran without a matching OnDisable
  bool destroyPending_ = false;
};

/// A component with an enabled flag.
class Behaviour : public Component {
  VANTREL_OBJECT(Behaviour, Component)
 public:
  bool enabled() const { return enabled_; }
  /// Enabling calls OnEnable (and Start comes before the next Update); disabling calls OnDisable.
  void SetEnabled(bool on);
  bool enabledSelf() const override { return enabled_; }

  bool enabled_ = true;
};

/// A behaviour that can run routines: the base of the module's script components.
class RoutineBehaviour : public Behaviour {
  VANTREL_OBJECT(RoutineBehaviour, Behaviour)
 public:
  /// Starts a routine; its first step runs before this returns. Fails with a log line (and an
  /// empty handle) when the object is not active in the hierarchy.
  RoutineHandle StartCoroutine(Routine r);
  RoutineHandle StartCoroutine(std::string name, Routine r);
  /// Starts the routine operation registered under `name` (with an optional text argument).
  RoutineHandle StartCoroutine(std::string_view name, const OpArgs& args);
  /// Stops every routine of this component started under `name`.
  void StopCoroutine(std::string_view name);
  void StopCoroutine(const RoutineHandle& h);
  void StopAllCoroutines();
};

/// Position, rotation and scale relative to the parent, and the hierarchy as scripts see it.
class Transform : public Component {
  VANTREL_OBJECT(Transform, Component)
 public:
  Vector3 localPosition;
  Quaternion localRotation;
  Vector3 localScale{1, 1, 1};

  Vector3 position() const;
  void setPosition(Vector3 world);
  Quaternion rotation() const;
  void setRotation(Quaternion world);
  Vector3 localEulerAngles() const { return localRotation.eulerAngles(); }
  void setLocalEulerAngles(Vector3 e) { localRotation = Quaternion::Euler(e); }
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void setEulerAngles(Vector3 e) { setRotation(Quaternion::Euler(e)); }
  Vector3 lossyScale() const;
  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }
  void Rotate(Vector3 eulerDegrees);
  void Translate(Vector3 delta);

  /// Empty for a root object.
  Ref<Transform> parent() const;
  /// Attaches under `parent` (empty: becomes a root). With worldPositionStays the world
  /// placement is kept; without it the local placement is kept.
  void SetParent(const Ref<Transform>& parent, bool worldPositionStays = true);
  int childCount() const;
  Ref<Transform> GetChild(int index) const;
  /// Finds a descendant by name or by a path of names separated by '/'.
  Ref<Transform> Find(std::string_view path) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling();
};

/// A scene object.
class GameObject : public Object {
  VANTREL_OBJECT(GameObject, Object)
 public:
  GameObject();
  ~GameObject() override;

  /// Makes a new active root object in the current world, with a plain Transform.
  static Ref<GameObject> Create(std::string name);

  std::string tag = "Untagged";
  int layer = 0;

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  /// Changes the active flag; objects that become active in the hierarchy are woken or enabled,
  /// objects that stop being active are disabled and their routines stop.
  void SetActive(bool on);
  bool CompareTag(std::string_view t) const { return tag == t; }

  Transform& transform() const;
  Ref<Transform> transformRef() const;

  /// Adds a component of type T; it is woken at once when the object is active in the hierarchy.
  template <class T>
  Ref<T> AddComponent();
  /// Adds a component made by the type's factory.
  Ref<Component> AddComponent(const TypeInfo& type);
  /// The first component that is a T (subclasses match).
  template <class T>
  Ref<T> GetComponent() const;
  template <class T>
  std::vector<Ref<T>> GetComponents() const;
  /// Appends the components that are a T to `out` (a list kept by the caller: no allocation
  /// once it has grown).
  template <class T>
  void GetComponents(std::vector<Ref<T>>& out) const;
  template <class T>
  Ref<T> GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<Ref<T>> GetComponentsInChildren(bool includeInactive = false) const;
  Ref<Component> GetComponent(const TypeInfo& type) const;
  const std::vector<Ref<Component>>& components() const { return components_; }

  Ref<GameObject> parent() const { return Ref<GameObject>(parent_.lock()); }
  const std::vector<Ref<GameObject>>& children() const { return children_; }

  /// Live objects with this name, active in the hierarchy, searched from the roots in order.
  /// A name containing '/' is a path from a root.
  static Ref<GameObject> Find(std::string_view name);
  static Ref<GameObject> FindWithTag(std::string_view tag);
  static std::vector<Ref<GameObject>> FindGameObjectsWithTag(std::string_view tag);

 private:
  friend class Component;
  friend class Transform;
  friend class Player;
  friend class TemplateInstantiator;
  friend Ref<GameObject> instantiateTemplateRoot(const Ref<class Template>&, const Ref<Transform>&, const Vector3*,
                                                 const Quaternion*);
  void attachComponent(const Ref<Component>& c);
  void setParentRaw(const Ref<GameObject>& newParent, int index = -1);
  void collectPreorder(std::vector<GameObject*>& out);

  bool activeSelf_ = true;
  bool inWorld_ = false;  // a root registered with the world, or under one
  bool keepAcrossScenes_ = false;
  bool destroyPending_ = false;
  std::weak_ptr<GameObject> parent_;
  std::vector<Ref<GameObject>> children_;
  std::vector<Ref<Component>> components_;  // [0] is the transform
};

/// Destroys an object (with its children) or a component at the end of the frame.
void Destroy(const Ref<Object>& obj);
template <class T>
void Destroy(const Ref<T>& obj) {
  Destroy(Ref<Object>(obj));
}
/// Destroys at once (hooks run inside the call).
void DestroyImmediate(const Ref<Object>& obj);
/// Keeps a root object (and its children) alive across scene loads.
void DontDestroyOnLoad(const Ref<GameObject>& obj);

// ---- templates ----

template <class T>
Ref<T> GameObject::AddComponent() {
  requireAlive();
  auto c = std::make_shared<T>();
  attachComponent(Ref<Component>(c));
  return Ref<T>(c);
}

template <class T>
Ref<T> GameObject::GetComponent() const {
  requireAlive();
  for (const auto& c : components_)
    if (!c->isDestroyed() && !c->destroyPending_)
      if (auto t = std::dynamic_pointer_cast<T>(c.shared())) return Ref<T>(t);
  return {};
}

template <class T>
std::vector<Ref<T>> GameObject::GetComponents() const {
  std::vector<Ref<T>> out;
  GetComponents(out);
  return out;
}

template <class T>
void GameObject::GetComponents(std::vector<Ref<T>>& out) const {
  requireAlive();
  for (const auto& c : components_)
    if (!c->isDestroyed() && !c->destroyPending_)
      if (auto t = std::dynamic_pointer_cast<T>(c.shared())) out.push_back(Ref<T>(t));
}

template <class T>
std::vector<Ref<T>> GameObject::GetComponentsInChildren(bool includeInactive) const {
  requireAlive();
  std::vector<Ref<T>> out;
  if (!includeInactive && !activeInHierarchy()) return out;
  for (auto& c : GetComponents<T>()) out.push_back(c);
  for (const auto& ch : children_) {
    if (ch->isDestroyed()) continue;
    for (auto& c : ch->GetComponentsInChildren<T>(includeInactive)) out.push_back(c);
  }
  return out;
}

template <class T>
Ref<T> GameObject::GetComponentInChildren(bool includeInactive) const {
  requireAlive();
  if (!includeInactive && !activeInHierarchy()) return {};
  if (auto c = GetComponent<T>()) return c;
  for (const auto& ch : children_) {
    if (ch->isDestroyed()) continue;
    if (auto c = ch->GetComponentInChildren<T>(includeInactive)) return c;
  }
  return {};
}

template <class T>
Ref<T> Component::GetComponent() const {
  auto go = gameObject();
  if (!go.get()) throw NullReferenceException();
  return go->GetComponent<T>();
}

template <class T>
Ref<T> Component::GetComponentInChildren(bool includeInactive) const {
  auto go = gameObject();
  if (!go.get()) throw NullReferenceException();
  return go->GetComponentInChildren<T>(includeInactive);
}

template <class T>
std::vector<Ref<T>> Component::GetComponentsInChildren(bool includeInactive) const {
  auto go = gameObject();
  if (!go.get()) throw NullReferenceException();
  return go->GetComponentsInChildren<T>(includeInactive);
}

}  // namespace vantrel
