/*
 * Builds the glow in three stages: OnRenderImage extracts the bright parts into a working target,
 * BloomBlit blurs them into a medium and an optional large target, and a last pass blends both
 * over the source. The stages share one material, whose _Param0, _Param2 and _MainTex are
 * rewritten between passes, so each value has to be set right before the blit that reads it. When
 * the effect is off or cannot get its first targets, the source is copied through unchanged.
 */
#include "module/effects/video_bloom.h"

#include <cmath>
#include <vector>

#include "engine/core/reflect.h"
#include "engine/render/graphics.h"
#include "engine/render/render_texture_pool.h"

namespace vantrel {
namespace {

// Every working target of the bloom: half-float colour, no depth.
Ref<RenderTexture> temporary(int w, int h) {
  return RenderTexturePool::GetTemporary(w, h, 0, RenderTextureFormat::ARGBHalf);
}

// Gives back what it holds when the hook returns, however it returns.
struct Temporaries {
  std::vector<Ref<RenderTexture>> held;
  Ref<RenderTexture> take(int w, int h) {
    auto t = temporary(w, h);
    if (t.get()) held.push_back(t);
    return t;
  }
  void give(const Ref<RenderTexture>& t) {
    // The entry leaves the list before the release, so the destructor cannot release the same
    // target a second time. A target that is not held here is ignored.
    for (auto it = held.begin(); it != held.end(); ++it)
      if (it->get() == t.get()) {
        held.erase(it);
        RenderTexturePool::ReleaseTemporary(t);
        return;
      }
  }
  ~Temporaries() {
    for (auto& t : held) RenderTexturePool::ReleaseTemporary(t);
  }
};

// One blur step's sampling offsets: scale `c`, the sign alternating with the step's index.
Vector4 stepVector(int i, float c) {
  // The four numbers are two offsets at right angles and of equal length. Step 0 at scale 1 gives
  // (1.33, 0.33) and (0.33, -1.33); step 1 mirrors them horizontally, so successive steps do not
  // sample along the same directions.
  float sign = i % 2 == 0 ? 1.0f : -1.0f;
  return {sign * c * 1.3333334f, c * 0.33333334f, sign * c * 0.33333334f, -c * 1.3333334f};
}

}  // namespace

VANTREL_REGISTER(VideoBloom) {
  t.field("tweakMode", &VideoBloom::tweakMode);
  t.field("Threshold", &VideoBloom::Threshold);
  t.field("MasterAmount", &VideoBloom::MasterAmount);
  t.field("MediumAmount", &VideoBloom::MediumAmount);
  t.field("LargeAmount", &VideoBloom::LargeAmount);
  t.field("Tint", &VideoBloom::Tint);
  t.field("KernelSize", &VideoBloom::KernelSize);
  t.field("MediumKernelScale", &VideoBloom::MediumKernelScale);
  t.field("LargeKernelScale", &VideoBloom::LargeKernelScale);
  t.field("BlendMode", &VideoBloom::BlendMode);
  t.field("HighQuality", &VideoBloom::HighQuality);
  t.field("videoBloomShader", &VideoBloom::videoBloomShader);
  t.property<float>("masterAmount", &VideoBloom::masterAmount, &VideoBloom::setMasterAmount);
}

// The three pieces meet at their borders: about 1.468 at radius 10 and about 4.822 at radius
// 36.3287. Radius 50 gives sqrt(50) * 0.8 = 5.657, which means five whole steps and 0.657 of a
// sixth. A zero or negative radius gives 0.
float VideoBloom::videoBlurGetMaxScaleFor(float radius) {
  double s;
  if (radius < 10.0f)
    s = static_cast<double>(radius) * 0.1 * 1.468417;
  else if (static_cast<double>(radius) < 36.3287)
    s = static_cast<double>(radius) * 0.127368 + 0.194737;
  else
    s = static_cast<double>(std::sqrt(radius)) * 0.8;
  return s <= 0 ? 0.0f : static_cast<float>(s);
}

bool VideoBloom::CheckResources() {
  checkSupport(false, true);
  videoBloomMaterial = checkShaderAndCreateMaterial(videoBloomShader, videoBloomMaterial);
  if (!isSupported) reportAutoDisable();
  return isSupported;
}

void VideoBloom::OnRenderImage(const Ref<RenderTexture>& source, const Ref<RenderTexture>& destination) {
  // The amounts are tested first, so an effect that would add nothing neither checks its resources
  // nor creates its material.
  if ((MediumAmount == 0 && LargeAmount == 0) || MasterAmount == 0 || !CheckResources()) {
    Graphics::Blit(source, destination);
    return;
  }
  // Without high quality the glow is worked out at a quarter of each side: 1920x1080 becomes
  // 480x270, reached through a 960x540 copy. The radii below are scaled by the same factor, so the
  // glow covers a similar share of the picture.
  const float f = HighQuality ? 1.0f : 0.25f;
  const int w = static_cast<int>(f * static_cast<float>(source->width));
  const int h = static_cast<int>(f * static_cast<float>(source->height));
  if (w < 1 || h < 1) {
    // A picture too small to shrink has nothing to glow with.
    Graphics::Blit(source, destination);
    return;
  }
  Material& mat = *videoBloomMaterial;
  const Vector4 param0{MasterAmount * 0.5f * MediumAmount, MasterAmount * 0.5f * LargeAmount, 0, 0};
  const Vector4 param1{Tint.r, Tint.g, Tint.b, 1};

  Temporaries temps;
  Ref<RenderTexture> bright = temps.take(w, h);
  Ref<RenderTexture> medium = temps.take(w, h);
  if (!bright.get() || !medium.get()) {
    Graphics::Blit(source, destination);
    return;
  }
  if (HighQuality) {
    mat.SetFloat("_Param2", Threshold);
    Graphics::Blit(source, bright, videoBloomMaterial, 2);
  } else {
    Ref<RenderTexture> half = temps.take(w * 2, h * 2);
    if (!half.get()) {
      Graphics::Blit(source, destination);
      return;
    }
    Graphics::Blit(source, half);
    mat.SetFloat("_Param2", Threshold);
    Graphics::Blit(half, bright, videoBloomMaterial, 2);
    temps.give(half);
  }
  Ref<RenderTexture> large;
  // Left empty when its weight is 0, which also tells BloomBlit to skip the large blur.
  if (LargeAmount != 0) large = temps.take(w, h);

  const float r1 = f * (KernelSize * MediumKernelScale);
  float r2 = f * (KernelSize * LargeKernelScale);
  // The large blur carries on from the medium one's steps, so it cannot be the narrower of the
  // two.
  if (r2 < r1) r2 = r1;
  BloomBlit(bright, medium, large, r1, r2);

  // BloomBlit has overwritten _MainTex and _Param0 on this same material, so the blend's inputs
  // can only be set after it.
  mat.SetTexture("_MainTex", source);
  mat.SetTexture("_MediumBloom", medium);
  mat.SetTexture("_LargeBloom", large);
  mat.SetVector("_Param0", param0);
  mat.SetVector("_Param1", param1);
  Graphics::Blit(source, destination, videoBloomMaterial, BlendMode == BlendingMode::Screen ? 4 : 3);
}

void VideoBloom::BloomBlit(const Ref<RenderTexture>& source, const Ref<RenderTexture>& blur1,
                           const Ref<RenderTexture>& blur2, float radius1, float radius2) {
  const float a1 = videoBlurGetMaxScaleFor(radius1);
  const float a2 = videoBlurGetMaxScaleFor(radius2);
  const int k1 = static_cast<int>(a1);
  const int w = source->width, h = source->height;
  if (radius1 == 0) {
    Graphics::Blit(source, blur1);
    return;
  }
  Material& mat = *videoBloomMaterial;
  Temporaries temps;
  Ref<RenderTexture> t = temps.take(w, h);
  if (!t.get()) return;
  Graphics::Blit(source, t);
  float c = 1;
  auto steps = [&](int from, int to) {
    // Each step reads the previous result t, writes a new target and gives the old one back, so
    // the chain holds at most two targets. The scale c grows by the square root of 2 each time and
    // carries over between calls.
    for (int i = from; i < to; ++i) {
      mat.SetVector("_Param0", stepVector(i, c));
      Ref<RenderTexture> d = temps.take(w, h);
      if (!d.get()) return false;
      mat.SetTexture("_MainTex", t);
      Graphics::Blit(t, d, videoBloomMaterial, 0);
      temps.give(t);
      t = d;
      c *= 1.4142135f;
    }
    return true;
  };
  if (!steps(0, k1)) return;
  mat.SetVector("_Param0", stepVector(k1, c));
  mat.SetFloat("_Param2", a1 - static_cast<float>(k1));
  mat.SetTexture("_MainTex", t);
  Graphics::Blit(t, blur1, videoBloomMaterial, 1);
  if (blur2.get()) {
    const int k2 = static_cast<int>(a2);
    // Continues from the medium blur's last whole step instead of starting again. With the default
    // radii 50 and 150 the medium blur uses steps 0 to 4, the large one adds steps 5 to 8 and ends
    // with a fraction of 0.798. When both have the same number of whole steps, _Param0 still holds
    // the right offsets and only the fraction changes.
    if (k2 > k1) {
      if (!steps(k1, k2)) return;
      mat.SetVector("_Param0", stepVector(k2, c));
    }
    mat.SetFloat("_Param2", a2 - static_cast<float>(k2));
    mat.SetTexture("_MainTex", t);
    Graphics::Blit(t, blur2, videoBloomMaterial, 1);
  }
}

}  // namespace vantrel
