/*
 * Answers capability questions from the current graphics device, with host settings kept in
 * atomics beside it. The device is looked up on each call, so answers change when it comes or
 * goes.
 */
#include "engine/render/system_info.h"

#include <atomic>

#include "engine/render/gl_device.h"

namespace vantrel {
namespace {
// What the host sets about the device; read from any thread.
struct Overrides {
  std::atomic<int> shaderLevel{0};  // 0: the device's own
  std::atomic<bool> gyroscope{false};
};

Overrides& overrides() {
  static Overrides o;
  return o;
}
}  // namespace

int SystemInfo::graphicsShaderLevel() {
  // A nonzero override wins even without a device: after setting 20, this returns 20.
  if (int v = overrides().shaderLevel.load()) return v;
  gpu::Device* d = gpu::Device::get();
  return d ? d->shadingLanguageLevel : 0;
}

void SystemInfo::setGraphicsShaderLevel(int level) { overrides().shaderLevel = level; }

bool SystemInfo::supportsImageEffects() { return gpu::Device::get() != nullptr; }

bool SystemInfo::supportsRenderTextures() { return gpu::Device::get() != nullptr; }

bool SystemInfo::SupportsRenderTextureFormat(RenderTextureFormat format) {
  gpu::Device* d = gpu::Device::get();
  if (!d) return false;
  // Only ARGBHalf depends on a device capability; other formats need just a device.
  return format != RenderTextureFormat::ARGBHalf || d->halfFloatTargets;
}

bool SystemInfo::supportsGyroscope() { return overrides().gyroscope.load(); }

void SystemInfo::setSupportsGyroscope(bool present) { overrides().gyroscope = present; }

}  // namespace vantrel
