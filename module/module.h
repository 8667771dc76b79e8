// The module as a host program starts it: its two scenes, its start, and a clean slate for a
// new run in the same process.
#pragma once

#include <functional>
#include <string>

namespace vantrel {
class Player;
}

namespace vantrel::module {

/// Registers `MainMenuScene` and `CardSlideScene` (compiled into the program) with the player.
/// Throws std::runtime_error naming the file and JSON path when a scene does not load.
void registerScenes(Player& player);
/// Starts the module: the player loads `MainMenuScene`, the first scene.
void start(Player& player);

/// Clears the class-level state of the module (published instances, static fields), as at the
/// start of a run.
void resetState();
/// Adds a step to resetState; classes with static state register one at start-up.
bool addResetStep(std::function<void()> step);

/// The scripted host's `toggle mute`: flips the preview's mute toggle, which then calls its
/// operation. Returns an empty text, or why it could not.
std::string flipMuteToggle();

}  // namespace vantrel::module
