/*
 * Links game objects into a tree, attaches components to them, and derives world transforms,
 * active state and searches from those links. Links upwards are weak and are locked at each use,
 * while parents hold their children through Ref and the Player holds the roots. Operations that
 * can change whether an object is active compare activeInHierarchy() before and after, and tell
 * the Player to activate or deactivate the subtree if it changed. Routines and destruction are
 * passed on to the Player as well.
 */
#include "engine/core/component.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"

namespace vantrel {

// ---------------------------------------------------------------- Component

Component::~Component() = default;

Ref<GameObject> Component::gameObject() const { return Ref<GameObject>(gameObject_.lock()); }

// Throws when the game object is gone, because a reference cannot express "none"; gameObject()
// returns an empty Ref in that case.
Transform& Component::transform() const {
  auto go = gameObject_.lock();
  if (!go) throw NullReferenceException();
  return go->transform();
}

// The reference points into the game object and is valid no longer than that object lives; the
// local go does not outlast the call.
const std::string& Component::tag() const {
  auto go = gameObject_.lock();
  if (!go) throw NullReferenceException();
  return go->tag;
}

bool Component::CompareTag(std::string_view t) const { return tag() == t; }

bool Component::isActiveAndEnabled() const {
  if (isDestroyed() || destroyPending_) return false;
  auto go = gameObject_.lock();
  // The component's own switch is not enough: one inactive ancestor makes this false.
  return go && enabledSelf() && go->activeInHierarchy();
}

// ---------------------------------------------------------------- Behaviour

void Behaviour::SetEnabled(bool on) {
  if (enabled_ == on) return;
  // Stored before the calls below, because isActiveAndEnabled() has to see the new value.
  enabled_ = on;
  Player* p = Player::currentOrNull();
  // Before the component has been awoken the change is kept as a flag. attachComponent, for one,
  // looks at it right after wake().
  if (!p || !awoken_ || isDestroyed()) return;
  // Switching on under an inactive object just sets the flag. Switching off reaches the player
  // only if enabledCalled_ is set, so a component that was not enabled gets no disable.
  if (on && isActiveAndEnabled()) p->enable(this);
  else if (!on && enabledCalled_) p->disable(this);
}

// ---------------------------------------------------------------- RoutineBehaviour

RoutineHandle RoutineBehaviour::StartCoroutine(Routine r) { return StartCoroutine(std::string(), std::move(r)); }

RoutineHandle RoutineBehaviour::StartCoroutine(std::string name, Routine r) {
  auto go = gameObject();
  // Refusal is logged and gives an empty handle rather than an exception; the routine passed in is
  // dropped.
  if (!go || !go->activeInHierarchy() || isDestroyed()) {
    logLine("Routine " + (name.empty() ? std::string("(unnamed)") : name) + " could not start: object '" +
            (go.get() ? go->name : std::string("?")) + "' is not active");
    return {};
  }
  return Player::current().startRoutine(*this, std::move(name), std::move(r));
}

RoutineHandle RoutineBehaviour::StartCoroutine(std::string_view name, const OpArgs& args) {
  const OpInfo* op = type().findOp(name);
  if (!op || !op->returnsRoutine) {
    logLine("Routine " + std::string(name) + " is not an operation of " + type().name);
    return {};
  }
  // Invoking the operation is what is meant to start the routine. The handle returned is empty on
  // this path too, so it does not tell the caller whether anything started.
  op->invoke(*this, args);
  return {};
}

void RoutineBehaviour::StopCoroutine(std::string_view name) {
  if (Player* p = Player::currentOrNull()) p->stopRoutines(this, name);
}

void RoutineBehaviour::StopCoroutine(const RoutineHandle& h) {
  if (Player* p = Player::currentOrNull()) p->stopRoutine(h);
}

void RoutineBehaviour::StopAllCoroutines() {
  if (Player* p = Player::currentOrNull()) p->stopAllRoutines(this);
}

namespace reflect_detail {
// Takes any Object because reflection works on the base type, so the check for a behaviour has to
// happen at run time.
void startNamedRoutine(Object& self, const std::string& name, Routine r) {
  auto* mb = dynamic_cast<RoutineBehaviour*>(&self);
  if (!mb) throw std::logic_error(name + ": routines run only on behaviours");
  mb->StartCoroutine(name, std::move(r));
}
}  // namespace reflect_detail

// ---------------------------------------------------------------- Transform

Matrix4x4 Transform::localToWorldMatrix() const {
  // Nothing is cached: each call walks up to the root, and its cost grows with the depth of the
  // tree.
  Matrix4x4 local = Matrix4x4::TRS(localPosition, localRotation, localScale);
  auto p = parent();
  if (!p.get()) return local;
  // The parent stands on the left so that the local transform is applied first and the parent's
  // after it.
  return p->localToWorldMatrix() * local;
}

Vector3 Transform::position() const {
  auto p = parent();
  if (!p.get()) return localPosition;
  // localPosition is expressed in the parent's space, so the parent's matrix is the one to use;
  // this transform's own would apply the position twice.
  return p->localToWorldMatrix().MultiplyPoint(localPosition);
}

void Transform::setPosition(Vector3 world) {
  auto p = parent();
  localPosition = p.get() ? p->worldToLocalMatrix().MultiplyPoint(world) : world;
}

Quaternion Transform::rotation() const {
  auto p = parent();
  if (!p.get()) return localRotation;
  return p->rotation() * localRotation;
}

void Transform::setRotation(Quaternion world) {
  auto p = parent();
  // Undoes rotation(): parent * (inverse(parent) * world) gives world again.
  localRotation = p.get() ? Quaternion::Inverse(p->rotation()) * world : world;
}

Vector3 Transform::lossyScale() const {
  auto p = parent();
  if (!p.get()) return localScale;
  // Multiplies axis by axis and ignores rotation: a parent scale of (2, 1, 1) and a local one of
  // (3, 1, 1) give (6, 1, 1). Below a rotated parent with uneven scale this is an approximation,
  // since a skew cannot be expressed as three factors.
  return Vector3::Scale(p->lossyScale(), localScale);
}

// Multiplying on the right turns the object about its own axes, not the parent's.
void Transform::Rotate(Vector3 e) { localRotation = localRotation * Quaternion::Euler(e); }
// d is given along the object's own axes and turned into world space; its length is not affected
// by scale.
void Transform::Translate(Vector3 d) { setPosition(position() + rotation() * d); }

Ref<Transform> Transform::parent() const {
  auto go = gameObject_.lock();
  if (!go) return {};
  auto p = go->parent_.lock();
  if (!p) return {};
  return p->transformRef();
}

void Transform::SetParent(const Ref<Transform>& newParent, bool worldPositionStays) {
  auto go = gameObject();
  if (!go.get()) throw NullReferenceException();
  go->requireAlive();
  Ref<GameObject> np;
  if (newParent.get()) {
    newParent->requireAlive();
    np = newParent->gameObject();
    // Starts at the new parent itself, so attaching an object to itself is refused too. A cycle
    // would make the upward walks, such as activeInHierarchy(), endless.
    for (auto a = np; a.get(); a = a->parent())
      if (a.get() == go.get()) throw std::invalid_argument("cannot attach '" + go->name + "' under its own descendant");
  }
  // These depend on the current parent, so they must be read before setParentRaw changes it.
  Vector3 wp = position();
  Quaternion wr = rotation();
  Vector3 ws = lossyScale();
  bool before = go->activeInHierarchy();
  go->setParentRaw(np);
  if (worldPositionStays) {
    setPosition(wp);
    setRotation(wr);
    Vector3 ps = np.get() ? np->transform().lossyScale() : Vector3::one();
    // Reverses lossyScale(): a world scale of 6 under a parent scale of 2 needs a local 3. Where
    // the parent's scale is 0 no local value can restore the old one, so the world value is stored
    // and the division avoided.
    localScale = {ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y, ps.z != 0 ? ws.z / ps.z : ws.z};
  }
  // The active state can change through the move alone, for example when an active object goes
  // under an inactive parent.
  bool after = go->activeInHierarchy();
  Player* p = Player::currentOrNull();
  if (!p) return;
  if (!before && after) p->activateTree(go.get());
  else if (before && !after) p->deactivateTree(go.get());
}

int Transform::childCount() const {
  auto go = gameObject_.lock();
  return go ? static_cast<int>(go->children_.size()) : 0;
}

Ref<Transform> Transform::GetChild(int index) const {
  auto go = gameObject_.lock();
  if (!go || index < 0 || index >= static_cast<int>(go->children_.size()))
    throw std::out_of_range("Transform child out of bounds");
  return go->children_[index]->transformRef();
}

Ref<Transform> Transform::Find(std::string_view path) const {
  auto go = gameObject_.lock();
  if (!go) return {};
  GameObject* cur = go.get();
  // Each part is matched among direct children: "Arm/Hand" looks for "Arm" here, then for "Hand"
  // below it. The first match at a level is final, with no return to a later sibling of the same
  // name. Inactive children count, and an empty path yields this transform.
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    GameObject* next = nullptr;
    for (const auto& c : cur->children_)
      if (!c->isDestroyed() && c->name == part) {
        next = c.get();
        break;
      }
    if (!next) return {};
    cur = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return cur->transformRef();
}

int Transform::GetSiblingIndex() const {
  auto go = gameObject_.lock();
  if (!go) return 0;
  auto p = go->parent_.lock();
  // Roots have no parent list, so their index is their place among the player's roots.
  const auto& list = p ? p->children_ : Player::current().roots();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == go.get()) return static_cast<int>(i);
  return 0;
}

void Transform::SetSiblingIndex(int index) {
  auto go = gameObject_.lock();
  if (!go) return;
  auto p = go->parent_.lock();
  if (!p) return;  // root order is creation order
  auto& list = p->children_;
  auto it = std::find_if(list.begin(), list.end(), [&](const Ref<GameObject>& c) { return c.get() == go.get(); });
  if (it == list.end()) return;
  // A copy of the Ref keeps the object alive between the erase and the insert.
  Ref<GameObject> keep = *it;
  list.erase(it);
  // The list is one shorter after the erase, so its size is the index for appending. With four
  // siblings three remain, and the huge index from SetAsLastSibling becomes 3.
  index = std::clamp(index, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + index, keep);
}

void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }
void Transform::SetAsFirstSibling() { SetSiblingIndex(0); }

// ---------------------------------------------------------------- GameObject

GameObject::GameObject() = default;
GameObject::~GameObject() = default;

Ref<GameObject> GameObject::Create(std::string name) {
  auto go = makeObject<GameObject>();
  go->name = std::move(name);
  // Must be the first component attached, since transform() and transformRef() take
  // components_[0].
  go->attachComponent(makeObject<Transform>());
  Player::current().addRoot(go);
  return go;
}

bool GameObject::activeInHierarchy() const {
  const GameObject* g = this;
  while (true) {
    // A switched-off or destroyed object anywhere on the way up decides the result.
    if (!g->activeSelf_ || g->isDestroyed()) return false;
    auto p = g->parent_.lock();
    // inWorld_ counts at the root alone; setParentRaw clears it on an object that gets a parent.
    if (!p) return g->inWorld_;
    g = p.get();
  }
}

void GameObject::SetActive(bool on) {
  requireAlive();
  if (activeSelf_ == on) return;
  // Under an inactive parent both readings are false, so just the flag changes and the player is
  // not told.
  bool before = activeInHierarchy();
  activeSelf_ = on;
  bool after = activeInHierarchy();
  Player* p = Player::currentOrNull();
  if (!p) return;
  if (!before && after) p->activateTree(this);
  else if (before && !after) p->deactivateTree(this);
}

Transform& GameObject::transform() const {
  if (components_.empty()) throw NullReferenceException();
  // The cast relies on Create attaching the transform first and on AddComponent refusing another.
  return static_cast<Transform&>(*components_[0]);
}

Ref<Transform> GameObject::transformRef() const {
  if (components_.empty()) return {};
  return components_[0].as<Transform>();
}

Ref<Component> GameObject::AddComponent(const TypeInfo& type) {
  requireAlive();
  if (!type.factory || !type.isA(Component::staticType()))
    throw std::invalid_argument("'" + type.name + "' is not a component type that can be created");
  if (type.isA(Transform::staticType())) throw std::invalid_argument("an object has exactly one transform");
  auto c = Ref<Component>(std::static_pointer_cast<Component>(type.factory()));
  // In an active object the component is woken and possibly enabled in here, so anything the
  // caller sets on the returned component comes after that.
  attachComponent(c);
  return c;
}

Ref<Component> GameObject::GetComponent(const TypeInfo& type) const {
  requireAlive();
  for (const auto& c : components_)
    if (!c->isDestroyed() && !c->destroyPending_ && c->type().isA(type)) return c;
  return {};
}

void GameObject::attachComponent(const Ref<Component>& c) {
  // Set before wake(), so code run from there can already reach its game object.
  c->gameObject_ = std::static_pointer_cast<GameObject>(shared_from_this());
  components_.push_back(c);
  if (activeInHierarchy())
    if (Player* p = Player::currentOrNull()) {
      p->wake(c.get());
      // Checked after wake(), which may have switched the component off or already led to it being
      // enabled; enabledCalled_ prevents a second enable.
      if (c->isActiveAndEnabled() && !c->enabledCalled_) p->enable(c.get());
    }
}

// Changes the links without activating or deactivating anything; SetParent does that by comparing
// states around this call.
void GameObject::setParentRaw(const Ref<GameObject>& newParent, int index) {
  // Holds the object while it is removed from its old list, whose Ref could be the last one.
  auto self = Ref<GameObject>(std::static_pointer_cast<GameObject>(shared_from_this()));
  if (auto old = parent_.lock()) {
    auto& list = old->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Ref<GameObject>& c) { return c.get() == this; }),
               list.end());
  } else if (inWorld_) {
    if (Player* p = Player::currentOrNull()) p->removeRoot(this);
  }
  inWorld_ = false;
  parent_.reset();
  if (newParent.get()) {
    parent_ = newParent.shared();
    auto& list = newParent->children_;
    // A negative index, or one past the end, appends.
    if (index < 0 || index > static_cast<int>(list.size())) list.push_back(self);
    else list.insert(list.begin() + index, self);
  } else if (Player* p = Player::currentOrNull()) {
    p->addRoot(self);
  }
}

// Parents come before their children. The raw pointers do not keep the objects alive, so they are
// good only while those objects exist.
void GameObject::collectPreorder(std::vector<GameObject*>& out) {
  out.push_back(this);
  for (const auto& c : children_) c->collectPreorder(out);
}

namespace {
GameObject* findPath(const std::vector<Ref<GameObject>>& level, std::string_view path) {
  size_t slash = path.find('/');
  std::string_view part = path.substr(0, slash);
  for (const auto& g : level) {
    if (g->isDestroyed() || g->name != part) continue;
    if (slash == std::string_view::npos) return g.get();
    // A dead end continues with the next sibling of the same name: with two roots called "A",
    // "A/B" is found even if just the second has a "B". Activity is not checked here.
    if (auto* r = findPath(g->children(), path.substr(slash + 1))) return r;
  }
  return nullptr;
}

void visitActive(const std::vector<Ref<GameObject>>& level, const std::function<bool(GameObject&)>& fn, bool& stop) {
  for (const auto& g : level) {
    if (stop) return;
    // Skips the whole subtree, since nothing below an inactive object is active in the hierarchy.
    if (g->isDestroyed() || !g->activeSelf()) continue;
    if (fn(*g)) {
      // Shared by reference through the recursion, so one hit ends the walk at the outer levels
      // too.
      stop = true;
      return;
    }
    visitActive(g->children(), fn, stop);
  }
}
}  // namespace

Ref<GameObject> GameObject::Find(std::string_view name) {
  Player& p = Player::current();
  if (name.find('/') != std::string_view::npos) {
    // A leading slash is optional, as paths start at the roots either way. name[0] exists because
    // a slash was found.
    std::string_view path = name[0] == '/' ? name.substr(1) : name;
    GameObject* g = findPath(p.roots(), path);
    // findPath also walks through inactive objects, so activity is tested on the result.
    if (g && g->activeInHierarchy()) return refTo(g);
    return {};
  }
  Ref<GameObject> found;
  bool stop = false;
  visitActive(p.roots(), [&](GameObject& g) {
    if (g.name == name && !g.destroyPending_) {
      found = refTo(&g);
      return true;
    }
    return false;
  }, stop);
  return found;
}

Ref<GameObject> GameObject::FindWithTag(std::string_view t) {
  Ref<GameObject> found;
  bool stop = false;
  visitActive(Player::current().roots(), [&](GameObject& g) {
    if (g.tag == t && !g.destroyPending_) {
      found = refTo(&g);
      return true;
    }
    return false;
  }, stop);
  return found;
}

std::vector<Ref<GameObject>> GameObject::FindGameObjectsWithTag(std::string_view t) {
  std::vector<Ref<GameObject>> out;
  bool stop = false;
  visitActive(Player::current().roots(), [&](GameObject& g) {
    if (g.tag == t && !g.destroyPending_) out.push_back(refTo(&g));
    // Returning false keeps the walk going, so the list holds the matches in preorder.
    return false;
  }, stop);
  return out;
}

// ---------------------------------------------------------------- destruction

void Destroy(const Ref<Object>& obj) {
  // A Ref that tests false is ignored, here and in the two functions below, before the player is
  // looked up.
  if (!obj) return;
  Player::current().scheduleDestroy(obj);
}

void DestroyImmediate(const Ref<Object>& obj) {
  if (!obj) return;
  Player::current().destroyNow(obj);
}

void DontDestroyOnLoad(const Ref<GameObject>& obj) {
  if (!obj) return;
  Player::current().keepAcrossScenes(obj);
}

// ---------------------------------------------------------------- registration

VANTREL_REGISTER(Component) {}
// Registered with its setter rather than as a plain field, so that a write through reflection also
// reaches the player.
VANTREL_REGISTER(Behaviour) { t.property<bool>("enabled", &Behaviour::enabled, &Behaviour::SetEnabled); }
VANTREL_REGISTER(RoutineBehaviour) {}
VANTREL_REGISTER(Transform) {
  t.field("localPosition", &Transform::localPosition);
  t.field("localRotation", &Transform::localRotation);
  t.field("localScale", &Transform::localScale);
  // A second view of localRotation in angles, not separate state.
  t.property<Vector3>("localEulerAngles", &Transform::localEulerAngles, &Transform::setLocalEulerAngles);
}
VANTREL_REGISTER(GameObject) {
  t.field("tag", &GameObject::tag);
  t.field("layer", &GameObject::layer);
  // Writes go through SetActive, so the subtree is activated or deactivated as in a direct call.
  t.property<bool>("active", &GameObject::activeSelf, &GameObject::SetActive);
}

}  // namespace vantrel
