// What the theme behaviours ask of the animation players they drive: the states they play and
// the boolean parameters they set by name. Registered as checks of those behaviours, so that a
// package check finds a missing name before a playback would log it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/animation_check.h"
#include "engine/core/registry.h"

namespace vantrel {

/// Reports under `field` each of `states` and `parameters` that the controller of `player` lacks
/// (`player` empty: nothing to check). `use` says what the behaviour does with them.
inline void requirePlayerNames(const Ref<Animator>& player, std::string_view field,
                               const std::vector<std::string>& states, const std::vector<std::string>& parameters,
                               std::string_view use, const CheckReport& report) {
  if (!player.get()) return;
  const Ref<AnimatorController>& ctrl = player->runtimeAnimatorController;
  if (!ctrl.get()) {
    report(field, "the animation player on '" + (player->gameObject() ? player->gameObject()->name : std::string()) +
                      "' has no controller; " + std::string(use));
    return;
  }
  std::string why;
  for (const auto& s : states)
    if (!controllerHasState(*ctrl, s, &why))
      report(field, "controller \"" + ctrl->name + "\": " + why + "; " + std::string(use));
  for (const auto& p : parameters)
    if (!controllerHasParameter(*ctrl, p, &why))
      report(field, "controller \"" + ctrl->name + "\": " + why + "; " + std::string(use));
}

}  // namespace vantrel
