// DistortionFX: renders a camera's picture through a distortion shader with one strength.
#pragma once

#include "engine/render/image_effect.h"

namespace vantrel {

class DistortionFX : public ImageEffect {
  VANTREL_OBJECT(DistortionFX, ImageEffect)
 public:
  Ref<Shader> CurShader;
  float Amount = 1;

  void Start() override;
  void OnDisable() override;
  void OnRenderImage(const Ref<RenderTexture>& source, const Ref<RenderTexture>& destination) override;

 private:
  /// The working material, made from CurShader when there is none.
  const Ref<Material>& material();

  Ref<Material> curMaterial;
};

}  // namespace vantrel
