/*
 * Keeps one process-wide set of device facts behind a mutex and derives a recording bitrate from
 * the set the caller passes in.
 */
#include "engine/record/device_capabilities.h"

#include <mutex>

namespace vantrel::media {

namespace {
std::mutex gMutex;
DeviceCapabilities gCurrent;
}  // namespace

DeviceCapabilities DeviceCapabilities::current() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCurrent;
}

void DeviceCapabilities::setCurrent(const DeviceCapabilities& caps) {
  std::lock_guard<std::mutex> lock(gMutex);
  gCurrent = caps;
}

int recordingBitrate(int quality, int fallback, const DeviceCapabilities& device) {
  // Either fact is enough: a gyroscope with shader level 0 gives 2,502,895 at 720, while level 30
  // without one gives 6,000,000.
  const bool modest = device.hasGyroscope || device.graphicsShaderLevel >= 31;
  switch (quality) {
    case 720: return modest ? 2502895 : 6000000;
    case 480: return modest ? 1689457 : 4000000;
    case 360: return modest ? 844727 : 2000000;
    default: return fallback;
  }
}

}  // namespace vantrel::media
