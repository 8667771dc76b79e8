// Process-wide application settings a host provides.
#pragma once

#include <string>

namespace vantrel {

struct Application {
  /// Directory for files that outlive the run (recorded videos). Set by the host; defaults to
  /// $XDG_DATA_HOME/vantrel or ~/.local/share/vantrel.
  static std::string persistentDataPath();  // a copy: the host may set it from another thread
  static void setPersistentDataPath(std::string path);
};

}  // namespace vantrel
