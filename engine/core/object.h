// Objects and the handles that refer to them.
//
// Every engine thing a handle can name (scene objects, components, assets, templates) is an
// Object. Handles (`Ref<T>`) share ownership, so a handle never dangles: after an object's
// destruction takes effect it tests as null through every handle and takes no further part in
// the frame, while its fields stay readable as long as somebody still holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace vantrel {

struct TypeInfo;

/// Thrown when code uses a handle that refers to nothing.
class NullReferenceException : public std::runtime_error {
 public:
  NullReferenceException() : std::runtime_error("Object reference not set to an instance of an object") {}
  explicit NullReferenceException(const std::string& what) : std::runtime_error(what) {}
};

/// Thrown when an engine operation is asked of an object that has been destroyed.
class MissingReferenceException : public std::runtime_error {
 public:
  explicit MissingReferenceException(const std::string& typeName);
};

/// Base of everything a handle can refer to.
class Object : public std::enable_shared_from_this<Object> {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  std::string name;

  /// Unique for the life of the process.
  int64_t instanceId() const { return id_; }
  /// True once destruction has taken effect.
  bool isDestroyed() const { return destroyed_; }
  /// The registered type of this object (its most derived registered class).
  virtual const TypeInfo& type() const;
  static const TypeInfo& staticType();

  /// Throws MissingReferenceException when destroyed; engine operations call this first.
  void requireAlive() const;

 protected:
  friend class Player;
  friend class GameObject;
  friend class Component;
  friend class TemplateInstantiator;
  void markDestroyed() { destroyed_ = true; }

 private:
  int64_t id_;
  bool destroyed_ = false;
};

/// A handle to an Object or one of its subclasses. Tests as false when empty or when its object
/// has been destroyed; `->` stays usable on a destroyed object (fields remain readable) and throws
/// NullReferenceException on an empty handle.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  explicit Ref(std::shared_ptr<T> p) : p_(std::move(p)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : p_(o.shared()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(std::shared_ptr<U> p) : p_(std::move(p)) {}

  /// Live: refers to an object whose destruction has not taken effect.
  bool alive() const { return p_ && !p_->isDestroyed(); }
  explicit operator bool() const { return alive(); }

  T* operator->() const {
    if (!p_) throw NullReferenceException();
    return p_.get();
  }
  T& operator*() const {
    if (!p_) throw NullReferenceException();
    return *p_;
  }
  /// The object even when destroyed; nullptr when empty.
  T* get() const { return p_.get(); }
  const std::shared_ptr<T>& shared() const { return p_; }
  void reset() { p_.reset(); }

  /// Same object (a destroyed object still equals itself).
  template <class U>
  bool operator==(const Ref<U>& o) const {
    return static_cast<const Object*>(p_.get()) == static_cast<const Object*>(o.get());
  }
  /// Compares with null the way scripts expect: a destroyed object equals null.
  bool operator==(std::nullptr_t) const { return !alive(); }

  /// Dynamic cast; empty when the object is not a U.
  template <class U>
  Ref<U> as() const {
    return Ref<U>(std::dynamic_pointer_cast<U>(p_));
  }

 private:
  std::shared_ptr<T> p_;
};

/// A handle to `obj`, which must already be owned by a shared_ptr.
template <class T>
Ref<T> refTo(T* obj) {
  if (!obj) return {};
  return Ref<T>(std::static_pointer_cast<T>(obj->shared_from_this()));
}

/// Makes a new object owned by a handle.
template <class T, class... A>
Ref<T> makeObject(A&&... args) {
  return Ref<T>(std::make_shared<T>(std::forward<A>(args)...));
}

}  // namespace vantrel
