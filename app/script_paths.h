// Paths into the running module, as the scripted host's `print` and `expect` read them:
//   dontDestroyScript.instance.qualitySelect
//   PreviewController.instance.Card_GetImages.length
//   PreviewController.instance.ReplayButton.activeSelf
//   Time.timeScale   Time.time   Scene.active
// A path starts at a registered class's static field (or one of the three built-ins) and goes on
// with `.field`, `[index]` and `.length`; objects also answer `.name`, `.activeSelf` and
// `.activeInHierarchy`, components `.gameObject` and `.enabled`, both `.transform`.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/core/registry.h"

namespace vantrel::app {

/// A path that names nothing (an unknown class, field or step).
class PathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The JSON value at `path`: numbers, texts, booleans, arrays, an object reference as its name,
/// null for a null or destroyed reference (and for anything read through one).
Json readPath(const std::string& path);

/// Compact JSON text, with floats written in their shortest single-precision form (0.1, not
/// 0.10000000149011612).
std::string formatValue(const Json& value);

/// Equality as `expect` sees it: numbers within a relative 1e-6, everything else exactly.
bool sameValue(const Json& a, const Json& b);

}  // namespace vantrel::app
