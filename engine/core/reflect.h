// Registration of types with the registry: one block per type, beside its class.
//
//   // header
//   class Fader : public RoutineBehaviour {
//     VANTREL_OBJECT(Fader, RoutineBehaviour)
//    public:
//     float speed = 1;
//     void FadeOut();
//     Routine FadeIn(std::string what);
//   };
//   // source
//   VANTREL_REGISTER(Fader) {
//     t.field("speed", &Fader::speed);
//     t.op("FadeOut", &Fader::FadeOut);
//     t.op("FadeIn", &Fader::FadeIn);   // returns a Routine: started under its name
//   }
//
// Plain records use VANTREL_RECORD(Name) in the struct and VANTREL_REGISTER_RECORD(Name).
#pragma once

#include <string>
#include <type_traits>

#include "engine/core/component.h"
#include "engine/core/field_codec.h"

namespace vantrel {

namespace reflect_detail {

template <class A>
OpArgKind argKind() {
  using D = std::decay_t<A>;
  if constexpr (std::is_same_v<D, std::string>) return OpArgKind::Text;
  else if constexpr (std::is_same_v<D, bool>) return OpArgKind::Bool;
  else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) return OpArgKind::Int;
  else if constexpr (std::is_floating_point_v<D>) return OpArgKind::Float;
  else static_assert(sizeof(A) == 0, "operations take no argument, or one text, int, float or bool");
}

template <class A>
std::decay_t<A> argValue(const OpArgs& a) {
  using D = std::decay_t<A>;
  if constexpr (std::is_same_v<D, std::string>) return a.text;
  else if constexpr (std::is_same_v<D, bool>) return a.intValue != 0;
  else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) return static_cast<D>(a.intValue);
  else return static_cast<D>(a.floatValue);
}

/// Starts `r` on `self` under `name`; defined in component.cpp.
void startNamedRoutine(Object& self, const std::string& name, Routine r);

}  // namespace reflect_detail

/// Collects one type's registration. Built once, on first use of T::staticType().
template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& info) : info_(info) {}

  /// A data field stored in member `m`.
  template <class F>
  TypeBuilder& field(std::string name, F T::*m) {
    static_assert(FieldCodec<F>::supported, "no FieldCodec for this field type");
    FieldInfo f;
    f.name = std::move(name);
    f.typeName = &FieldCodec<F>::typeName;
    f.enumNames = &enumValueNames<F>;
    f.owner = &info_;
    f.fromJson = [m](void* self, const Json& j, const RefResolver& refs) {
      FieldCodec<F>::fromJson(static_cast<T*>(self)->*m, j, refs);
    };
    f.toJson = [m](const void* self) { return FieldCodec<F>::toJson(static_cast<const T*>(self)->*m); };
    f.get = [m](const void* self) { return FieldCodec<F>::get(static_cast<const T*>(self)->*m); };
    f.getFloat = [m](const void* self, std::string_view sub) {
      return FieldCodec<F>::getFloat(static_cast<const T*>(self)->*m, sub);
    };
    f.setFloat = [m](void* self, std::string_view sub, float v) {
      return FieldCodec<F>::setFloat(static_cast<T*>(self)->*m, sub, v);
    };
    if constexpr (requires(F& x) { FieldCodec<F>::dropDead(x); })
      f.dropDead = [m](void* self) { FieldCodec<F>::dropDead(static_cast<T*>(self)->*m); };
    info_.fields.push_back(std::move(f));
    return *this;
  }

  /// A data field stored in a member that T inherits from a base class the registry does not
  /// describe (for example a field shared by a family of components through a class template).
  template <class F, class B>
    requires(!std::is_same_v<B, T> && std::is_base_of_v<B, T>)
  TypeBuilder& field(std::string name, F B::*m) {
    return field(std::move(name), static_cast<F T::*>(m));
  }

  /// The fields of the registered record R, which T inherits, as fields of T under their own
  /// names and in their order: a settings record written once and shared by several types
  /// (templates see one flat list of fields).
  template <class R>
  TypeBuilder& flatten() {
    static_assert(std::is_base_of_v<R, T> && !std::is_base_of_v<Object, R>, "T must inherit the record R");
    static_assert(requires { R::staticType(); }, "R must be a registered record");
    constexpr auto part = [](void* self) -> void* { return static_cast<R*>(static_cast<T*>(self)); };
    constexpr auto constPart = [](const void* self) -> const void* {
      return static_cast<const R*>(static_cast<const T*>(self));
    };
    for (const FieldInfo& rf : R::staticType().fields) {
      FieldInfo f = rf;
      f.owner = &info_;
      if (rf.fromJson)
        f.fromJson = [in = rf.fromJson, part](void* self, const Json& j, const RefResolver& refs) {
          in(part(self), j, refs);
        };
      if (rf.toJson) f.toJson = [in = rf.toJson, constPart](const void* self) { return in(constPart(self)); };
      if (rf.get) f.get = [in = rf.get, constPart](const void* self) { return in(constPart(self)); };
      if (rf.getFloat)
        f.getFloat = [in = rf.getFloat, constPart](const void* self, std::string_view sub) {
          return in(constPart(self), sub);
        };
      if (rf.setFloat)
        f.setFloat = [in = rf.setFloat, part](void* self, std::string_view sub, float v) {
          return in(part(self), sub, v);
        };
      if (rf.dropDead) f.dropDead = [in = rf.dropDead, part](void* self) { in(part(self)); };
      info_.fields.push_back(std::move(f));
    }
    return *this;
  }

  /// A property read and written through member functions (for example Euler angles).
  template <class F, class G, class S>
  TypeBuilder& property(std::string name, G getter, S setter) {
    FieldInfo f;
    f.name = std::move(name);
    f.typeName = &FieldCodec<F>::typeName;
    f.enumNames = &enumValueNames<F>;
    f.owner = &info_;
    f.fromJson = [setter](void* self, const Json& j, const RefResolver& refs) {
      F v{};
      FieldCodec<F>::fromJson(v, j, refs);
      (static_cast<T*>(self)->*setter)(v);
    };
    f.toJson = [getter](const void* self) { return FieldCodec<F>::toJson((static_cast<const T*>(self)->*getter)()); };
    f.get = [getter](const void* self) { return FieldCodec<F>::get((static_cast<const T*>(self)->*getter)()); };
    f.getFloat = [getter](const void* self, std::string_view sub) {
      return FieldCodec<F>::getFloat((static_cast<const T*>(self)->*getter)(), sub);
    };
    f.setFloat = [getter, setter](void* self, std::string_view sub, float v) {
      F cur = (static_cast<const T*>(self)->*getter)();
      if (!FieldCodec<F>::setFloat(cur, sub, v)) return false;
      (static_cast<T*>(self)->*setter)(cur);
      return true;
    };
    info_.fields.push_back(std::move(f));
    return *this;
  }

  /// A value read through a member function and never written (for example a playing state).
  /// Templates cannot set it: a value for it is refused.
  template <class F, class G>
  TypeBuilder& readOnly(std::string name, G getter) {
    FieldInfo f;
    f.name = name;
    f.typeName = &FieldCodec<F>::typeName;
    f.enumNames = &enumValueNames<F>;
    f.owner = &info_;
    f.fromJson = [name](void*, const Json&, const RefResolver&) { throw FieldError("", name + " is read-only"); };
    f.toJson = [getter](const void* self) { return FieldCodec<F>::toJson((static_cast<const T*>(self)->*getter)()); };
    f.get = [getter](const void* self) { return FieldCodec<F>::get((static_cast<const T*>(self)->*getter)()); };
    f.getFloat = [getter](const void* self, std::string_view sub) {
      return FieldCodec<F>::getFloat((static_cast<const T*>(self)->*getter)(), sub);
    };
    f.setFloat = [](void*, std::string_view, float) { return false; };
    info_.fields.push_back(std::move(f));
    return *this;
  }

  /// A static field, readable by path (for example a published `instance`).
  template <class F>
  TypeBuilder& staticField(std::string name, F* p) {
    StaticFieldInfo f;
    f.name = std::move(name);
    f.typeName = &FieldCodec<F>::typeName;
    f.get = [p]() { return FieldCodec<F>::get(*p); };
    info_.staticFields.push_back(std::move(f));
    return *this;
  }

  /// An operation reachable by name: no argument, or one text, int, float or bool. An operation
  /// returning a Routine starts it on the component under the operation's name.
  template <class R, class... A>
  TypeBuilder& op(std::string name, R (T::*fn)(A...)) {
    static_assert(sizeof...(A) <= 1, "operations take at most one argument");
    static_assert(std::is_void_v<R> || std::is_same_v<R, Routine>, "operations return void or Routine");
    OpInfo o;
    o.name = name;
    if constexpr (sizeof...(A) == 1) o.arg = reflect_detail::argKind<A...>();
    o.returnsRoutine = std::is_same_v<R, Routine>;
    o.invoke = [fn, name](Object& self, const OpArgs& args) {
      T& t = dynamic_cast<T&>(self);
      if constexpr (std::is_same_v<R, Routine>) {
        if constexpr (sizeof...(A) == 1)
          reflect_detail::startNamedRoutine(self, name, (t.*fn)(reflect_detail::argValue<A...>(args)));
        else
          reflect_detail::startNamedRoutine(self, name, (t.*fn)());
      } else {
        if constexpr (sizeof...(A) == 1) (t.*fn)(reflect_detail::argValue<A...>(args));
        else (t.*fn)();
      }
    };
    info_.ops.push_back(std::move(o));
    return *this;
  }

  /// Builds and registers T's type information (bases first).
  static TypeInfo* build(const char* name, void (*describe)(TypeBuilder<T>&)) {
    auto* info = new TypeInfo();
    info->name = name;
    if constexpr (std::is_base_of_v<Object, T>) {
      info->base = &T::Base::staticType();
      if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
        info->factory = []() -> std::shared_ptr<Object> { return std::make_shared<T>(); };
      info->fromObject = [](Object* o) -> void* { return static_cast<void*>(dynamic_cast<T*>(o)); };
      info->fromConstObject = [](const Object* o) -> const void* {
        return static_cast<const void*>(dynamic_cast<const T*>(o));
      };
    } else {
      info->isRecord = true;
    }
    TypeBuilder<T> b(*info);
    describe(b);
    Registry::add(info);
    return info;
  }

  /// A check of an instance's settings against what the type will do with them at run time
  /// (for example the animation states it will play), run by package checks over instances that
  /// never wake. `fn(const T& self, report)` calls report(field, message) for each problem.
  template <class Fn>
  TypeBuilder& check(Fn fn) {
    info_.checks.push_back([fn](const Object& self, const CheckReport& report) {
      fn(dynamic_cast<const T&>(self), report);
    });
    return *this;
  }

 private:
  TypeInfo& info_;
};

#define VANTREL_REGISTER_IMPL(Class)                                                        \
  static void vantrel_describe_##Class(::vantrel::TypeBuilder<Class>& t);                   \
  const ::vantrel::TypeInfo& Class::staticType() {                                         \
    static ::vantrel::TypeInfo* info =                                                      \
        ::vantrel::TypeBuilder<Class>::build(#Class, &vantrel_describe_##Class);            \
    return *info;                                                                           \
  }                                                                                         \
  [[maybe_unused]] static const bool vantrel_registered_##Class = (Class::staticType(), true); \
  static void vantrel_describe_##Class([[maybe_unused]] ::vantrel::TypeBuilder<Class>& t)

/// Registers an Object subclass declared with VANTREL_OBJECT; follow it with the describe block.
#define VANTREL_REGISTER(Class) VANTREL_REGISTER_IMPL(Class)

/// Declares the registry hook of a plain record; put it in the struct body.
#define VANTREL_RECORD(Class) \
 public:                      \
  static const ::vantrel::TypeInfo& staticType();

#define VANTREL_REGISTER_RECORD(Class) VANTREL_REGISTER_IMPL(Class)

}  // namespace vantrel
