/*
 * Draws the camera's picture through CurShader, with Amount passed as its strength. The material
 * is made at the first draw that needs it and destroyed on disable, so a later enable builds a
 * fresh one. Without image effect support or a usable shader, Start turns the component off.
 */
#include "module/effects/distortion_fx.h"

#include "engine/core/reflect.h"
#include "engine/render/graphics.h"
#include "engine/render/system_info.h"

namespace vantrel {

VANTREL_REGISTER(DistortionFX) {
  t.field("CurShader", &DistortionFX::CurShader);
  t.field("Amount", &DistortionFX::Amount);
}

const Ref<Material>& DistortionFX::material() {
  if (!curMaterial) curMaterial = makeHiddenMaterial(CurShader);
  return curMaterial;
}

void DistortionFX::Start() {
  if (!SystemInfo::supportsImageEffects()) {
    SetEnabled(false);
    return;
  }
  if (!CurShader || !CurShader->isSupported()) SetEnabled(false);
}

void DistortionFX::OnDisable() {
  if (curMaterial.get()) {
    DestroyImmediate(curMaterial);
    curMaterial.reset();
  }
}

void DistortionFX::OnRenderImage(const Ref<RenderTexture>& source, const Ref<RenderTexture>& destination) {
  // With no shader the picture is still copied, since the destination must be filled.
  if (!CurShader) {
    Graphics::Blit(source, destination);
    return;
  }
  material()->SetFloat("_Strength", Amount);
  Graphics::Blit(source, destination, material());
}

}  // namespace vantrel
