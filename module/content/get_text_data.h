// Applies the texts the user edited in the host's text editor by respawning the theme with them.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/reflect.h"

namespace vantrel {

class getTextData : public RoutineBehaviour {
  VANTREL_OBJECT(getTextData, RoutineBehaviour)
 public:
  /// Host message: the text record JSON from the host's editor.
  void EditText(std::string json);
  /// Shows the published slideshow's transition group of the current orientation only.
  void SlideshowEnableDisable1();

  /// The respawn with the edited texts.
  Routine ReSpamCard(std::string json);
};

}  // namespace vantrel
