#include "engine/render/system_info.h"

#include <atomic>

#include "engine/render/gl_device.h"

namespace vantrel {
namespace {
std::atomic<int> gShaderLevel{0};
std::atomic<bool> gGyroscope{false};
}  // namespace

int SystemInfo::graphicsShaderLevel() {
  if (int v = gShaderLevel.load()) return v;
  gpu::Device* d = gpu::Device::get();
  return d ? d->shadingLanguageLevel : 0;
}

void SystemInfo::setGraphicsShaderLevel(int level) { gShaderLevel = level; }

bool SystemInfo::supportsImageEffects() { return gpu::Device::get() != nullptr; }

bool SystemInfo::supportsRenderTextures() { return gpu::Device::get() != nullptr; }

bool SystemInfo::SupportsRenderTextureFormat(RenderTextureFormat format) {
  gpu::Device* d = gpu::Device::get();
  if (!d) return false;
  return format != RenderTextureFormat::ARGBHalf || d->halfFloatTargets;
}

bool SystemInfo::supportsGyroscope() { return gGyroscope.load(); }

void SystemInfo::setSupportsGyroscope(bool present) { gGyroscope = present; }

}  // namespace vantrel
