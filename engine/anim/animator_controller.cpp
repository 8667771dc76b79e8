/*
 * Looks up states and parameters by name and gathers the clips a controller plays, all by linear
 * scans that change nothing.
 */
#include "engine/anim/animator_controller.h"

#include <algorithm>

#include "engine/core/reflect.h"

namespace vantrel {

VANTREL_REGISTER(AnimatorController) {}

// With duplicate names the lowest index wins.
int AnimatorLayer::findState(std::string_view n) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == n) return static_cast<int>(i);
  return -1;
}

std::vector<Ref<AnimationClip>> AnimatorController::animationClips() const {
  std::vector<Ref<AnimationClip>> out;
  // States playing A, B, A give A, B; states without a clip add nothing.
  for (const auto& layer : layers)
    for (const auto& s : layer.states)
      if (s.clip.get() && std::find(out.begin(), out.end(), s.clip) == out.end()) out.push_back(s.clip);
  return out;
}

int AnimatorController::findParameter(std::string_view n) const {
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == n) return static_cast<int>(i);
  return -1;
}

}  // namespace vantrel
