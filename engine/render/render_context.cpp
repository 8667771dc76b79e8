/*
 * Shared helpers for the drawing stages: view measurements, point transforms, quad building, and
 * fallbacks for materials that lack a texture or a usable shader. The fallback texture and the set
 * of reported shader names live in the context, so the work of making or logging them is not
 * repeated each frame.
 */
#include "engine/render/render_context.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/material.h"
#include "engine/core/log.h"
#include "engine/core/scratch.h"
#include "engine/render/shader.h"

namespace vantrel {

// An orthographic size of 5 gives 10 at any distance; a 60 degree fov at distance 10 gives about
// 11.55. Points behind the camera count as distance 0.
float View::heightAt(float distance) const {
  return orthographic ? 2 * orthoSize : 2 * std::max(distance, 0.0f) * std::tan(fov * kDeg2Rad * 0.5f);
}

Vector4 transform4(const Matrix4x4& m, Vector3 p) {
  return {m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 2) * p.z + m.at(0, 3),
          m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 2) * p.z + m.at(1, 3),
          m.at(2, 0) * p.x + m.at(2, 1) * p.y + m.at(2, 2) * p.z + m.at(2, 3),
          m.at(3, 0) * p.x + m.at(3, 1) * p.y + m.at(3, 2) * p.z + m.at(3, 3)};
}

void quadIndices(std::vector<uint32_t>& idx, uint32_t base) {
  for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + k);
}

// Corners must run around the outline, since the triangles 0-1-2 and 0-2-3 share the diagonal from
// corner 0 to corner 2.
void drawQuad(const gpu::DrawCall& call, const Vertex (&corners)[4]) {
  Scratch<Vertex> v;
  Scratch<uint32_t> idx;
  v->assign(corners, corners + 4);
  idx->assign(kQuadTriangles, kQuadTriangles + 6);
  gpu::draw(call, *v, *idx);
}

Texture* RenderContext::softSpot() {
  if (!softSpot_.get()) {
    auto tex = makeObject<Texture>(64, 64);
    tex->name = "Default-Particle";
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // Texel centres map to -1..1, so the fade reaches zero at the inscribed circle and the
        // clamp keeps the corners at zero. Squaring softens the edge: halfway out, 0.5 becomes
        // 0.25.
        float dx = (x + 0.5f) / 32.0f - 1, dy = (y + 0.5f) / 32.0f - 1;
        float a = Mathf::Clamp01(1.0f - std::sqrt(dx * dx + dy * dy));
        tex->SetPixel(x, y, {1, 1, 1, a * a});
      }
    softSpot_ = tex;
  }
  return softSpot_.get();
}

std::string_view RenderContext::shaderFor(const Material* m, const char* fallback) {
  if (!m || m->shader.empty()) return fallback;
  if (shaderSourceExists(m->shader)) return m->shader;
  // insert reports true only for a name not seen before, which limits the log to one line per
  // name.
  if (missingShadersTold_.insert(m->shader).second)
    logLine("No shader is called '" + m->shader + "'; drawing with " + std::string(fallback));
  return fallback;
}

}  // namespace vantrel
