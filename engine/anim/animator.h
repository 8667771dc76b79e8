// The animation player: a component that runs an animator controller on its object.
//
// Each frame, in the animation slot (after routines, before LateUpdate), every live, enabled
// player on an object active in the hierarchy advances each layer by the scaled frame time times
// `speed` times its state's speed; fires, in time order, every event of the state's clip whose
// time it crossed; takes at most one transition per layer; and writes the curves of each layer's
// state (later layers win where two write the same property). A time scale of 0 freezes it.
// Disabling the player or deactivating its object pauses it where it is; enabling it resumes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/animator_controller.h"
#include "engine/anim/curve_binding.h"
#include "engine/core/component.h"

namespace vantrel {

class Animator : public Behaviour {
  VANTREL_OBJECT(Animator, Behaviour)
 public:
  /// The controller this player runs. Assigning another one restarts the player on it (default
  /// states, default parameter values) at its next use.
  Ref<AnimatorController> runtimeAnimatorController;
  /// Rate multiplier for every layer; negative counts as 0.
  float speed = 1;

  /// Jumps `layer` (-1: the first layer that has such a state) to the state named `stateName`.
  /// Without `normalizedTime` a state that is already playing goes on where it is; otherwise the
  /// state starts at that normalized time (0 is its start). Takes effect in the next animation
  /// slot. An unknown state or layer is logged and changes nothing.
  void Play(std::string_view stateName, int layer = -1, std::optional<float> normalizedTime = std::nullopt);
  /// Sets a boolean parameter; an unknown name is logged and ignored.
  void SetBool(std::string_view name, bool value);
  /// A boolean parameter's value; false (with a log line) for an unknown name.
  bool GetBool(std::string_view name);

  int layerCount();
  /// Name of the state `layer` is in; empty without a controller or such a layer.
  std::string_view currentStateName(int layer);
  /// Seconds of clip time spent in the current state of `layer` (passes of a looping clip add up).
  double stateSeconds(int layer);
  /// The same in passes of the state's clip: 1 is the end of the first pass.
  double normalizedTime(int layer);

  /// Advances by `scaledSeconds` of frame time as the frame loop does (it passes the scaled frame
  /// time). Does nothing while the player is not active and enabled.
  void advanceSeconds(double scaledSeconds);
  /// Drops the curve bindings so that they are resolved again on the next write. Bindings notice
  /// on their own when a target dies or leaves its path; this is for other edits (a component
  /// added in front of the animated one).
  void Rebind();

  void Awake() override;

 private:
  struct LayerRun {
    int state = -1;
    double seconds = 0;     // clip seconds since the state was entered
    bool fresh = true;      // nothing played yet since entry: events at the entry time still fire
    bool dirty = true;      // the pose must be written even if time does not move
    uint32_t entries = 0;   // counts state entries, so that an event can tell a Play happened
  };

  /// Binds to `runtimeAnimatorController` if it changed; false when there is none.
  bool ensureBound();
  void enter(size_t layer, int state, double seconds);
  /// Fires the events crossed between `from` and `to` clip seconds; false when this player must
  /// stop for this frame (destroyed, disabled, deactivated, or its controller replaced).
  bool fireEvents(size_t layer, const AnimationClip& clip, bool loops, double from, double to, bool inclusive);
  /// Calls the event's operation on every component of this object that registered it.
  void dispatch(const AnimationEvent& e);
  void takeTransition(size_t layer, double prevSeconds, bool inclusive);
  void writePose(size_t layer);
  anim_detail::ClipBindings& bindingsFor(const AnimationClip& clip);
  /// Whether the player may go on after user code ran (an event, a curve's setter).
  bool stillRunning(uint32_t bindGeneration) const;
  /// "Animator on 'NAME'", for log lines.
  std::string who() const;

  const AnimatorController* bound_ = nullptr;
  Ref<AnimatorController> boundRef_;  // keeps the clips the bindings point into alive
  uint32_t bindGeneration_ = 0;
  std::vector<char> params_;
  std::vector<LayerRun> layers_;
  std::vector<anim_detail::ClipBindings> bindings_;
  std::vector<std::string> silentEvents_;  // events already reported as having no receiver
  bool rebindPending_ = false;
};

}  // namespace vantrel
