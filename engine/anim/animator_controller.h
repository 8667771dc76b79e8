// Animator controllers: the state machines that animation players run. A controller has boolean
// parameters and layers; each layer is a state machine of named states, each playing one clip,
// with a default state and transitions guarded by parameter conditions and an optional exit time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/animation_clip.h"

namespace vantrel {

/// A named state of a layer: plays `clip` (which may be empty: the state then only holds) at
/// `speed` times the player's rate.
struct AnimatorState {
  std::string name;
  Ref<AnimationClip> clip;
  float speed = 1;  // not negative
  /// Overrides the clip's own looping when set.
  std::optional<bool> loop;

  bool loops() const { return loop.value_or(clip.get() && clip->isLooping()); }
  /// Seconds of one pass (0 without a clip).
  float lengthSeconds() const { return clip.get() ? clip->length : 0.0f; }
};

/// A test of one boolean parameter.
struct AnimatorCondition {
  int parameter = 0;  // index into the controller's parameters
  bool value = true;
};

/// A move from one state (or from any state) to another. It fires when every condition holds
/// and, with an exit time, when the source state's normalized time reaches it (1 is the end of a
/// pass). In a looping state an exit time below 1 is met each pass, at that fraction of it; an
/// exit time of 1 or more counts passes from the state's entry.
struct AnimatorTransition {
  static constexpr int kAnyState = -1;
  int from = kAnyState;  // index of the source state, or kAnyState
  int to = 0;            // index of the target state
  std::vector<AnimatorCondition> conditions;
  std::optional<float> exitTime;
};

/// One state machine. Transitions from any state are tested first, then those of the current
/// state, each group in declaration order; a transition from any state never re-enters the state
/// that is playing.
struct AnimatorLayer {
  std::string name;
  std::vector<AnimatorState> states;
  int defaultState = 0;  // index; meaningless when there are no states
  std::vector<AnimatorTransition> transitions;

  /// Index of the state named `n`, or -1.
  int findState(std::string_view n) const;
};

/// A boolean parameter and the value a player starts with.
struct AnimatorParameter {
  std::string name;
  bool defaultValue = false;
};

/// Gives the clip a controller names by its package path. Throws (AssetError) when there is none.
using ClipResolver = std::function<Ref<AnimationClip>(const std::string& path)>;

/// A controller asset. Immutable in use: players copy its parameters and keep their own state,
/// so one controller serves any number of players.
class AnimatorController : public Object {
  VANTREL_OBJECT(AnimatorController, Object)
 public:
  std::vector<AnimatorParameter> parameters;
  std::vector<AnimatorLayer> layers;

  /// Every clip the states play, each once, in order of first use (layers, then states).
  std::vector<Ref<AnimationClip>> animationClips() const;
  /// Index of the parameter named `n`, or -1.
  int findParameter(std::string_view n) const;

  /// Reads a controller from its JSON form (docs/animation.md). A state's clip is a package path
  /// looked up through `clips`, or an inline clip object. Throws AnimationJsonError naming the
  /// member at fault.
  static Ref<AnimatorController> fromJson(const Json& j, const ClipResolver& clips, const std::string& name = {});
};

}  // namespace vantrel
