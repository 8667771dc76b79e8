// The preview window's key help: a panel over the whole screen listing the keys the window
// handles, shown and hidden with `?`. It is the desktop host's own, not the module's: a canvas
// drawn above every other, kept across scene loads, made the first time it is asked for.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/core/component.h"

namespace vantrel::app {

/// The keys of the preview window and what they do, in the order the help lists them.
const std::vector<std::pair<std::string, std::string>>& previewWindowKeys();

class KeyHelp {
 public:
  /// Shows the help when hidden, hides it when shown (in the player that is current).
  void toggle();
  bool shown() const { return root_ && root_->activeSelf(); }

 private:
  Ref<GameObject> root_;
};

}  // namespace vantrel::app
