// What the drawing stages share over a frame and from frame to frame: the view of the camera
// being drawn, the fallback texture and shaders, the text layout whose lists are kept, and the
// quad helpers every stage uses.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/core/math.h"
#include "engine/render/graphics.h"
#include "engine/render/render_world.h"
#include "engine/render/text_renderer.h"

namespace vantrel {

class Material;

/// What one camera sees: its view-projection and the axes particles and lines face.
struct View {
  Matrix4x4 viewProj;
  Vector3 right{1, 0, 0}, up{0, 1, 0}, position;
  bool orthographic = true;
  float orthoSize = 5, fov = 60;
  float aspect = 1;
  /// Height of the view in world units at `distance` in front of the camera.
  float heightAt(float distance) const;
};

/// `m` applied to the point `p` with w = 1, keeping the w of the result.
Vector4 transform4(const Matrix4x4& m, Vector3 p);

/// The unit square as points and its two triangles.
inline constexpr Vector2 kQuadPoints[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
inline constexpr uint32_t kQuadTriangles[] = {0, 1, 2, 0, 2, 3};

/// Appends the two triangles of the quad whose first corner is vertex `base`.
void quadIndices(std::vector<uint32_t>& idx, uint32_t base);
/// Draws four corners as one quad, from lists kept across frames.
void drawQuad(const gpu::DrawCall& call, const Vertex (&corners)[4]);

/// The renderer's lasting state for drawing, handed to every stage. Main thread only.
class RenderContext {
 public:
  /// A soft round spot for particles, flares and the like without a texture of their own (made
  /// on first use and kept).
  Texture* softSpot();
  /// The shader a material names when it exists, else `fallback` (the missing name is logged
  /// once per name).
  std::string_view shaderFor(const Material* m, const char* fallback);
  /// The layout texts are laid out into; kept, so that its glyph lists grow once.
  gpu::TextLayout& textLayout() { return textLayout_; }
  /// Worlds for frames being drawn.
  RenderWorldPool& worlds() { return worlds_; }

 private:
  Ref<Texture> softSpot_;
  std::set<std::string> missingShadersTold_;
  gpu::TextLayout textLayout_;
  RenderWorldPool worlds_;
};

}  // namespace vantrel
