// The type registry: the engine's one reflection mechanism.
//
// Every component, asset and plain record type registers its name, its base, a factory, its
// fields (by name and type) and the operations reachable by name. Template files, host-message
// delivery, animation events and curves, and the scripted host's value printing all read it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/object.h"

namespace vantrel {

using Json = nlohmann::ordered_json;

/// Argument passed to an operation reached by name. A host message carries text; an animation
/// event carries all three and the operation takes the one its parameter asks for.
struct OpArgs {
  std::string text;
  int intValue = 0;
  float floatValue = 0;
};

enum class OpArgKind { None, Text, Int, Float, Bool };

/// An operation reachable by name. Operations that return a routine start it on their component
/// under the operation's name.
struct OpInfo {
  std::string name;
  OpArgKind arg = OpArgKind::None;
  bool returnsRoutine = false;
  std::function<void(Object& self, const OpArgs& args)> invoke;
};

/// Resolves references found in field values: `{"ref": ID}` to an object or component of the same
/// template, `{"asset": PATH}` to a shared asset. Throws std::runtime_error with a message when the
/// reference points nowhere or to the wrong kind of thing.
class RefResolver {
 public:
  virtual ~RefResolver() = default;
  virtual Ref<Object> resolve(const Json& ref, const TypeInfo& wanted) const = 0;
};

/// A resolver that accepts only null references.
class NoRefs : public RefResolver {
 public:
  Ref<Object> resolve(const Json& ref, const TypeInfo& wanted) const override;
};

/// A value read through the registry, for printing and path navigation.
struct DynValue {
  enum class Kind { Plain, Object, List, Record };
  Kind kind = Kind::Plain;
  Json plain;                       // Plain
  Ref<Object> object;               // Object (may be empty or destroyed)
  std::vector<DynValue> list;       // List
  const void* record = nullptr;     // Record: points into the owner, valid while it lives
  const TypeInfo* recordType = nullptr;

  /// JSON form: plain values as they are, objects as their name (null when empty or destroyed),
  /// lists as arrays, records as objects of their fields.
  Json toJson() const;
};

/// One registered field (or property with a getter and a setter).
struct FieldInfo {
  std::string name;
  /// Name of the field's type, computed on demand (types may refer to themselves).
  std::string (*typeName)() = nullptr;
  /// The names of the values of the field's enum type (of its elements' type for a list or an
  /// array), in declaration order; empty when that is no enum or its values have no names.
  std::vector<std::string> (*enumNames)() = nullptr;
  const TypeInfo* owner = nullptr;
  /// Sets the field from its JSON form; throws std::runtime_error on a value of the wrong type.
  std::function<void(void* self, const Json& value, const RefResolver& refs)> fromJson;
  /// JSON form of the current value (references by name).
  std::function<Json(const void* self)> toJson;
  std::function<DynValue(const void* self)> get;
  /// Float access for animation curves: `sub` is "" for a float, "x".."w" or "r".."a" for a
  /// component of a vector or colour, "" for a bool (0 or 1). Empty when not animatable.
  std::function<std::optional<float>(const void* self, std::string_view sub)> getFloat;
  std::function<bool(void* self, std::string_view sub, float value)> setFloat;
  /// Clears the references the field holds to destroyed objects (empty when it holds none).
  /// Used when an object's destruction takes effect, so that destroyed objects pointing at each
  /// other do not keep each other alive.
  std::function<void(void* self)> dropDead;
};

/// A registered static field (for example a published `instance`).
struct StaticFieldInfo {
  std::string name;
  std::string (*typeName)() = nullptr;
  std::function<DynValue()> get;
};

/// Where a type's check reports a problem: the field it concerns and what is wrong.
using CheckReport = std::function<void(std::string_view field, const std::string& message)>;

struct TypeInfo {
  std::string name;
  const TypeInfo* base = nullptr;
  bool isRecord = false;
  /// Makes a new instance; empty for abstract types and records.
  std::function<std::shared_ptr<Object>()> factory;
  /// Pointer to the part of `obj` that this type's own fields live in (nullptr if not this type).
  std::function<void*(Object* obj)> fromObject;
  std::function<const void*(const Object* obj)> fromConstObject;
  std::vector<FieldInfo> fields;
  std::vector<StaticFieldInfo> staticFields;
  std::vector<OpInfo> ops;
  /// Checks of an instance's settings (TypeBuilder::check); bases' checks are separate.
  std::vector<std::function<void(const Object& self, const CheckReport& report)>> checks;

  /// Searches this type and its bases.
  const FieldInfo* findField(std::string_view n) const;
  const OpInfo* findOp(std::string_view n) const;
  const StaticFieldInfo* findStaticField(std::string_view n) const;
  /// True when this type is `other` or derives from it.
  bool isA(const TypeInfo& other) const;
  /// All fields, bases first.
  std::vector<const FieldInfo*> allFields() const;

  /// Pointer to the storage of field `f` inside `obj` (f may belong to a base type).
  static void* fieldOwnerPtr(const FieldInfo& f, Object& obj);
  static const void* fieldOwnerPtr(const FieldInfo& f, const Object& obj);
};

/// Lookup of registered types by name.
class Registry {
 public:
  static const TypeInfo* find(std::string_view name);
  static std::vector<const TypeInfo*> all();
  /// Called by the registration machinery; a second type with the same name is a programming
  /// error and aborts start-up with a message.
  static void add(TypeInfo* info);
};

/// Reads field `name` of `obj` through the registry.
std::optional<DynValue> readField(const Object& obj, std::string_view name);
/// Calls operation `name` on `obj` if its type registered it; returns false otherwise.
bool invokeOp(Object& obj, std::string_view name, const OpArgs& args);

}  // namespace vantrel
