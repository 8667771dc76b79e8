// Textures, sprites over them, and render textures.
//
// A Texture keeps its pixels on the CPU (RGBA, 8 bits a channel, rows top to bottom) until the
// GPU layer uploads them; a texture that is not readable drops its CPU copy after the upload.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/field_codec.h"
#include "engine/core/math.h"
#include "engine/image/pixel_source.h"

namespace vantrel {

class Texture : public Object {
  VANTREL_OBJECT(Texture, Object)
 public:
  Texture() = default;
  Texture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0) {}

  int width = 0;
  int height = 0;
  /// RGBA8, row 0 at the top. Empty once a non-readable texture has been uploaded.
  std::vector<uint8_t> pixels;
  /// Keep the CPU copy after upload.
  bool readable = true;
  /// Upload with a mipmap chain.
  bool mipmaps = false;
  /// Pixels are linear values rather than sRGB-encoded colour.
  bool linear = false;
  /// Where the picture's subject is, 0..1 from its bottom left: what a cover crop keeps in view
  /// when the image showing it names no focal point. The centre unless the loader estimated one.
  Vector2 focus{0.5f, 0.5f};

  /// When set, `pixels` stay empty until the GPU layer needs them for an upload; the upload is
  /// released again once the texture is no longer drawn (see PixelSource).
  std::shared_ptr<PixelSource> source;

  /// Set by the GPU layer when it has uploaded the pixels; opaque to everything else.
  std::shared_ptr<void> gpu;
  /// Bumped whenever `pixels` change, so the GPU layer re-uploads.
  uint64_t revision = 0;

  Color GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Color c);
  /// Called by the GPU layer after an upload.
  void uploaded();
};

/// Pixel formats of render targets.
enum class RenderTextureFormat { ARGB32, RGB565, ARGBHalf, Depth };

template <>
struct EnumNames<RenderTextureFormat> {
  static constexpr bool defined = true;
  static std::vector<std::pair<std::string, RenderTextureFormat>> names() {
    return {{"ARGB32", RenderTextureFormat::ARGB32},
            {"RGB565", RenderTextureFormat::RGB565},
            {"ARGBHalf", RenderTextureFormat::ARGBHalf},
            {"Depth", RenderTextureFormat::Depth}};
  }
};

/// A texture that cameras render into.
class RenderTexture : public Texture {
  VANTREL_OBJECT(RenderTexture, Texture)
 public:
  RenderTexture() = default;
  RenderTexture(int w, int h, int depthBits, RenderTextureFormat f) : depth(depthBits), format(f) {
    width = w;
    height = h;
  }
  int depth = 24;
  RenderTextureFormat format = RenderTextureFormat::ARGB32;
  /// Created on first use by the GPU layer; Release frees the GPU side.
  bool created() const { return static_cast<bool>(gpu); }
  void Release() { gpu.reset(); }
};

/// A rectangle of a texture with a pivot, as UI images and renderers show it.
class Sprite : public Object {
  VANTREL_OBJECT(Sprite, Object)
 public:
  Ref<Texture> texture;
  /// In texture pixels.
  Rect rect;
  /// 0..1 inside the rectangle; (0.5, 0.5) is the centre.
  Vector2 pivot{0.5f, 0.5f};
  float pixelsPerUnit = 100.0f;

  static Ref<Sprite> Create(const Ref<Texture>& texture, Rect rect, Vector2 pivot, float pixelsPerUnit = 100.0f);
};

}  // namespace vantrel
