// Taps on controls. A tap that the player takes in (Player::injectTap, in screen pixels from the
// bottom left) reaches the topmost active button or toggle under it on a screen-space canvas and
// clicks it, before Update of that frame. Scripts still see the tap through Input as well.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace vantrel {

class Player;

/// The button or toggle that a tap at `screenPoint` reaches: of the root screen-space canvases
/// (overlay, or in front of a camera), the one drawn last that has an active, interactable
/// control whose rectangle holds the point, and in it the control drawn last. Null when none.
Ref<Behaviour> controlAt(Player& player, Vector2 screenPoint);

/// Clicks the control under `screenPoint`; true when one took the tap.
bool tapControlAt(Player& player, Vector2 screenPoint);

}  // namespace vantrel
