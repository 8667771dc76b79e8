// The host's answer to the song picker, and the way back to the theme's own song: both make the
// new song current and respawn the theme so that theme and song start together.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/reflect.h"

namespace vantrel {

class SoundReturn : public RoutineBehaviour {
  VANTREL_OBJECT(SoundReturn, RoutineBehaviour)
 public:
  /// Host message: the song file the user picked.
  void GetSelectedMusicPath(std::string path);
  /// Host message: the picker closed without a choice.
  void GetNullSong(std::string ignored);
  /// Back to the song of the current theme field list.
  void ResetSound();

  /// The respawn with the new song.
  Routine ReSpmCard();
};

}  // namespace vantrel
