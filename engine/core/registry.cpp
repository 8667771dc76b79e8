/*
 * Keeps the process-wide table of type descriptions and reads or writes values through it. Types
 * enter by Registry::add; lookups take the same mutex but hand out bare pointers that are then
 * read without it. A description links to its base, and the searches follow that chain upwards
 * from the derived type. The JSON code below reports bad input as FieldError, whose path grows by
 * one step at each nesting level.
 */
#include "engine/core/registry.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "engine/core/component.h"
#include "engine/core/field_codec.h"
#include "engine/core/reflect.h"

namespace vantrel {
namespace {

// Both containers hold the same pointers: byName serves lookups, ordered keeps registration order.
// The transparent std::less<> lets find() search by string_view without building a string.
struct RegistryState {
  std::mutex mutex;
  std::map<std::string, TypeInfo*, std::less<>> byName;
  std::vector<TypeInfo*> ordered;
};

// Built on first use, so another file's static initialiser can call it in whatever order they run,
// and never deleted, so lookups during static destruction still work.
RegistryState& reg() {
  static RegistryState* r = new RegistryState();
  return *r;
}

}  // namespace

void Registry::add(TypeInfo* info) {
  RegistryState& r = reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  // emplace would silently keep the first entry while ordered took both, so a duplicate is caught
  // before either container changes.
  if (r.byName.count(info->name)) {
    std::fprintf(stderr, "type registry: two types named %s\n", info->name.c_str());
    std::abort();
  }
  r.byName.emplace(info->name, info);
  r.ordered.push_back(info);
}

const TypeInfo* Registry::find(std::string_view name) {
  RegistryState& r = reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> Registry::all() {
  RegistryState& r = reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  return {r.ordered.begin(), r.ordered.end()};
}

// The nearest type wins, so a derived field hides a base field of the same name. The result points
// into that type's vector and is invalidated if the vector grows.
const FieldInfo* TypeInfo::findField(std::string_view n) const {
  for (const TypeInfo* t = this; t; t = t->base)
    for (const auto& f : t->fields)
      if (f.name == n) return &f;
  return nullptr;
}

const OpInfo* TypeInfo::findOp(std::string_view n) const {
  for (const TypeInfo* t = this; t; t = t->base)
    for (const auto& o : t->ops)
      if (o.name == n) return &o;
  return nullptr;
}

const StaticFieldInfo* TypeInfo::findStaticField(std::string_view n) const {
  for (const TypeInfo* t = this; t; t = t->base)
    for (const auto& f : t->staticFields)
      if (f.name == n) return &f;
  return nullptr;
}

// Compares addresses, not names, so a type must have a single TypeInfo.
bool TypeInfo::isA(const TypeInfo& other) const {
  for (const TypeInfo* t = this; t; t = t->base)
    if (t == &other) return true;
  return false;
}

// A name declared at two levels appears twice; recordToJson then keeps the derived value, which is
// written last under the same key.
std::vector<const FieldInfo*> TypeInfo::allFields() const {
  std::vector<const TypeInfo*> chain;
  for (const TypeInfo* t = this; t; t = t->base) chain.insert(chain.begin(), t);
  std::vector<const FieldInfo*> out;
  for (const TypeInfo* t : chain)
    for (const auto& f : t->fields) out.push_back(&f);
  return out;
}

// The conversion goes through the field's owner rather than the object's own type, because the
// accessors take a void* and a base part may lie at another address than the whole object.
void* TypeInfo::fieldOwnerPtr(const FieldInfo& f, Object& obj) { return f.owner->fromObject(&obj); }
const void* TypeInfo::fieldOwnerPtr(const FieldInfo& f, const Object& obj) {
  return f.owner->fromConstObject(&obj);
}

Ref<Object> NoRefs::resolve(const Json& ref, const TypeInfo&) const {
  if (ref.is_null()) return {};
  throw FieldError("", "references are not allowed here");
}

Json DynValue::toJson() const {
  switch (kind) {
    case Kind::Plain:
      return plain;
    case Kind::Object:
      if (!object) return nullptr;
      return object->name;
    case Kind::List: {
      Json j = Json::array();
      for (const auto& e : list) j.push_back(e.toJson());
      return j;
    }
    case Kind::Record:
      return recordToJson(*recordType, record);
  }
  return nullptr;
}

std::optional<DynValue> readField(const Object& obj, std::string_view name) {
  const FieldInfo* f = obj.type().findField(name);
  if (!f) return std::nullopt;
  return f->get(TypeInfo::fieldOwnerPtr(*f, obj));
}

bool invokeOp(Object& obj, std::string_view name, const OpArgs& args) {
  const OpInfo* o = obj.type().findOp(name);
  if (!o) return false;
  o->invoke(obj, args);
  return true;
}

// Unlike with objects, self is handed unchanged to the fields of base types too, so it must be an
// address they accept.
void recordDropDead(const TypeInfo& info, void* self) {
  for (const TypeInfo* t = &info; t; t = t->base)
    for (const auto& f : t->fields)
      if (f.dropDead) f.dropDead(self);
}

// Keys are applied in document order and absent fields keep their values. An error part way leaves
// the earlier fields already set.
void recordFromJson(const TypeInfo& info, void* self, const Json& j, const RefResolver& refs) {
  if (!j.is_object()) codec_detail::wrongType("an object", j);
  for (auto it = j.begin(); it != j.end(); ++it) {
    const FieldInfo* f = info.findField(it.key());
    if (!f) throw FieldError(it.key(), "unknown field of " + info.name);
    try {
      f->fromJson(self, it.value(), refs);
    } catch (const FieldError& e) {
      // Prefixes the inner path with this key, adding a dot except before an index: "[2]" under
      // "keys" gives "keys[2]", and that under "curve" gives "curve.keys[2]".
      throw FieldError(it.key() + (e.path().empty() ? "" : (e.path()[0] == '[' ? "" : ".") + e.path()), e.message());
    } catch (const std::exception& e) {
      throw FieldError(it.key(), e.what());
    }
  }
}

Json recordToJson(const TypeInfo& info, const void* self) {
  Json j = Json::object();
  for (const FieldInfo* f : info.allFields()) j[f->name] = f->toJson(self);
  return j;
}

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void FieldCodec<Color>::fromJson(Color& v, const Json& j, const RefResolver&) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
      float c[4] = {0, 0, 0, 1};
      bool ok = true;
      // Seven characters give three pairs and leave alpha at its preset 1; nine give four.
      // "#FF8000" reads 255, 128 and 0, so about (1, 0.502, 0, 1).
      for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
        int hi = hexDigit(s[1 + i * 2]), lo = hexDigit(s[2 + i * 2]);
        if (hi < 0 || lo < 0) ok = false;
        else c[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
      }
      if (ok) {
        v = {c[0], c[1], c[2], c[3]};
        return;
      }
    }
    throw FieldError("", "expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", found \"" + s + "\"");
  }
  if (j.is_array() && j.size() == 3) {
    auto a = codec_detail::floats<3>(j, "an array of 3 or 4 numbers");
    v = {a[0], a[1], a[2], 1.0f};
    return;
  }
  // Also receives values that are no array or have another length, which is why the message names
  // both lengths.
  auto a = codec_detail::floats<4>(j, "an array of 3 or 4 numbers");
  v = {a[0], a[1], a[2], a[3]};
}

void FieldCodec<Quaternion>::fromJson(Quaternion& v, const Json& j, const RefResolver&) {
  if (j.is_array() && j.size() == 3) {
    auto a = codec_detail::floats<3>(j, "Euler angles [x, y, z] or a quaternion [x, y, z, w]");
    v = Quaternion::Euler(a[0], a[1], a[2]);
    return;
  }
  auto a = codec_detail::floats<4>(j, "Euler angles [x, y, z] or a quaternion [x, y, z, w]");
  // Four numbers need not have unit length: [0, 0, 0, 2] is stored as [0, 0, 0, 1].
  v = Quaternion{a[0], a[1], a[2], a[3]}.normalized();
}

}  // namespace vantrel
