// Small helpers for the JSON forms of assets: errors name the member at fault. Internal to
// engine/assets.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/assets/asset_readers.h"
#include "engine/core/field_codec.h"
#include "engine/core/registry.h"

namespace vantrel::asset_json {

[[noreturn]] inline void fail(const std::string& path, const std::string& message) {
  throw AssetError(path.empty() ? message : path + ": " + message);
}

inline std::string member(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

/// Parses an asset file's text as a JSON object.
inline Json parseObject(std::string_view text) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    fail("", std::string("not valid JSON: ") + e.what());
  }
  if (!j.is_object()) fail("", std::string("expected an object, found ") + j.type_name());
  return j;
}

inline void onlyMembers(const Json& j, const std::string& path, std::initializer_list<std::string_view> known) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool ok = false;
    for (auto k : known) ok = ok || it.key() == k;
    if (!ok) fail(member(path, it.key()), "unknown member");
  }
}

inline float number(const Json& j, const std::string& path) {
  if (!j.is_number()) fail(path, std::string("expected a number, found ") + j.type_name());
  double v = j.get<double>();
  if (!std::isfinite(v)) fail(path, "expected a finite number");
  return static_cast<float>(v);
}

inline int integer(const Json& j, const std::string& path, int lo, int hi) {
  if (!j.is_number_integer()) fail(path, std::string("expected an integer, found ") + j.type_name());
  int64_t v = j.get<int64_t>();
  if (v < lo || v > hi) fail(path, "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  return static_cast<int>(v);
}

inline std::string text(const Json& j, const std::string& path) {
  if (!j.is_string()) fail(path, std::string("expected a string, found ") + j.type_name());
  return j.get<std::string>();
}

/// Reads `j` as a T the way template fields read it (colours, vectors, rectangles...); a failure
/// names `path` and the part of the value at fault.
template <class T>
T read(const Json& j, const std::string& path) {
  T v{};
  try {
    FieldCodec<T>::fromJson(v, j, NoRefs());
  } catch (const FieldError& e) {
    fail(e.path().empty() ? path : path + e.path(), e.message());
  }
  return v;
}

inline const Json* find(const Json& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace vantrel::asset_json
