/*
 * Turns particles, lines, 2D lights and lens flares into coloured, textured geometry and submits
 * it, and passes the scene's lights to the GPU layer. Particles and lines are built on the CPU in
 * world space and turned towards the camera with the view's axes, each system or line going out in
 * one draw call. Lights and flares are single quads; the flare is placed directly in screen
 * coordinates.
 */
#include "engine/render/scene2d_pass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/assets/material.h"
#include "engine/core/component.h"
#include "engine/core/scratch.h"
#include "engine/render/graphics.h"
#include "engine/scene2d/lights.h"
#include "engine/scene2d/line_renderer.h"
#include "engine/scene2d/particle_system.h"

namespace vantrel {

void drawParticles(RenderContext& ctx, ParticleSystem& ps, const View& view) {
  auto r = ps.renderer();
  if (!r.get() || !drawable(r.get()) || ps.particles().empty()) return;
  Ref<Material> mat = r->material();
  gpu::DrawCall call;
  call.material = mat.get();
  call.shader = ctx.shaderFor(mat.get(), "Particles/Additive");
  call.mvp = view.viewProj;
  Texture* tex = mat.get() ? mat->GetTexture(ParticleSystemRenderer::kMainTexture).get() : nullptr;
  call.mainTexture = tex ? tex : ctx.softSpot();
  Matrix4x4 model = ps.transform().localToWorldMatrix();
  Scratch<Vertex> vertsScratch;
  Scratch<uint32_t> idxScratch;
  std::vector<Vertex>& v = *vertsScratch;
  std::vector<uint32_t>& idx = *idxScratch;
  // Grown geometrically: an exact reserve would reallocate whenever the count reaches a new high.
  const size_t count = ps.particles().size();
  if (v.capacity() < count * 4) v.reserve(std::max(count * 4, v.capacity() * 2));
  if (idx.capacity() < count * 6) idx.reserve(std::max(count * 6, idx.capacity() * 2));
  // The view's depth axis: right (1,0,0) and up (0,1,0) give (0,0,1). Its dot product with the
  // offset from the camera is the distance heightAt needs.
  Vector3 forward = Vector3::Cross(view.right, view.up);
  for (const Particle& p : ps.particles()) {
    Vector3 wp = model.MultiplyPoint(p.position);
    float viewH = view.heightAt(Vector3::Dot(wp - view.position, forward));
    float size = ps.currentSize(p).x;
    // The limits are fractions of the view height at the particle's depth. In a view 10 units
    // high, a minimum of 0.01 keeps particles at least 0.1 wide. The maximum is applied last, so
    // it wins over the minimum, and zero or less turns it off.
    size = std::max(size, r->minParticleSize * viewH);
    if (r->maxParticleSize > 0) size = std::min(size, r->maxParticleSize * viewH);
    float h = size * 0.5f;
    Color c = ps.currentColor(p);
    Vector3 rx = view.right * h, ry = view.up * h;
    // Taken before the four corners are pushed, so that the indices point at this particle's own
    // vertices.
    uint32_t base = static_cast<uint32_t>(v.size());
    v.push_back({wp - rx - ry, {0, 0}, c, {0, 0}});
    v.push_back({wp + rx - ry, {1, 0}, c, {1, 0}});
    v.push_back({wp + rx + ry, {1, 1}, c, {1, 1}});
    v.push_back({wp - rx + ry, {0, 1}, c, {0, 1}});
    quadIndices(idx, base);
  }
  gpu::draw(call, v, idx);
}

void drawLine(RenderContext& ctx, LineRenderer& lr, const View& view) {
  const auto& pts = lr.positions();
  if (pts.size() < 2) return;
  Matrix4x4 model = lr.useWorldSpace ? Matrix4x4::identity() : lr.transform().localToWorldMatrix();
  Scratch<Vector3> wScratch;
  Scratch<Vertex> vScratch;
  Scratch<uint32_t> idxScratch;
  std::vector<Vector3>& w = *wScratch;
  for (Vector3 p : pts) w.push_back(model.MultiplyPoint(p));
  // Repeating the first point closes the loop with an ordinary segment: 3 points become 4, drawn
  // as 3 segments.
  if (lr.loop) w.push_back(w.front());
  const size_t n = w.size();
  Vector3 forward = Vector3::Cross(view.right, view.up);
  std::vector<Vertex>& v = *vScratch;
  std::vector<uint32_t>& idx = *idxScratch;
  for (size_t i = 0; i < n; ++i) {
    Vector3 d = i + 1 < n ? w[i + 1] - w[i] : w[i] - w[i - 1];
    // Inner points use the sum of both neighbouring unit directions, so a long segment does not
    // outweigh a short one. A turn from (10,0) to (0,1) gives (1,1), tilting the joint by 45
    // degrees. End points keep their single segment's direction.
    if (i > 0 && i + 1 < n) d = (w[i + 1] - w[i]).normalized() + (w[i] - w[i - 1]).normalized();
    // Perpendicular to both the line and the view axis, which keeps the ribbon facing the camera.
    Vector3 side = Vector3::Cross(forward, d).normalized();
    // Progress counts points, not length: the middle of 5 points is 0.5 however they are spaced.
    // The early return for fewer than 2 points keeps the divisor above zero.
    float t = static_cast<float>(i) / static_cast<float>(n - 1);
    float half = Mathf::LerpUnclamped(lr.startWidth, lr.endWidth, t) * 0.5f;
    Color c = Color::Lerp(lr.startColor, lr.endColor, t);
    v.push_back({w[i] - side * half, {t, 0}, c, {t, 0}});
    v.push_back({w[i] + side * half, {t, 1}, c, {t, 1}});
    if (i + 1 < n) {
      uint32_t b = static_cast<uint32_t>(i * 2);
      // Each point adds two vertices, so segment 0 joins 0 and 1 to 2 and 3 with triangles 0-2-3
      // and 0-3-1.
      idx.insert(idx.end(), {b, b + 2, b + 3, b, b + 3, b + 1});
    }
  }
  gpu::DrawCall call;
  call.material = lr.material.get();
  call.shader = ctx.shaderFor(call.material, "Sprites/Default");
  call.mvp = view.viewProj;
  gpu::draw(call, v, idx);
}

void drawLight2D(Light2D& l, const View& view) {
  if (l.radius <= 0 || l.intensity <= 0) return;
  Vector3 p = l.transform().position();
  float r = l.radius;
  Color c{l.color.r * l.intensity, l.color.g * l.intensity, l.color.b * l.intensity, 1};
  // The quad lies in the world XY plane at the light's z and is not turned towards the camera.
  const Vertex v[4] = {{{p.x - r, p.y - r, p.z}, {0, 0}, c, {0, 0}},
                       {{p.x + r, p.y - r, p.z}, {1, 0}, c, {1, 0}},
                       {{p.x + r, p.y + r, p.z}, {1, 1}, c, {1, 1}},
                       {{p.x - r, p.y + r, p.z}, {0, 1}, c, {0, 1}}};
  gpu::DrawCall call;
  call.shader = "Vantrel/Light2D";
  call.mvp = view.viewProj;
  drawQuad(call, v);
}

void drawFlare(RenderContext& ctx, LensFlare& f, const View& view) {
  if (f.brightness <= 0) return;
  Vector4 clip = transform4(view.viewProj, f.transform().position());
  // Must precede the division: a point with w at or below zero is not in front of a perspective
  // camera, and dividing would mirror it or fail.
  if (clip.w <= 0) return;
  float x = clip.x / clip.w, y = clip.y / clip.w;
  // Tested on the centre alone, so the whole flare disappears once its centre leaves the screen.
  if (x < -1 || x > 1 || y < -1 || y > 1) return;
  // Dividing by the aspect keeps the flare square in pixels: brightness 1 at aspect 2 gives half
  // sizes 0.25 high and 0.125 wide.
  float h = 0.25f * f.brightness, w = h / std::max(view.aspect, 1e-4f);
  Color c{f.color.r * f.brightness, f.color.g * f.brightness, f.color.b * f.brightness, 1};
  const Vertex v[4] = {{{x - w, y - h, 0}, {0, 0}, c, {0, 0}},
                       {{x + w, y - h, 0}, {1, 0}, c, {1, 0}},
                       {{x + w, y + h, 0}, {1, 1}, c, {1, 1}},
                       {{x - w, y + h, 0}, {0, 1}, c, {0, 1}}};
  gpu::DrawCall call;
  // The corners are already in normalized device coordinates, so the view matrix is not set on
  // this call.
  call.shader = "Vantrel/LensFlare";
  call.mainTexture = f.flare.get() ? f.flare.get() : ctx.softSpot();
  drawQuad(call, v);
}

void setSceneLights(const RenderWorld& w) {
  std::vector<LightInput> list;
  Color ambient{0.2f, 0.2f, 0.2f, 1};
  for (Light* l : w.lights) {
    Color c = l->color * l->intensity;
    if (l->lightType == LightType::Directional) {
      // Directional lights lose their direction and simply brighten the ambient: a white one at
      // intensity 0.5 lifts 0.2 to 0.7, and several add up.
      ambient = ambient + Color{c.r, c.g, c.b, 0};
      continue;
    }
    list.push_back({l->transform().position(), l->range, c});
  }
  gpu::setLights(list, ambient);
}

}  // namespace vantrel
