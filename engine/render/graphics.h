// Drawing: meshes through a shader pass into a render target, full-target blits with a material
// and pass, and the screen as a render target.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/core/math.h"
#include "engine/render/shader.h"

namespace vantrel {

struct Vertex {
  Vector3 position;
  Vector2 uv;
  Color color = Color::white();
  Vector2 uv2;
};

/// What one blit did, as the blit observer sees it (tests record effect chains with it).
struct BlitRecord {
  const Texture* source = nullptr;
  const RenderTexture* destination = nullptr;  // the screen's texture when drawing to the screen
  std::string shader;
  /// The material drawn with (empty for a plain copy).
  Ref<Material> material;
  int pass = -1;
  std::map<std::string, const Texture*> textures;
  std::map<std::string, Vector4> vectors;
  std::map<std::string, float> floats;
};

struct Graphics {
  /// Draws `source` over all of `destination` (the screen when empty) through `material`'s shader
  /// (a plain copy without one), after setting the material's "_MainTex" to `source`. Pass -1
  /// draws every pass of the shader in turn. A source that is also the destination is copied
  /// first. Nothing happens without a device.
  static void Blit(const Ref<Texture>& source, const Ref<RenderTexture>& destination,
                   const Ref<Material>& material = {}, int pass = -1);
  /// The screen as a render target of the current player's screen size (32-bit colour, 24-bit
  /// depth); empty without a player or device.
  static Ref<RenderTexture> screen();
  /// Called after every blit (empty: none).
  static void setBlitObserver(std::function<void(const BlitRecord&)> fn);
};

/// Lights handed to lit shaders during a camera's drawing.
struct LightInput {
  Vector3 position;
  float range = 10;
  Color color;  // colour times intensity
};

namespace gpu {

/// Uniform values of one draw call by name: a handful at most, kept inline so that a call
/// allocates nothing. Names must outlive the call (literals).
template <class T>
class UniformValues {
 public:
  static constexpr size_t kCapacity = 8;
  /// The value of `name`, added (zero) when absent. Throws when more than kCapacity are set.
  T& operator[](std::string_view name) {
    for (size_t i = 0; i < size_; ++i)
      if (names_[i] == name) return values_[i];
    if (size_ == kCapacity) throw std::length_error("too many uniform values in one draw call");
    names_[size_] = name;
    values_[size_] = T{};
    return values_[size_++];
  }
  /// The value of `name`, or null.
  const T* find(std::string_view name) const {
    for (size_t i = 0; i < size_; ++i)
      if (names_[i] == name) return &values_[i];
    return nullptr;
  }
  size_t size() const { return size_; }

 private:
  std::array<std::string_view, kCapacity> names_{};
  std::array<T, kCapacity> values_{};
  size_t size_ = 0;
};

/// Makes `target` (the screen when null) the drawing target, with the viewport `pixels` (empty:
/// all of it). False when the target cannot be made.
bool bindTarget(RenderTexture* target, Rect pixels = {});
/// Clears colour and/or depth of the bound target within its viewport.
void clear(bool color, Color c, bool depth);

struct DrawCall {
  /// The shader's name; the text must outlive the call (a material's field, a literal).
  std::string_view shader;
  int pass = 0;
  /// Lines of "#define X"; the text must outlive the call.
  std::string_view defines;
  /// Property values (may be null).
  const Material* material = nullptr;
  /// Replaces "_MainTex" when set; `mainTextureName` replaces it with a raw GL texture.
  Texture* mainTexture = nullptr;
  GLuint mainTextureName = 0;
  /// Extra values that take precedence over the material's.
  UniformValues<Vector4> vectors;
  UniformValues<float> floats;
  Matrix4x4 mvp;
  Matrix4x4 model;
  /// Blend override; the pass's own blending when not set.
  bool overrideBlend = false;
  BlendMode blend = BlendMode::Off;
};

/// Draws triangles (`indices` three at a time). Returns false when the shader is unusable.
bool draw(const DrawCall& call, const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices);
/// Draw calls issued to the device since start-up (tests and benchmarks count what a frame draws).
uint64_t drawCallsMade();
/// Sets the lights lit shaders see until the next call.
void setLights(const std::vector<LightInput>& lights, Color ambient);

}  // namespace gpu
}  // namespace vantrel
