// VideoBloom: a two-level glow over a camera's picture. The bright parts of the picture are
// blurred at a medium and a large radius with an iterated, widening blur, and blended back over
// the picture additively or with a screen blend.
#pragma once

#include <utility>

#include "engine/core/field_codec.h"
#include "engine/render/image_effect.h"

namespace vantrel {

enum class TweakMode { Basic = 0, Advanced = 1 };
enum class BlendingMode { Add = 0, Screen = 1 };

template <>
struct EnumNames<TweakMode> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, TweakMode> v[] = {{"Basic", TweakMode::Basic}, {"Advanced", TweakMode::Advanced}};
    return v;
  }
};

template <>
struct EnumNames<BlendingMode> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, BlendingMode> v[] = {{"Add", BlendingMode::Add}, {"Screen", BlendingMode::Screen}};
    return v;
  }
};

class VideoBloom : public ImageEffectBase {
  VANTREL_OBJECT(VideoBloom, ImageEffectBase)
 public:
  TweakMode tweakMode = TweakMode::Basic;
  float Threshold = 0.75f;
  float MasterAmount = 0.5f;
  float MediumAmount = 1;
  float LargeAmount = 0;
  Color Tint{1, 1, 1, 1};
  float KernelSize = 50;
  float MediumKernelScale = 1;
  float LargeKernelScale = 3;
  BlendingMode BlendMode = BlendingMode::Add;
  bool HighQuality = true;
  Ref<Shader> videoBloomShader;

  float masterAmount() const { return MasterAmount; }
  void setMasterAmount(float v) { MasterAmount = v; }

  bool CheckResources() override;
  void OnRenderImage(const Ref<RenderTexture>& source, const Ref<RenderTexture>& destination) override;

  /// Blur steps for a radius: the integer part is the number of whole steps, the fraction the
  /// share of one more. Computed in double precision, returned rounded to float.
  static float videoBlurGetMaxScaleFor(float radius);

 private:
  void BloomBlit(const Ref<RenderTexture>& source, const Ref<RenderTexture>& blur1, const Ref<RenderTexture>& blur2,
                 float radius1, float radius2);

  Ref<Material> videoBloomMaterial;
};

}  // namespace vantrel
