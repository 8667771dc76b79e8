/*
 * Hands out object ids, registers the root Object type, and turns engine operations on a destroyed
 * object into an exception.
 */
#include "engine/core/object.h"

#include <atomic>

#include "engine/core/registry.h"

namespace vantrel {
namespace {
// Atomic, so objects made on different threads still get distinct ids; counting starts at 1.
std::atomic<int64_t> nextObjectId{1};
}

MissingReferenceException::MissingReferenceException(const std::string& typeName)
    : std::runtime_error("The object of type '" + typeName +
                         "' has been destroyed but you are still trying to access it.") {}

Object::Object() : id_(nextObjectId.fetch_add(1)) {}
Object::~Object() = default;

const TypeInfo& Object::staticType() {
  // Built and registered on the first call and kept for good, so returned references stay valid.
  static TypeInfo* info = [] {
    auto* t = new TypeInfo();
    t->name = "Object";
    t->fromObject = [](Object* o) -> void* { return o; };
    t->fromConstObject = [](const Object* o) -> const void* { return o; };
    Registry::add(t);
    return t;
  }();
  return *info;
}

const TypeInfo& Object::type() const { return staticType(); }

void Object::requireAlive() const {
  if (destroyed_) throw MissingReferenceException(type().name);
}

}  // namespace vantrel
