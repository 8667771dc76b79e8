// Templates: immutable trees of objects with components and field values, instantiated into
// live objects. Scenes are templates too (several roots).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/registry.h"

namespace vantrel {

/// A component inside a template: its type and its field values in JSON form. References are
/// {"ref": ID} for objects and components of the same template and {"asset": PATH} for assets.
struct TemplateComponent {
  const TypeInfo* type = nullptr;
  std::string id;  // local id for references, may be empty
  Json fields = Json::object();
};

/// A template that does not hold together. Besides the message it says where: the index of the
/// object, the component (kTransform for the object's transform, kObject for the object itself),
/// the field and the path inside the field's value, so that a template file reader can name the
/// JSON location at fault.
class TemplateError : public std::runtime_error {
 public:
  static constexpr int kObject = -2;
  static constexpr int kTransform = -1;
  TemplateError(const std::string& what, int object, int component, std::string field, std::string valuePath,
                std::string message)
      : std::runtime_error(what), object(object), component(component), field(std::move(field)),
        valuePath(std::move(valuePath)), message(std::move(message)) {}
  int object;
  int component;
  std::string field;
  std::string valuePath;  // "[1].x" or "asset"; empty for the value itself
  std::string message;
};

/// An object inside a template. `parent` is the index of its parent in the template's list
/// (parents come before children), -1 for a root.
struct TemplateObject {
  std::string name;
  std::string tag = "Untagged";
  int layer = 0;
  bool active = true;
  int parent = -1;
  std::string id;
  const TypeInfo* transformType = nullptr;  // Transform or a subclass; nullptr means Transform
  Json transformFields = Json::object();
  std::vector<TemplateComponent> components;
};

/// An immutable object tree. Built once (by code or from a template file), then instantiated any
/// number of times; instances are independent of each other and of the template.
class Template : public Object {
  VANTREL_OBJECT(Template, Object)
 public:
  std::vector<TemplateObject> objects;
  /// Shared assets named by {"asset": PATH} references.
  std::map<std::string, Ref<Object>> assets;

  /// Indexes of the root objects.
  std::vector<int> roots() const;
  /// Checks the structure and every field value (types, references) without touching the world.
  /// Throws TemplateError (a std::runtime_error) naming the object, component and field at fault.
  void validate() const;
};

Ref<GameObject> instantiateTemplateRoot(const Ref<Template>& tmpl, const Ref<Transform>& parent, const Vector3* pos,
                                        const Quaternion* rot);

/// Instantiates the first root of `tmpl` (and its subtree) as a new root of the world at the given
/// placement; Awake runs inside the call for active objects. Throws on a broken template, leaving
/// nothing behind.
Ref<GameObject> Instantiate(const Ref<Template>& tmpl);
Ref<GameObject> Instantiate(const Ref<Template>& tmpl, Vector3 position, Quaternion rotation);
/// Instantiates under `parent`, keeping the template's local placement.
Ref<GameObject> Instantiate(const Ref<Template>& tmpl, const Ref<Transform>& parent);
/// Instantiates every root; used for scenes.
std::vector<Ref<GameObject>> InstantiateAll(const Ref<Template>& tmpl);

/// The objects of a template built as instantiation builds them (every field set, every internal
/// reference resolved to its instance) but outside any world: nothing is added to a player and no
/// component wakes, so nothing runs and nothing is drawn. Checkers read it to see what an instance
/// would hold. Throws TemplateError as Instantiate does. When it goes away its objects count as
/// destroyed and drop their references to each other.
class DetachedInstance {
 public:
  explicit DetachedInstance(const Template& tmpl);
  ~DetachedInstance();
  DetachedInstance(const DetachedInstance&) = delete;
  DetachedInstance& operator=(const DetachedInstance&) = delete;

  /// One object per template object, in the template's order; an object's components are in
  /// the template's order after its transform.
  const std::vector<Ref<GameObject>>& objects() const { return objects_; }

 private:
  std::vector<Ref<GameObject>> objects_;
};

/// Builds templates in code (tests, built-in scenes).
class TemplateBuilder {
 public:
  TemplateBuilder();
  /// Adds an object under `parent` (-1 for a root) and returns its index.
  int object(std::string name, int parent = -1, std::string id = {});
  TemplateBuilder& tag(int obj, std::string t);
  TemplateBuilder& active(int obj, bool on);
  TemplateBuilder& layer(int obj, int l);
  TemplateBuilder& transform(int obj, const TypeInfo& type, Json fields = Json::object());
  TemplateBuilder& transformFields(int obj, Json fields);
  /// Adds a component by registered type name; throws when the type is unknown.
  TemplateBuilder& component(int obj, std::string_view typeName, Json fields = Json::object(), std::string id = {});
  TemplateBuilder& asset(std::string path, Ref<Object> a);
  /// The finished template (validated).
  Ref<Template> build();

 private:
  Ref<Template> t_;
};

}  // namespace vantrel
