// How each field type moves between C++ and its JSON form in templates, and how animation
// curves reach its float parts. One specialisation of FieldCodec per kind of type.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/registry.h"
#include "engine/core/suggest.h"

namespace vantrel {

/// A field value that does not fit its field. `path` locates the bad part inside the value
/// ("[2].x"), empty for the value itself.
class FieldError : public std::runtime_error {
 public:
  // Keeps the path and the message apart as well as joined in what(), so an outer codec can prefix
  // its own position and rethrow without parsing text. Path "[2].x" with "expected a number" gives
  // "[2].x: expected a number". The base is initialised first, so it reads both strings before the
  // path is moved into its member.
  FieldError(std::string path, const std::string& message)
      : std::runtime_error(path.empty() ? message : path + ": " + message), path_(std::move(path)), message_(message) {}
  const std::string& path() const { return path_; }
  const std::string& message() const { return message_; }

 private:
  std::string path_, message_;
};

/// Names for the values of an enum used as a field. Specialise with a `names()` returning
/// pairs of (name, value); fields of such enums accept either the name or the number.
template <class E>
struct EnumNames {
  // With false, the enum codec reads and writes numbers only. A specialisation must set this to
  // true as well as provide names(), or its names are ignored.
  static constexpr bool defined = false;
};

// The fallback for types without a codec. The second parameter exists only so that partial
// specialisations can switch themselves on with enable_if. List and array codecs test `supported`
// on their element type, so a list of an unsupported type ends up here too.
template <class T, class Enable = void>
struct FieldCodec {
  static constexpr bool supported = false;
};

namespace codec_detail {
// Peels lists and arrays recursively until something else is left: a vector of arrays of E gives
// E, and a plain type gives itself.
template <class F>
struct ElementOf {
  using type = F;
};
template <class E>
struct ElementOf<std::vector<E>> {
  using type = typename ElementOf<E>::type;
};
template <class E, size_t N>
struct ElementOf<std::array<E, N>> {
  using type = typename ElementOf<E>::type;
};
}  // namespace codec_detail

/// The names of the values of field type F when it is an enum with named values (for lists and
/// arrays, their elements'), in declaration order; empty otherwise.
template <class F>
std::vector<std::string> enumValueNames() {
  using E = typename codec_detail::ElementOf<F>::type;
  std::vector<std::string> out;
  if constexpr (std::is_enum_v<E>) {
    // Compile-time branches are needed here, because names() does not exist in the primary
    // EnumNames and must not be instantiated for it.
    if constexpr (EnumNames<E>::defined)
      for (const auto& entry : EnumNames<E>::names()) out.push_back(entry.first);
  }
  return out;
}

namespace codec_detail {

inline const char* jsonKind(const Json& j) { return j.type_name(); }

// The path is left empty because a value does not know where it sits; the list codec adds the
// index on the way out. `expected` carries its own article, as in "expected a number, found
// string".
[[noreturn]] inline void wrongType(const char* expected, const Json& j) {
  throw FieldError("", std::string("expected ") + expected + ", found " + jsonKind(j));
}

inline float floatFrom(const Json& j) {
  if (!j.is_number()) wrongType("a number", j);
  return j.get<float>();
}

template <size_t N>
std::array<float, N> floats(const Json& j, const char* what) {
  std::array<float, N> out{};
  // A wrong length is reported like a wrong kind, so `what` has to state the count, as in "an
  // array of 3 numbers".
  if (!j.is_array() || j.size() != N) wrongType(what, j);
  for (size_t i = 0; i < N; ++i) {
    // Checked per element so that the error can point at the bad one: [1, "a", 3] fails with path
    // "[1]".
    if (!j[i].is_number()) throw FieldError("[" + std::to_string(i) + "]", "expected a number");
    out[i] = j[i].get<float>();
  }
  return out;
}

inline int axisIndex(std::string_view sub, std::string_view names) {
  // Only a single letter names a part. "y" in "xyz" gives 1, while "" and "xy" give -1; without
  // this test "xy" would pass as "x" and an empty name would be read out of bounds.
  if (sub.size() != 1) return -1;
  auto p = names.find(sub[0]);
  return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

// Object subclasses also have a staticType(), through VANTREL_OBJECT, but fields hold them through
// Ref, so they are excluded here and never treated as records stored by value.
template <class T>
concept RegisteredRecord = requires {
  { T::staticType() } -> std::same_as<const TypeInfo&>;
} && !std::is_base_of_v<Object, T>;

template <class T>
struct IsRef : std::false_type {};
template <class U>
struct IsRef<Ref<U>> : std::true_type {
  using Target = U;
};

}  // namespace codec_detail

// Works on an untyped pointer, so `self` must point to a value of exactly the type that `info`
// describes; the compiler cannot check this.
void recordDropDead(const TypeInfo& info, void* self);

/// Clears references to destroyed objects held in `v` (a reference, or a list, array or record
/// holding some); nothing for other values.
template <class F>
void dropDeadReferences(F& v) {
  // Looks for a dropDead member at compile time and does nothing when the codec has none, as for
  // numbers and strings. A new codec whose values can hold references must therefore provide
  // dropDead, or its dead references stay without any error.
  if constexpr (requires { FieldCodec<F, void>::dropDead(v); }) FieldCodec<F, void>::dropDead(v);
}

template <>
struct FieldCodec<bool> {
  static constexpr bool supported = true;
  static std::string typeName() { return "bool"; }
  static void fromJson(bool& v, const Json& j, const RefResolver&) {
    // Whole numbers are accepted too, with anything but 0 meaning true. A fractional form such as
    // 1.0 is not an integer in JSON terms and is refused.
    if (j.is_boolean()) v = j.get<bool>();
    else if (j.is_number_integer()) v = j.get<int64_t>() != 0;
    else codec_detail::wrongType("a boolean", j);
  }
  static Json toJson(const bool& v) { return v; }
  static DynValue get(const bool& v) { return DynValue{.plain = v}; }
  static std::optional<float> getFloat(const bool& v, std::string_view sub) {
    // `sub` names a part of the value, such as "x". A scalar has no parts, so only the empty name
    // matches, and the empty result tells the caller that there is nothing to read here.
    if (!sub.empty()) return std::nullopt;
    return v ? 1.0f : 0.0f;
  }
  static bool setFloat(bool& v, std::string_view sub, float f) {
    if (!sub.empty()) return false;
    // A curve passes through values between 0 and 1, so the flag flips past the middle: 0.5 is
    // still false, 0.51 is true.
    v = f > 0.5f;
    return true;
  }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr bool supported = true;
  static std::string typeName() {
    // Integers of every width and signedness report "int", so this name does not tell the exact
    // C++ type.
    if constexpr (std::is_floating_point_v<T>) return sizeof(T) == 4 ? "float" : "double";
    else return "int";
  }
  static void fromJson(T& v, const Json& j, const RefResolver&) {
    if constexpr (std::is_floating_point_v<T>) {
      if (!j.is_number()) codec_detail::wrongType("a number", j);
      v = j.get<T>();
    } else {
      if (j.is_number_integer()) {
        v = static_cast<T>(j.get<int64_t>());
      } else if (j.is_number_float() && std::floor(j.get<double>()) == j.get<double>()) {
        v = static_cast<T>(j.get<double>());
      } else {
        codec_detail::wrongType("an integer", j);
      }
    }
  }
  static Json toJson(const T& v) { return v; }
  static DynValue get(const T& v) { return DynValue{.plain = v}; }
  static std::optional<float> getFloat(const T& v, std::string_view sub) {
    if (!sub.empty()) return std::nullopt;
    return static_cast<float>(v);
  }
  static bool setFloat(T& v, std::string_view sub, float f) {
    if (!sub.empty()) return false;
    // Integers take the nearest value, halves going away from zero: 2.9 gives 3 and -2.5 gives -3.
    // A plain cast would cut 2.9 down to 2 and make animated integers lag behind their curve.
    if constexpr (std::is_floating_point_v<T>) v = static_cast<T>(f);
    else v = static_cast<T>(std::lround(f));
    return true;
  }
};

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static constexpr bool supported = true;
  static std::string typeName() { return "enum"; }
  static void fromJson(E& v, const Json& j, const RefResolver&) {
    // A number is cast without a look at the names, so a value that has no name is stored as it
    // is.
    if (j.is_number_integer()) {
      v = static_cast<E>(j.get<int64_t>());
      return;
    }
    if constexpr (EnumNames<E>::defined) {
      if (j.is_string()) {
        std::string s = j.get<std::string>();
        // Collects the names passed over during the search. When the throw below is reached the
        // loop has seen every entry, so the suggestion is chosen from the full list.
        std::vector<std::string> known;
        for (const auto& [n, val] : EnumNames<E>::names()) {
          if (n == s) {
            v = val;
            return;
          }
          known.push_back(n);
        }
        throw FieldError("", "unknown value \"" + s + "\"" + suggestName(s, known));
      }
    }
    // Also reached by a string when the enum has no named values.
    codec_detail::wrongType("an enum value", j);
  }
  static Json toJson(const E& v) {
    if constexpr (EnumNames<E>::defined) {
      // The first match wins, so of two names for one value the earlier one is written; reading
      // accepts both.
      for (const auto& [n, val] : EnumNames<E>::names())
        if (val == v) return n;
    }
    // A value without a name falls back to its number, which fromJson reads back to the same
    // value.
    return static_cast<int64_t>(v);
  }
  static DynValue get(const E& v) { return DynValue{.plain = toJson(v)}; }
  static std::optional<float> getFloat(const E& v, std::string_view sub) {
    if (!sub.empty()) return std::nullopt;
    return static_cast<float>(static_cast<int64_t>(v));
  }
  static bool setFloat(E& v, std::string_view sub, float f) {
    if (!sub.empty()) return false;
    // Rounds to the nearest value, so a curve at 1.6 selects the value 2, whether or not that
    // value has a name.
    v = static_cast<E>(std::lround(f));
    return true;
  }
};

template <>
struct FieldCodec<std::string> {
  static constexpr bool supported = true;
  static std::string typeName() { return "string"; }
  static void fromJson(std::string& v, const Json& j, const RefResolver&) {
    // Numbers and booleans are not turned into text; they are an error.
    if (!j.is_string()) codec_detail::wrongType("a string", j);
    v = j.get<std::string>();
  }
  static Json toJson(const std::string& v) { return v; }
  static DynValue get(const std::string& v) { return DynValue{.plain = v}; }
  static std::optional<float> getFloat(const std::string&, std::string_view) { return std::nullopt; }
  static bool setFloat(std::string&, std::string_view, float) { return false; }
};

/// Vectors, colours and rectangles share one shape: N floats named by letters.
template <class T, size_t N>
struct FloatTupleCodec {
  static constexpr bool supported = true;
  // Treats the value as N floats in a row, so T must consist of exactly those floats, in the order
  // of the codec's letters. Reordering T's members would silently change what "y" reaches and
  // which array position it is saved in.
  static float* parts(T& v) { return reinterpret_cast<float*>(&v); }
  static const float* parts(const T& v) { return reinterpret_cast<const float*>(&v); }
};

// Letters must have N characters, since a letter's position is used directly as the index into the
// floats: on a Vector3 of [1, 2, 3], setFloat with "y" and 5 gives [1, 5, 3]. fromJson parses into
// a temporary array first, so a bad element leaves the field untouched.
#define VANTREL_FLOAT_TUPLE_CODEC(Type, N, Letters, Name)                                      \
  template <>                                                                                 \
  struct FieldCodec<Type> : FloatTupleCodec<Type, N> {                                        \
    static std::string typeName() { return Name; }                                            \
    static void fromJson(Type& v, const Json& j, const RefResolver&) {                        \
      auto a = codec_detail::floats<N>(j, "an array of " #N " numbers");                      \
      for (size_t i = 0; i < N; ++i) parts(v)[i] = a[i];                                      \
    }                                                                                         \
    static Json toJson(const Type& v) {                                                       \
      Json j = Json::array();                                                                 \
      for (size_t i = 0; i < N; ++i) j.push_back(parts(v)[i]);                                \
      return j;                                                                               \
    }                                                                                         \
    static DynValue get(const Type& v) { return DynValue{.plain = toJson(v)}; }               \
    static std::optional<float> getFloat(const Type& v, std::string_view sub) {               \
      int i = codec_detail::axisIndex(sub, Letters);                                          \
      if (i < 0) return std::nullopt;                                                         \
      return parts(v)[i];                                                                     \
    }                                                                                         \
    static bool setFloat(Type& v, std::string_view sub, float f) {                            \
      int i = codec_detail::axisIndex(sub, Letters);                                          \
      if (i < 0) return false;                                                                \
      parts(v)[i] = f;                                                                        \
      return true;                                                                            \
    }                                                                                         \
  };

// Indexes belong to each type's own letters: "w" is index 3 in a Vector4 but index 2 in a Rect.
VANTREL_FLOAT_TUPLE_CODEC(Vector2, 2, "xy", "Vector2")
VANTREL_FLOAT_TUPLE_CODEC(Vector3, 3, "xyz", "Vector3")
VANTREL_FLOAT_TUPLE_CODEC(Vector4, 4, "xyzw", "Vector4")
VANTREL_FLOAT_TUPLE_CODEC(Rect, 4, "xywh", "Rect")

/// Colours: [r, g, b] or [r, g, b, a] with components 0..1, or "#RRGGBB" / "#RRGGBBAA".
template <>
struct FieldCodec<Color> : FloatTupleCodec<Color, 4> {
  static std::string typeName() { return "Color"; }
  // Accepts several shapes, which the fixed-length macro above cannot express, hence the
  // specialisation written out by hand.
  static void fromJson(Color& v, const Json& j, const RefResolver&);
  // Writes four numbers whatever form was read, so a colour given as "#RRGGBB" comes back as an
  // array.
  static Json toJson(const Color& v) { return Json::array({v.r, v.g, v.b, v.a}); }
  static DynValue get(const Color& v) { return DynValue{.plain = toJson(v)}; }
  static std::optional<float> getFloat(const Color& v, std::string_view sub) {
    int i = codec_detail::axisIndex(sub, "rgba");
    if (i < 0) return std::nullopt;
    return parts(v)[i];
  }
  static bool setFloat(Color& v, std::string_view sub, float f) {
    int i = codec_detail::axisIndex(sub, "rgba");
    // Any part name other than a single r, g, b or a is refused and the colour stays as it was.
    // Accepted values are stored without clamping to 0..1.
    if (i < 0) return false;
    parts(v)[i] = f;
    return true;
  }
};

/// Rotations: [x, y, z] Euler degrees or [x, y, z, w] as a quaternion.
template <>
struct FieldCodec<Quaternion> : FloatTupleCodec<Quaternion, 4> {
  static std::string typeName() { return "Quaternion"; }
  static void fromJson(Quaternion& v, const Json& j, const RefResolver&);
  // Writes the four-number form even if the value was read from Euler degrees. The length tells
  // the two forms apart on reading, so the output must keep all four components.
  static Json toJson(const Quaternion& v) { return Json::array({v.x, v.y, v.z, v.w}); }
  static DynValue get(const Quaternion& v) { return DynValue{.plain = toJson(v)}; }
  static std::optional<float> getFloat(const Quaternion& v, std::string_view sub) {
    int i = codec_detail::axisIndex(sub, "xyzw");
    if (i < 0) return std::nullopt;
    return parts(v)[i];
  }
  static bool setFloat(Quaternion& v, std::string_view sub, float f) {
    int i = codec_detail::axisIndex(sub, "xyzw");
    if (i < 0) return false;
    // Sets one raw component and does not normalise, so a rotation animated by parts depends on
    // its curves together giving a unit quaternion.
    parts(v)[i] = f;
    return true;
  }
};

/// References: null, {"ref": ID} or {"asset": PATH}, resolved by the template being loaded.
template <class U>
struct FieldCodec<Ref<U>> {
  static constexpr bool supported = true;
  static std::string typeName() { return "Ref<" + U::staticType().name + ">"; }
  static void fromJson(Ref<U>& v, const Json& j, const RefResolver& refs) {
    // An explicit null clears the reference, unlike a member missing from a record, which keeps
    // its current value.
    if (j.is_null()) {
      v = {};
      return;
    }
    Ref<Object> o = refs.resolve(j, U::staticType());
    // A reference that resolves to nothing becomes empty and is not an error at this point.
    if (!o.get()) {
      v = {};
      return;
    }
    // The wanted type was passed to the resolver, but the result is still checked here. The field
    // is assigned only after the check, so a mismatch throws and keeps the old reference.
    Ref<U> typed = o.template as<U>();
    if (!typed.get())
      throw FieldError("", "reference is a " + o->type().name + ", not a " + U::staticType().name);
    v = typed;
  }
  static Json toJson(const Ref<U>& v) {
    if (!v) return nullptr;
    // Writes only the object's name, not the {"ref": ID} or {"asset": PATH} form that fromJson
    // documents, so this output is not a round trip.
    return v->name;
  }
  static DynValue get(const Ref<U>& v) { return DynValue{.kind = DynValue::Kind::Object, .object = v}; }
  static std::optional<float> getFloat(const Ref<U>&, std::string_view) { return std::nullopt; }
  static bool setFloat(Ref<U>&, std::string_view, float) { return false; }
  static void dropDead(Ref<U>& v) {
    // A non-null pointer that is no longer alive means the object was destroyed while this handle
    // still held on to it. Resetting lets go of it; empty and live references are left alone.
    if (v.get() && !v.alive()) v.reset();
  }
};

/// Plain records (structs registered with VANTREL_RECORD): a JSON object of their fields.
template <class R>
struct FieldCodec<R, std::enable_if_t<codec_detail::RegisteredRecord<R>>> {
  static constexpr bool supported = true;
  static std::string typeName() { return R::staticType().name; }
  static void fromJson(R& v, const Json& j, const RefResolver& refs);
  static Json toJson(const R& v);
  static DynValue get(const R& v) {
    // Stores the address of the record, not a copy, so the result may be used only while `v`
    // exists and stays in place.
    return DynValue{.kind = DynValue::Kind::Record, .record = &v, .recordType = &R::staticType()};
  }
  static void dropDead(R& v) { recordDropDead(R::staticType(), &v); }
  // Curves cannot address a record as a whole, so every part name is refused here.
  static std::optional<float> getFloat(const R&, std::string_view) { return std::nullopt; }
  static bool setFloat(R&, std::string_view, float) { return false; }
};

/// Lists.
template <class E>
struct FieldCodec<std::vector<E>, std::enable_if_t<FieldCodec<E>::supported>> {
  static constexpr bool supported = true;
  static std::string typeName() { return "list<" + FieldCodec<E>::typeName() + ">"; }
  static void fromJson(std::vector<E>& v, const Json& j, const RefResolver& refs) {
    if (!j.is_array()) codec_detail::wrongType("an array", j);
    // Elements start from their default state, not from the list's old contents, so a member
    // missing from a record element gets that type's default.
    std::vector<E> out(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      try {
        FieldCodec<E>::fromJson(out[i], j[i], refs);
      } catch (const FieldError& e) {
        // Puts this index in front of the inner path, with a dot only before a member name: at
        // index 2, "x" becomes "[2].x", "[1]" becomes "[2][1]" and an empty path becomes "[2]".
        // This handler must stay ahead of the next one, because a FieldError is a std::exception
        // too and would lose its inner path there.
        throw FieldError("[" + std::to_string(i) + "]" + (e.path().empty() || e.path()[0] == '[' ? "" : ".") + e.path(),
                         e.message());
      } catch (const std::exception& e) {
        // Other failures carry no path, so the index is all that can be added; turning them into a
        // FieldError lets enclosing lists extend it.
        throw FieldError("[" + std::to_string(i) + "]", e.what());
      }
    }
    // Replaces the old list only once every element has been read, so a failure part way leaves
    // the field unchanged.
    v = std::move(out);
  }
  static Json toJson(const std::vector<E>& v) {
    Json j = Json::array();
    for (const auto& e : v) j.push_back(FieldCodec<E>::toJson(e));
    return j;
  }
  static DynValue get(const std::vector<E>& v) {
    DynValue d{.kind = DynValue::Kind::List};
    d.list.reserve(v.size());
    // Elements that are records still refer to storage inside `v`, so growing or clearing the list
    // invalidates the result.
    for (const auto& e : v) d.list.push_back(FieldCodec<E>::get(e));
    return d;
  }
  static std::optional<float> getFloat(const std::vector<E>&, std::string_view) { return std::nullopt; }
  static bool setFloat(std::vector<E>&, std::string_view, float) { return false; }
  static void dropDead(std::vector<E>& v) {
    for (auto& e : v) dropDeadReferences(e);
  }
};

/// Fixed-size arrays (per-orientation tables): a JSON array of exactly N values.
template <class E, size_t N>
struct FieldCodec<std::array<E, N>, std::enable_if_t<FieldCodec<E>::supported>> {
  static constexpr bool supported = true;
  static std::string typeName() { return FieldCodec<E>::typeName() + "[" + std::to_string(N) + "]"; }
  static void fromJson(std::array<E, N>& v, const Json& j, const RefResolver& refs) {
    if (!j.is_array() || j.size() != N) wrongSize(j);
    // Reuses the list codec, so error paths look the same as for lists. The size was checked
    // before, so `tmp` has exactly N elements, and `v` is not touched unless all of them were
    // read.
    std::vector<E> tmp;
    FieldCodec<std::vector<E>>::fromJson(tmp, j, refs);
    for (size_t i = 0; i < N; ++i) v[i] = std::move(tmp[i]);
  }
  [[noreturn]] static void wrongSize(const Json& j) {
    // Separates the two reasons for refusal: an object gives "expected an array, found object",
    // while three values for four give "expected 4 values, found 3".
    if (!j.is_array()) codec_detail::wrongType("an array", j);
    throw FieldError("", "expected " + std::to_string(N) + " values, found " + std::to_string(j.size()));
  }
  static Json toJson(const std::array<E, N>& v) {
    Json j = Json::array();
    for (const auto& e : v) j.push_back(FieldCodec<E>::toJson(e));
    return j;
  }
  static DynValue get(const std::array<E, N>& v) {
    DynValue d{.kind = DynValue::Kind::List};
    for (const auto& e : v) d.list.push_back(FieldCodec<E>::get(e));
    return d;
  }
  static std::optional<float> getFloat(const std::array<E, N>&, std::string_view) { return std::nullopt; }
  static bool setFloat(std::array<E, N>&, std::string_view, float) { return false; }
  static void dropDead(std::array<E, N>& v) {
    for (auto& e : v) dropDeadReferences(e);
  }
};

/// Reads every field of record type `info` stored at `self` from the members of `j`.
/// Unknown members are an error; missing members keep their current values.
void recordFromJson(const TypeInfo& info, void* self, const Json& j, const RefResolver& refs);
// The caller must pair `info` with a `self` of that same type, as the pointer carries no type of
// its own.
Json recordToJson(const TypeInfo& info, const void* self);

// Defined outside the class because it needs recordFromJson, declared just above. Taking both
// arguments from R guarantees that the type and the pointer match.
template <class R>
void FieldCodec<R, std::enable_if_t<codec_detail::RegisteredRecord<R>>>::fromJson(R& v, const Json& j,
                                                                                   const RefResolver& refs) {
  recordFromJson(R::staticType(), &v, j, refs);
}

template <class R>
Json FieldCodec<R, std::enable_if_t<codec_detail::RegisteredRecord<R>>>::toJson(const R& v) {
  return recordToJson(R::staticType(), &v);
}

}  // namespace vantrel
