// Checks of an animation player against the objects it will run on: what the frame loop would
// only notice while playing (a curve whose child is not there, an event nobody receives), found
// before anything plays.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/animator.h"

namespace vantrel {

/// A problem of one clip on one animated object.
struct AnimationProblem {
  const AnimationClip* clip = nullptr;
  /// The member of the clip's file at fault: "curves[2].path", "events[0].function".
  std::string member;
  std::string message;
};

/// Checks every clip of `animator`'s controller against the animator's object as it stands: each
/// curve's child path, component and property must be there (as the player binds them), and each
/// event must have a component of the object that registered its operation (as the player
/// dispatches it). Wrong names come with the nearest right one. Empty without a controller.
std::vector<AnimationProblem> checkAnimatorTargets(const Animator& animator);

/// Whether `controller` has a state named `state` in some layer; when not, `why` says so with
/// the states it has and the nearest name.
bool controllerHasState(const AnimatorController& controller, std::string_view state, std::string* why);
/// The same for a boolean parameter.
bool controllerHasParameter(const AnimatorController& controller, std::string_view parameter, std::string* why);

}  // namespace vantrel
