/*
 * Turns a flat list of object descriptions into live objects, or checks that this would work.
 * TemplateBuilder fills a Template and validates it; TemplateInstantiator then creates the objects
 * and components, and only afterwards sets fields, so that references can point forwards as well
 * as back. The same field code serves both: with live instances TemplateRefs returns them, without
 * them it only checks declared types. Built trees are either attached to the player and activated,
 * or held by a DetachedInstance that releases them.
 */
#include "engine/core/template.h"

#include <map>

#include "engine/core/field_codec.h"
#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"

namespace vantrel {

VANTREL_REGISTER(Template) {}

std::vector<int> Template::roots() const {
  std::vector<int> r;
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i].parent < 0) r.push_back(static_cast<int>(i));
  return r;
}

namespace {

std::string where(const Template& t, size_t obj, const std::string& part) {
  std::string s = "object " + std::to_string(obj) + " '" + t.objects[obj].name + "'";
  if (!part.empty()) s += " " + part;
  return s;
}

// An object without a transform type of its own gets the plain Transform.
const TypeInfo& transformTypeOf(const TemplateObject& o) {
  return o.transformType ? *o.transformType : Transform::staticType();
}

/// Resolves references against the template's ids (to live instances when instantiating, to
/// the declared types when validating) and its assets.
class TemplateRefs : public RefResolver {
 public:
  // A null live map selects validation. The template and the map are kept by reference, so both
  // must outlive the resolver.
  TemplateRefs(const Template& t, const std::map<std::string, Ref<Object>>* live) : t_(t), live_(live) {
    for (size_t i = 0; i < t.objects.size(); ++i) {
      const auto& o = t.objects[i];
      if (!o.id.empty()) {
        declared_[o.id] = &GameObject::staticType();
        objectIndex_[o.id] = i;
      }
      for (const auto& c : o.components)
        if (!c.id.empty()) declared_[c.id] = c.type;
    }
  }

  Ref<Object> resolve(const Json& ref, const TypeInfo& wanted) const override {
    if (ref.is_null()) return {};
    // Exactly one key is accepted, so an object with both "ref" and "asset" is refused rather than
    // one being ignored.
    if (!ref.is_object() || ref.size() != 1 || !(ref.contains("ref") || ref.contains("asset")))
      throw FieldError("", "expected null, {\"ref\": ID} or {\"asset\": PATH}");
    if (ref.contains("asset")) {
      if (!ref["asset"].is_string()) throw FieldError("asset", "expected a string");
      std::string path = ref["asset"].get<std::string>();
      auto it = t_.assets.find(path);
      if (it == t_.assets.end() || !it->second.get()) throw FieldError("asset", "no asset \"" + path + "\"");
      if (!it->second->type().isA(wanted))
        throw FieldError("asset", "asset \"" + path + "\" is a " + it->second->type().name + ", not a " + wanted.name);
      return it->second;
    }
    if (!ref["ref"].is_string()) throw FieldError("ref", "expected a string");
    std::string id = ref["ref"].get<std::string>();
    auto d = declared_.find(id);
    if (d == declared_.end()) throw FieldError("ref", "no object or component with id \"" + id + "\"");
    const TypeInfo& decl = *d->second;
    bool toObject = &decl == &GameObject::staticType();
    bool wantsComponent = wanted.isA(Component::staticType());
    // Four matches are accepted: the declared type fits; an object id stands for one of its
    // components; a component id stands for its game object; or the field takes plain Object,
    // which fits everything.
    bool ok = decl.isA(wanted) || (toObject && wantsComponent) ||
              (!toObject && &wanted == &GameObject::staticType()) || &wanted == &Object::staticType();
    if (!ok) throw FieldError("ref", "\"" + id + "\" is a " + decl.name + ", not a " + wanted.name);
    if (!live_) {
      // Validating: the declared type is enough, except that an object standing for one of its
      // components must carry one, as instantiation will look it up.
      if (toObject && wantsComponent && !carries(t_.objects[objectIndex_.at(id)], wanted))
        throw FieldError("ref", "object \"" + id + "\" has no " + wanted.name);
      // No instance exists yet, so the scratch field receives an empty reference once the checks
      // have passed.
      return {};
    }
    // at() finds the id because build() fills the live map from the same object and component ids
    // that the constructor declared.
    Ref<Object> target = live_->at(id);
    if (toObject && wantsComponent) {
      auto go = target.as<GameObject>();
      Ref<Component> c = go->GetComponent(wanted);
      if (!c.get()) throw FieldError("ref", "object \"" + id + "\" has no " + wanted.name);
      return c;
    }
    if (!toObject && &wanted == &GameObject::staticType()) return target.as<Component>()->gameObject();
    return target;
  }

 private:
  // The transform counts too, since build() stores it among the object's components.
  static bool carries(const TemplateObject& o, const TypeInfo& wanted) {
    if (transformTypeOf(o).isA(wanted)) return true;
    for (const auto& c : o.components)
      if (c.type && c.type->isA(wanted)) return true;
    return false;
  }

  const Template& t_;
  const std::map<std::string, Ref<Object>>* live_;
  std::map<std::string, const TypeInfo*> declared_;
  std::map<std::string, size_t> objectIndex_;
};

// Null means that no fields were given. Keys are applied in document order, and an error leaves
// the target partly filled; the callers then abandon the objects.
void applyFields(const TypeInfo& type, Object& target, const Json& fields, const RefResolver& refs,
                 const std::string& context, int object, int component) {
  if (fields.is_null()) return;
  if (!fields.is_object())
    throw TemplateError(context + ": fields must be an object", object, component, "", "", "fields must be an object");
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const FieldInfo* f = type.findField(it.key());
    if (!f) {
      std::string m = "unknown field '" + it.key() + "' of " + type.name;
      throw TemplateError(context + ": " + m, object, component, it.key(), "", m);
    }
    try {
      f->fromJson(TypeInfo::fieldOwnerPtr(*f, target), it.value(), refs);
    } catch (const FieldError& e) {
      // The path is joined to the key as it stands, so it brings its own separator: "x" becomes
      // ".x" and reads 'size.x', while "[2]" stays as it is and reads 'points[2]'.
      std::string p = e.path().empty() ? "" : (e.path()[0] == '[' ? e.path() : "." + e.path());
      throw TemplateError(context + ": field '" + it.key() + p + "': " + e.message(), object, component, it.key(), p,
                          e.message());
    } catch (const std::exception& e) {
      throw TemplateError(context + ": field '" + it.key() + "': " + e.what(), object, component, it.key(), "",
                          e.what());
    }
  }
}

}  // namespace

// Works in two passes. The first checks structure, types and ids; the second applies the fields to
// throwaway instances. The order matters, because the second pass calls the factories and resolves
// ids without testing for a missing type again.
void Template::validate() const {
  std::map<std::string, int> ids;
  for (size_t i = 0; i < objects.size(); ++i) {
    const auto& o = objects[i];
    // Object 2 may have parent 0, 1 or a negative number, but not 2 or 3. build() relies on this
    // to link each child to a parent that it has already created.
    if (o.parent >= static_cast<int>(i)) throw std::runtime_error(where(*this, i, "") + ": parent must come before it");
    if (!transformTypeOf(o).isA(Transform::staticType()))
      throw std::runtime_error(where(*this, i, "") + ": " + transformTypeOf(o).name + " is not a transform type");
    auto addId = [&](const std::string& id) {
      if (id.empty()) return;
      // Objects and components share one set of ids, since a reference does not say which of the
      // two it means.
      if (!ids.emplace(id, static_cast<int>(i)).second)
        throw std::runtime_error(where(*this, i, "") + ": id \"" + id + "\" is used twice");
    };
    addId(o.id);
    for (const auto& c : o.components) {
      if (!c.type) throw std::runtime_error(where(*this, i, "") + ": component without a type");
      // A type without a factory, such as an abstract one, could not be instantiated.
      if (!c.type->isA(Component::staticType()) || !c.type->factory)
        throw std::runtime_error(where(*this, i, "") + ": " + c.type->name + " is not a component type");
      if (c.type->isA(Transform::staticType()))
        throw std::runtime_error(where(*this, i, "") + ": the transform is given by the object, not as a component");
      addId(c.id);
    }
  }
  if (roots().empty() && !objects.empty()) throw std::runtime_error("template has no root object");
  TemplateRefs refs(*this, nullptr);
  for (size_t i = 0; i < objects.size(); ++i) {
    const auto& o = objects[i];
    const TypeInfo& tt = transformTypeOf(o);
    // The scratch instance exists only to run the real field conversions, so validation accepts
    // the same JSON forms as instantiation. It is dropped at the end of the iteration.
    auto scratchT = tt.factory();
    applyFields(tt, *scratchT, o.transformFields, refs, where(*this, i, tt.name), static_cast<int>(i),
                TemplateError::kTransform);
    for (size_t k = 0; k < o.components.size(); ++k) {
      const auto& c = o.components[k];
      auto scratch = c.type->factory();
      applyFields(*c.type, *scratch, c.fields, refs, where(*this, i, c.type->name), static_cast<int>(i),
                  static_cast<int>(k));
    }
  }
}

/// Builds live objects from a template: objects first, then components, then fields (so every
/// internal reference finds its instance), then the world sees the new objects and wakes them.
class TemplateInstantiator {
 public:
  explicit TemplateInstantiator(const Template& t) : t_(t) {}

  // Creates everything detached: nothing here touches the player, and the caller attaches and
  // activates the result. If a field fails, objs_ still holds what was made, which lets
  // DetachedInstance release it.
  std::vector<Ref<GameObject>> build() {
    const size_t n = t_.objects.size();
    objs_.resize(n);
    std::map<std::string, Ref<Object>> ids;
    for (size_t i = 0; i < n; ++i) {
      const auto& o = t_.objects[i];
      auto go = makeObject<GameObject>();
      go->name = o.name;
      go->tag = o.tag;
      go->layer = o.layer;
      go->activeSelf_ = o.active;
      const TypeInfo& tt = transformTypeOf(o);
      // The static cast is unchecked and relies on validate() having confirmed that the type is a
      // transform.
      auto tr = Ref<Component>(std::static_pointer_cast<Component>(tt.factory()));
      tr->gameObject_ = go.shared();
      // The transform always takes slot 0, so the template's component k is found at k + 1 in the
      // field pass below.
      go->components_.push_back(tr);
      if (o.parent >= 0) {
        go->parent_ = objs_[o.parent].shared();
        objs_[o.parent]->children_.push_back(go);
      }
      objs_[i] = go;
      if (!o.id.empty()) ids[o.id] = go;
      for (const auto& c : o.components) {
        auto comp = Ref<Component>(std::static_pointer_cast<Component>(c.type->factory()));
        comp->gameObject_ = go.shared();
        go->components_.push_back(comp);
        if (!c.id.empty()) ids[c.id] = comp;
      }
    }
    // The resolver is made only now, when ids covers the whole template; an earlier start would
    // miss references to later objects.
    TemplateRefs refs(t_, &ids);
    for (size_t i = 0; i < n; ++i) {
      const auto& o = t_.objects[i];
      const TypeInfo& tt = transformTypeOf(o);
      applyFields(tt, *objs_[i]->components_[0], o.transformFields, refs, where(t_, i, tt.name), static_cast<int>(i),
                  TemplateError::kTransform);
      for (size_t k = 0; k < o.components.size(); ++k) {
        const auto& c = o.components[k];
        applyFields(*c.type, *objs_[i]->components_[k + 1], c.fields, refs, where(t_, i, c.type->name),
                    static_cast<int>(i), static_cast<int>(k));
      }
    }
    std::vector<Ref<GameObject>> roots;
    for (size_t i = 0; i < n; ++i)
      if (t_.objects[i].parent < 0) roots.push_back(objs_[i]);
    return roots;
  }

  const std::vector<Ref<GameObject>>& objects() const { return objs_; }

  /// Marks a detached object tree destroyed and clears the references its fields hold, so that
  /// objects pointing at each other do not keep each other alive.
  static void release(const std::vector<Ref<GameObject>>& objects) {
    // Marking is a pass of its own because dropDead clears only references to destroyed objects.
    // In a single pass, a reference to an object later in the list would survive.
    for (const auto& go : objects) {
      // Entries are empty when build() stopped before reaching them.
      if (!go.get()) continue;
      for (const auto& c : go->components_) c->markDestroyed();
      go->markDestroyed();
    }
    for (const auto& go : objects) {
      if (!go.get()) continue;
      // A type lists only its own fields, so the bases are walked as well.
      for (const auto& c : go->components_)
        for (const TypeInfo* t = &c->type(); t; t = t->base)
          for (const auto& f : t->fields)
            if (f.dropDead) f.dropDead(TypeInfo::fieldOwnerPtr(f, *c));
    }
  }

 private:
  const Template& t_;
  std::vector<Ref<GameObject>> objs_;
};

DetachedInstance::DetachedInstance(const Template& tmpl) {
  TemplateInstantiator ti(tmpl);
  try {
    ti.build();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the partly built objects are
    // released here. Otherwise references between them could keep them alive.
    TemplateInstantiator::release(ti.objects());
    throw;
  }
  objects_ = ti.objects();
}

DetachedInstance::~DetachedInstance() { TemplateInstantiator::release(objects_); }

// The order is build, attach, place, activate. Code woken by the activation therefore finds
// fields, parent and pose already set.
Ref<GameObject> instantiateTemplateRoot(const Ref<Template>& tmpl, const Ref<Transform>& parent, const Vector3* pos,
                                        const Quaternion* rot) {
  if (!tmpl) throw NullReferenceException("The template you want to instantiate is null.");
  if (tmpl->objects.empty()) throw std::runtime_error("template '" + tmpl->name + "' is empty");
  TemplateInstantiator ti(*tmpl);
  auto roots = ti.build();
  // Only the first root is attached and returned; InstantiateAll handles all of them. The
  // emptiness check above makes front() valid, as the first object of a validated template has no
  // parent.
  Ref<GameObject> root = roots.front();
  Player& p = Player::current();
  if (parent.get()) {
    parent->requireAlive();
    root->setParentRaw(parent->gameObject());
  } else {
    p.addRoot(root);
  }
  if (pos) root->transform().setPosition(*pos);
  if (rot) root->transform().setRotation(*rot);
  // A tree that is inactive at this point is left without activation.
  if (root->activeInHierarchy()) p.activateTree(root.get());
  return root;
}

Ref<GameObject> Instantiate(const Ref<Template>& tmpl) { return instantiateTemplateRoot(tmpl, {}, nullptr, nullptr); }

Ref<GameObject> Instantiate(const Ref<Template>& tmpl, Vector3 position, Quaternion rotation) {
  // The addresses of the by-value parameters stay valid for the whole call; null pointers in the
  // other overloads mean that the built pose is kept.
  return instantiateTemplateRoot(tmpl, {}, &position, &rotation);
}

Ref<GameObject> Instantiate(const Ref<Template>& tmpl, const Ref<Transform>& parent) {
  return instantiateTemplateRoot(tmpl, parent, nullptr, nullptr);
}

// An empty template yields an empty list here, whereas instantiateTemplateRoot throws.
std::vector<Ref<GameObject>> InstantiateAll(const Ref<Template>& tmpl) {
  if (!tmpl) throw NullReferenceException("The template you want to instantiate is null.");
  TemplateInstantiator ti(*tmpl);
  auto roots = ti.build();
  Player& p = Player::current();
  for (auto& r : roots) p.addRoot(r);
  // A second loop, so that every root is known to the player before code in the first one wakes.
  for (auto& r : roots)
    if (r->activeInHierarchy()) p.activateTree(r.get());
  return roots;
}

// ---------------------------------------------------------------- builder

TemplateBuilder::TemplateBuilder() : t_(makeObject<Template>()) {}

// Returns the index that the other builder calls take as obj, and that later objects take as
// parent. The parent is not checked until build().
int TemplateBuilder::object(std::string name, int parent, std::string id) {
  TemplateObject o;
  o.name = std::move(name);
  o.parent = parent;
  o.id = std::move(id);
  t_->objects.push_back(std::move(o));
  return static_cast<int>(t_->objects.size()) - 1;
}

TemplateBuilder& TemplateBuilder::tag(int obj, std::string t) {
  // at() throws std::out_of_range for an index that no object has, negative ones included.
  t_->objects.at(obj).tag = std::move(t);
  return *this;
}

TemplateBuilder& TemplateBuilder::active(int obj, bool on) {
  t_->objects.at(obj).active = on;
  return *this;
}

TemplateBuilder& TemplateBuilder::layer(int obj, int l) {
  t_->objects.at(obj).layer = l;
  return *this;
}

TemplateBuilder& TemplateBuilder::transform(int obj, const TypeInfo& type, Json fields) {
  // Keeps the address of type, which must outlive the template.
  t_->objects.at(obj).transformType = &type;
  t_->objects.at(obj).transformFields = std::move(fields);
  return *this;
}

TemplateBuilder& TemplateBuilder::transformFields(int obj, Json fields) {
  // Replaces the earlier fields as a whole instead of merging, and leaves the transform type
  // alone.
  t_->objects.at(obj).transformFields = std::move(fields);
  return *this;
}

TemplateBuilder& TemplateBuilder::component(int obj, std::string_view typeName, Json fields, std::string id) {
  // The name is looked up at once, so an unknown one fails at this call; whether the type is a
  // usable component is left to validate().
  const TypeInfo* type = Registry::find(typeName);
  if (!type) throw std::runtime_error("unknown component type '" + std::string(typeName) + "'");
  t_->objects.at(obj).components.push_back({type, std::move(id), std::move(fields)});
  return *this;
}

TemplateBuilder& TemplateBuilder::asset(std::string path, Ref<Object> a) {
  // A second asset under the same path replaces the first.
  t_->assets[std::move(path)] = std::move(a);
  return *this;
}

// Returns the builder's own template, not a copy, so later builder calls would still change it,
// without validation until build() runs again.
Ref<Template> TemplateBuilder::build() {
  t_->validate();
  return t_;
}

}  // namespace vantrel
