// Animation clips: float curves on properties of an animated object and its descendants, and
// events that call operations by name at set times.
//
// A curve addresses one float through the type registry: a child path from the animated object
// ("" for the object itself, "Frame/Photo" for a grandchild), a type name ("GameObject" for the
// object's own properties such as "active", or any registered component type) and a property
// name with an optional part ("color.a", "localPosition.x", "fillAmount", "enabled", "active").
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/assets/asset_readers.h"
#include "engine/core/component.h"

namespace vantrel {

/// How a curve moves from one key to the next. A key's interpolation governs the segment that
/// starts at it.
enum class KeyInterpolation {
  Constant,  // holds the key's value until the next key
  Linear,    // straight line between the two values
  Smooth,    // cubic Hermite with the keys' tangents; zero tangents give an ease-in-out
};

struct Keyframe {
  float time = 0;  // seconds from the start of the clip
  float value = 0;
  float inTangent = 0;   // slope (value per second) arriving at the key; Smooth only
  float outTangent = 0;  // slope leaving the key; Smooth only
  KeyInterpolation interpolation = KeyInterpolation::Linear;
};

/// A float curve bound to one animatable property.
struct AnimationCurve {
  std::string path;      // child path below the animated object; "" for the object itself
  std::string typeName;  // "GameObject" or a registered component type
  std::string property;  // field name with an optional part after a dot: "color.a"
  std::vector<Keyframe> keys;  // in time order

  /// Value at `seconds`: the first key's value before it, the last key's value after it, 0 with
  /// no keys. Allocation-free.
  float evaluate(float seconds) const;
  /// "color.a" gives ("color", "a"); "fillAmount" gives ("fillAmount", "").
  std::pair<std::string_view, std::string_view> fieldAndPart() const;
};

/// A call made when playback crosses `time`: operation `function` on every component of the
/// animated object that registered it. All three arguments are passed; the operation takes the
/// one its parameter asks for.
struct AnimationEvent {
  float time = 0;  // seconds from the start of the clip
  std::string function;
  int intParameter = 0;
  float floatParameter = 0;
  std::string stringParameter;
  /// Position in the clip file's "events" list (-1 when not read from a file), for messages.
  int fileIndex = -1;
};

/// A bad animation asset. `what()` is "PATH: message", PATH naming the member at fault
/// ("curves[1].keys[0].time"), empty for the document itself.
class AnimationJsonError : public AssetError {
 public:
  AnimationJsonError(std::string path, const std::string& message)
      : AssetError(path.empty() ? message : path + ": " + message), path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// An animation clip asset. Immutable in use: players only read it, so one clip serves any
/// number of players.
class AnimationClip : public Object {
  VANTREL_OBJECT(AnimationClip, Object)
 public:
  /// Seconds one pass lasts.
  float length = 0;
  /// Starts over after its end (a state may override this).
  bool loop = false;
  std::vector<AnimationCurve> curves;
  /// In time order; events with equal times keep their declared order.
  std::vector<AnimationEvent> events;

  bool isLooping() const { return loop; }
  /// Sorts events and keys by time; call after filling them in by hand.
  void normalize();

  /// Reads a clip from its JSON form (docs/animation.md). Throws AnimationJsonError naming the
  /// member at fault; `name` is used unless the JSON names the clip.
  static Ref<AnimationClip> fromJson(const Json& j, const std::string& name = {});
};

}  // namespace vantrel
