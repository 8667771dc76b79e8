// Process-wide application settings a host provides.
#pragma once

#include <string>

namespace vantrel {

struct Application {
  /// Directory for files that outlive the run (recorded videos). Set by the host; defaults to
  /// $XDG_DATA_HOME/vantrel or ~/.local/share/vantrel.
  static const std::string& persistentDataPath();
  static void setPersistentDataPath(std::string path);
};

}  // namespace vantrel
