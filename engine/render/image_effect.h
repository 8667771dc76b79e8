// Post-processing: components on a camera's object that turn the camera's picture (source) into
// what reaches the camera's target (destination), in the order the components sit on the object.
#pragma once

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/core/component.h"
#include "engine/render/shader.h"

namespace vantrel {

/// A post-processing step. The camera calls OnRenderImage once per frame while the component is
/// enabled; it must write `destination` (usually with Graphics::Blit). Both are render textures
/// of the camera's picture size; neither is empty.
class ImageEffect : public RoutineBehaviour {
  VANTREL_OBJECT(ImageEffect, RoutineBehaviour)
 public:
  virtual void OnRenderImage(const Ref<RenderTexture>& source, const Ref<RenderTexture>& destination) = 0;
};

/// The usual base of full-screen effects: device support checks, materials made from shaders,
/// and turning an effect off where it cannot run.
class ImageEffectBase : public ImageEffect {
  VANTREL_OBJECT(ImageEffectBase, ImageEffect)
 public:
  /// Whether the last checks passed.
  bool isSupported = true;
  bool supportHDRTextures = true;

  /// Checks the effect's needs and makes its materials; false when it cannot run (the override
  /// calls reportAutoDisable then). Run before the first frame and by effects before drawing.
  virtual bool CheckResources();

  void Start() override { CheckResources(); }
  void OnEnable() override { isSupported = true; }

 protected:
  /// Starts a check: image effects must work, and half-float targets when `needHalfFloat`.
  /// A depth texture is never available; `needDepth` fails the check.
  bool checkSupport(bool needDepth, bool needHalfFloat = false);
  /// `existing` when it already uses `shader`, otherwise a new hidden material for it; empty
  /// (and the effect marked unsupported) when the shader is missing or does not run here.
  Ref<Material> checkShaderAndCreateMaterial(const Ref<Shader>& shader, const Ref<Material>& existing);
  /// Turns the effect off with a log line.
  void reportAutoDisable();
};

}  // namespace vantrel
