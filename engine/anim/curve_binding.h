// Binding of clip curves to the live properties they animate. Internal to engine/anim.
//
// A binding is resolved once and reused every frame; each use checks that its target is still
// alive and still sits at the curve's path below the animated object, and resolves again when
// not (an object moved, renamed, destroyed, or a component removed). Checking and writing do not
// allocate.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/anim/animation_clip.h"

namespace vantrel::anim_detail {

struct CurveBinding {
  const AnimationCurve* curve = nullptr;
  std::vector<std::string_view> segments;  // the curve's child path, split at '/'
  std::string_view part;                   // "a" of "color.a"; empty for a whole float or bool
  const FieldInfo* field = nullptr;        // on the curve's registered type
  std::weak_ptr<Object> target;            // the component, or the object for "GameObject"
  void* owner = nullptr;                   // storage of the field inside the target
  bool reported = false;                   // a failure to resolve was logged already

  explicit CurveBinding(const AnimationCurve& c);
  /// Writes the curve's value at `clipSeconds` to the target, resolving it first when needed.
  /// `root` is the animated object; `clip` (the curve's clip) is named in log lines.
  void apply(GameObject& root, float clipSeconds, const AnimationClip& clip);

 private:
  bool valid(const GameObject& root) const;
  bool resolve(GameObject& root, const AnimationClip& clip);
};

/// The bindings of one clip's curves on one animated object.
struct ClipBindings {
  const AnimationClip* clip = nullptr;
  std::vector<CurveBinding> curves;
};

}  // namespace vantrel::anim_detail
