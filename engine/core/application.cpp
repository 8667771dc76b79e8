/*
 * Keeps one process-wide data directory behind a mutex, worked out from the environment on first
 * use and replaceable afterwards.
 */
#include "engine/core/application.h"

#include <cstdlib>
#include <mutex>

namespace vantrel {
namespace {
std::mutex mutex;
std::string& path() {
  static std::string p = [] {
    // A variable that is set but empty counts as unset, so the next choice applies.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/vantrel";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/vantrel";
    return std::string("vantrel-data");
  }();
  return p;
}
}  // namespace

std::string Application::persistentDataPath() {
  std::lock_guard<std::mutex> lock(mutex);
  return path();
}

void Application::setPersistentDataPath(std::string p) {
  std::lock_guard<std::mutex> lock(mutex);
  path() = std::move(p);
}

}  // namespace vantrel
