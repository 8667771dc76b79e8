/*
 * Decides whether an effect can run on this device and prepares its materials. Overrides of
 * CheckResources call checkSupport first, since it resets isSupported, then the material helper,
 * whose failures only clear that flag.
 */
#include "engine/render/image_effect.h"

#include "engine/core/log.h"
#include "engine/core/reflect.h"
#include "engine/render/system_info.h"

namespace vantrel {

VANTREL_REGISTER(ImageEffect) {}
VANTREL_REGISTER(ImageEffectBase) {}

// Start calls this, so an effect without its own override switches itself off.
bool ImageEffectBase::CheckResources() {
  logLine("CheckResources of " + type().name + " is not written; the effect is off");
  reportAutoDisable();
  return false;
}

bool ImageEffectBase::checkSupport(bool needDepth, bool needHalfFloat) {
  isSupported = true;
  supportHDRTextures = SystemInfo::SupportsRenderTextureFormat(RenderTextureFormat::ARGBHalf);
  if (!SystemInfo::supportsImageEffects() || !SystemInfo::supportsRenderTextures() || needDepth ||
      (needHalfFloat && !supportHDRTextures))
    isSupported = false;
  return isSupported;
}

Ref<Material> ImageEffectBase::checkShaderAndCreateMaterial(const Ref<Shader>& shader, const Ref<Material>& existing) {
  if (!shader.get()) {
    logLine("Missing shader in " + type().name);
    isSupported = false;
    return {};
  }
  if (!shader->isSupported()) {
    logLine("The shader " + shader->name + " on effect " + type().name + " is not supported on this platform");
    isSupported = false;
    return {};
  }
  // Reusing the material keeps property values already set on it; a different shader name calls
  // for a new one.
  if (existing.get() && existing->shader == shader->name) return existing;
  return makeHiddenMaterial(shader);
}

// Enabling the effect again sets isSupported back to true through OnEnable.
void ImageEffectBase::reportAutoDisable() {
  logLine("Image effect " + type().name + " turned off: this device cannot run it");
  SetEnabled(false);
}

}  // namespace vantrel
