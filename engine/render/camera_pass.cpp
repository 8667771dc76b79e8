/*
 * Draws one camera's view into a render target and answers questions about cameras before they are
 * drawn. renderCamera turns the camera's normalised rect into pixels, clears, and has
 * drawCameraContent put canvases, particles and lines into one sorted list, with lights and flares
 * after it. With image effects the picture goes through pooled temporary textures, each effect
 * reading the previous one's output, until it reaches the target. copiedTexture applies the same
 * canvas and effect tests to find a camera whose picture is only a copy of one texture.
 * cameraTarget, framesStandAlone and sortByDepth deal with where and in which order cameras draw.
 */
#include "engine/render/camera_pass.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scratch.h"
#include "engine/scene2d/camera.h"
#include "engine/render/graphics.h"
#include "engine/render/image_effect.h"
#include "engine/render/render_texture_pool.h"
#include "engine/render/scene2d_pass.h"
#include "engine/render/ui_pass.h"
#include "engine/scene2d/lights.h"
#include "engine/scene2d/line_renderer.h"
#include "engine/scene2d/particle_system.h"
#include "engine/ui/canvas.h"

namespace vantrel {
namespace {

// Looks along +z: w takes the view-space z, and depth runs from -1 at `n` to 1 at `f`. With n = 1
// and f = 3 the depth row is 2z - 3, so z = 1 gives -1/1 = -1 and z = 3 gives 3/3 = 1. Needs f !=
// n, which viewOf ensures.
Matrix4x4 perspective(float fovDeg, float aspect, float n, float f) {
  Matrix4x4 m;
  for (float& v : m.m) v = 0;
  float t = 1.0f / std::tan(fovDeg * kDeg2Rad * 0.5f);
  m.at(0, 0) = t / aspect;
  m.at(1, 1) = t;
  m.at(2, 2) = (f + n) / (f - n);
  m.at(2, 3) = -2.0f * f * n / (f - n);
  m.at(3, 2) = 1;
  return m;
}

View viewOf(const Camera& cam, float aspect) {
  View v;
  Transform& t = cam.transform();
  Quaternion rot = t.rotation();
  v.position = t.position();
  v.right = rot * Vector3{1, 0, 0};
  v.up = rot * Vector3{0, 1, 0};
  v.orthographic = cam.orthographic;
  v.orthoSize = cam.orthographicSize;
  v.fov = cam.fieldOfView;
  v.aspect = aspect;
  // Built with unit scale, so a scaled camera object does not scale the picture.
  Matrix4x4 view = Matrix4x4::TRS(v.position, rot, {1, 1, 1}).inverse();
  float n = cam.nearClipPlane, f = cam.farClipPlane;
  // Written as a negation so that a far plane that is NaN is replaced too; equal planes would
  // divide by zero in the projection.
  if (!(f > n)) f = n + 1;
  Matrix4x4 proj;
  if (cam.orthographic) {
    // The orthographic size is half the visible height: size 5 at aspect 0.5 shows 10 units high
    // and 5 wide.
    float h = cam.orthographicSize, w = h * aspect;
    // Looking along +z: depth grows away from the camera.
    proj = Matrix4x4::Ortho(-w, w, -h, h, -n, -f);
  } else {
    proj = perspective(cam.fieldOfView, aspect, n, f);
  }
  v.viewProj = proj * view;
  return v;
}

// Whether `cam` draws `cv`: a screen-space canvas of this camera's, or a world-space canvas of
// this camera's or of no camera, on a layer the camera sees.
bool drawsCanvas(const Camera& cam, const Canvas& cv) {
  if (!cam.seesLayer(layerOf(&cv))) return false;
  const bool mine = cv.worldCamera.get() == &cam;
  return (cv.renderMode == RenderMode::ScreenSpaceCamera && mine) ||
         (cv.renderMode == RenderMode::WorldSpace && (mine || !cv.worldCamera.get()));
}

// Draws what `cam` sees into the bound target.
void drawCameraContent(RenderContext& ctx, Camera& cam, const RenderWorld& w, float aspect) {
  // The draw closures below hold a reference to this view and canvas items a pointer to it, so it
  // must outlive the drawing loop.
  View view = viewOf(cam, aspect);
  struct Item {
    int order;
    int kind;  // 0 canvas, 1 renderer
    float distance;
    std::function<void()> draw;  // renderers; small captures, kept inside the function
    Canvas* canvas = nullptr;    // canvases, drawn through `canvasView`
    const View* canvasView = nullptr;
    size_t seq = 0;
  };
  Scratch<Item> itemsScratch;
  std::vector<Item>& items = *itemsScratch;
  // World-space canvases carry distance 0 and this camera's view; screen-space ones carry their
  // plane distance and a null view.
  for (Canvas* cv : w.rootCanvases)
    if (drawsCanvas(cam, *cv))
      items.push_back(cv->renderMode == RenderMode::WorldSpace ? Item{cv->sortingOrder, 0, 0, {}, cv, &view}
                                                             : Item{cv->sortingOrder, 0, cv->planeDistance, {}, cv, nullptr});
  for (ParticleSystem* ps : w.particles) {
    if (!cam.seesLayer(layerOf(ps))) continue;
    auto r = ps->renderer();
    items.push_back({r.get() ? r->sortingOrder : 0, 1, 0, [&ctx, ps, &view] { drawParticles(ctx, *ps, view); }});
  }
  for (LineRenderer* lr : w.lines)
    if (cam.seesLayer(layerOf(lr))) items.push_back({0, 1, 0, [&ctx, lr, &view] { drawLine(ctx, *lr, view); }});
  // Ties keep the order of collection (as a stable sort would, without its buffer).
  for (size_t i = 0; i < items.size(); ++i) items[i].seq = i;
  // Back to front: lower order first, then canvases before renderers, then the farther canvas. At
  // equal order, canvases at distances 100 and 10 are drawn in that sequence, and a particle
  // system comes after both.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.kind != b.kind) return a.kind < b.kind;
    // A distance that is not a number sorts as the farthest, so the order stays strict.
    const float da = std::isnan(a.distance) ? std::numeric_limits<float>::infinity() : a.distance;
    const float db = std::isnan(b.distance) ? std::numeric_limits<float>::infinity() : b.distance;
    if (da != db) return da > db;
    return a.seq < b.seq;
  });
  // What lies under the last element that covers the whole viewport opaquely cannot show: it is
  // not drawn. Drawing never reads the depth buffer, so nothing else depends on it. Images drawn
  // before a smaller opaque element leave out the pixels it paints over.
  size_t coverItem = 0;
  int coverElement = 0;
  Scratch<PaintedRect> paintedScratch;
  std::vector<PaintedRect>& painted = *paintedScratch;
  // Searches from the topmost item down and stops at the first cover found, gathering painted
  // rectangles on the way. Renderers are passed over: only canvases can cover. If nothing covers,
  // both cover values stay 0 and everything is drawn.
  for (size_t i = items.size(); i-- > 0;) {
    if (!items[i].canvas) continue;
    const int e = lastCoveringElement(ctx, *items[i].canvas, items[i].canvasView, static_cast<int>(i), &painted);
    if (e >= 0) {
      coverItem = i;
      coverElement = e;
      break;
    }
  }
  // If item 2 covers from its element 3, canvases at 0 and 1 get the largest int as their starting
  // element, renderers there are skipped, item 2 starts at 3 and later canvases at 0. The index
  // passed must be the one given to lastCoveringElement, since `painted` was filled with it.
  for (size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    if (it.canvas)
      drawCanvas(ctx, *it.canvas, it.canvasView,
                 i < coverItem ? std::numeric_limits<int>::max() : i == coverItem ? coverElement : 0,
                 static_cast<int>(i), painted);
    else if (i >= coverItem)
      it.draw();
  }
  // Lights, then flares, lie over all sorted items whatever their sorting order.
  for (Light2D* l : w.lights2D)
    if (cam.seesLayer(layerOf(l))) drawLight2D(*l, view);
  for (LensFlare* f : w.flares)
    if (cam.seesLayer(layerOf(f))) drawFlare(ctx, *f, view);
}

// Skybox clears to the background colour like SolidColor. Depth keeps the colours already in the
// target, and Nothing keeps the depth as well.
void clearFor(const Camera& cam) {
  switch (cam.clearFlags) {
    case CameraClearFlags::Skybox:
    case CameraClearFlags::SolidColor: gpu::clear(true, cam.backgroundColor, true); break;
    case CameraClearFlags::Depth: gpu::clear(false, {}, true); break;
    case CameraClearFlags::Nothing: break;
  }
}

// The camera's drawable image effects, in their order, into `out`.
void effectsOf(Camera& cam, std::vector<Ref<ImageEffect>>& out) {
  auto go = cam.gameObject();
  if (!go.get()) return;
  go->GetComponents(out);
  std::erase_if(out, [](const Ref<ImageEffect>& e) { return !drawable(e.get()); });
}

// Copies `src` into the `pixels` part of `dst`.
void copyInto(RenderTexture& src, RenderTexture* dst, Rect pixels) {
  if (!gpu::bindTarget(dst, pixels)) return;
  gpu::DrawCall call;
  call.shader = "Vantrel/Blit";
  call.mainTexture = &src;
  // The corners span -1 to 1, which fills the bound `pixels` area, so the viewport alone places
  // the copy.
  std::vector<Vertex> v = {{{-1, -1, 0}, {0, 0}, Color::white(), {}},
                           {{1, -1, 0}, {1, 0}, Color::white(), {}},
                           {{1, 1, 0}, {1, 1}, Color::white(), {}},
                           {{-1, 1, 0}, {0, 1}, Color::white(), {}}};
  gpu::draw(call, v, {0, 1, 2, 0, 2, 3});
}

}  // namespace

void renderCamera(RenderContext& ctx, Camera& cam, const RenderWorld& w, RenderTexture* target) {
  float tw = static_cast<float>(target->width), th = static_cast<float>(target->height);
  Rect vr = cam.rect;
  float x0 = Mathf::Clamp01(vr.x), y0 = Mathf::Clamp01(vr.y);
  float x1 = Mathf::Clamp01(vr.x + vr.width), y1 = Mathf::Clamp01(vr.y + vr.height);
  // Both edges are clamped before the size is taken, so a rect reaching outside is cut, not
  // shifted: x 0.5 with width 0.75 on a 720-pixel target gives x 360 and width 360.
  Rect pixels{std::round(x0 * tw), std::round(y0 * th), std::round((x1 - x0) * tw), std::round((y1 - y0) * th)};
  // Also keeps the aspect division below from dividing by zero.
  if (pixels.width < 1 || pixels.height < 1) return;
  float aspect = pixels.width / pixels.height;
  Scratch<Ref<ImageEffect>> effectList;
  std::vector<Ref<ImageEffect>>& effects = *effectList;
  effectsOf(cam, effects);
  if (effects.empty()) {
    if (!gpu::bindTarget(target, pixels)) return;
    clearFor(cam);
    drawCameraContent(ctx, cam, w, aspect);
    return;
  }
  const int pw = static_cast<int>(pixels.width), ph = static_cast<int>(pixels.height);
  const bool whole = pw == target->width && ph == target->height;
  Ref<RenderTexture> src = RenderTexturePool::GetTemporary(pw, ph, 24, RenderTextureFormat::ARGB32);
  if (!src.get()) return;
  if (!gpu::bindTarget(src.get())) return;
  // A camera that does not clear colour draws over what the target already holds, so that picture
  // is brought into the temporary first. The temporary is then bound again for the clear and the
  // content.
  if ((cam.clearFlags == CameraClearFlags::Depth || cam.clearFlags == CameraClearFlags::Nothing) && whole) {
    Ref<RenderTexture> t = refTo(target);
    Graphics::Blit(t, src);
    gpu::bindTarget(src.get());
  }
  clearFor(cam);
  drawCameraContent(ctx, cam, w, aspect);
  // Set only when the camera fills the target: the last effect can then write straight into it.
  // Otherwise the result stays in a temporary and copyInto places it.
  Ref<RenderTexture> finalTarget = whole ? refTo(target) : Ref<RenderTexture>();
  // With two effects on a whole target the picture goes src, temporary, target; on a part of it,
  // src, temporary, temporary, then the copy.
  for (size_t i = 0; i < effects.size(); ++i) {
    bool last = i + 1 == effects.size();
    Ref<RenderTexture> dst = last && finalTarget.get()
                                 ? finalTarget
                                 : RenderTexturePool::GetTemporary(pw, ph, 0, RenderTextureFormat::ARGB32);
    // Without a texture for the output the remaining effects are dropped, and `src`, the last
    // finished picture, is still copied to the target below.
    if (!dst.get()) break;
    // An effect that throws may have left `dst` half written; the blit overwrites it with the
    // effect's input, so the chain goes on as if that effect were absent.
    try {
      effects[i]->OnRenderImage(src, dst);
    } catch (...) {
      logLine("Image effect " + effects[i]->type().name + ": " + currentExceptionMessage());
      Graphics::Blit(src, dst);
    }
    // The input is released only after the effect has read it. The target itself can become `src`
    // only after the last effect, so it is never handed to the pool.
    RenderTexturePool::ReleaseTemporary(src);
    src = dst;
  }
  if (src.get() != target) {
    copyInto(*src, target, pixels);
    RenderTexturePool::ReleaseTemporary(src);
  }
}

// Null means the camera has to be rendered the normal way.
RenderTexture* copiedTexture(RenderContext& ctx, Camera& cam, const RenderWorld& w, int width, int height) {
  // The whole target, no image effect, and nothing but one canvas.
  const Rect vr = cam.rect;
  if (!(Mathf::Clamp01(vr.x) == 0 && Mathf::Clamp01(vr.y) == 0 && Mathf::Clamp01(vr.x + vr.width) == 1 &&
        Mathf::Clamp01(vr.y + vr.height) == 1))
    return nullptr;
  Scratch<Ref<ImageEffect>> effectList;
  effectsOf(cam, *effectList);
  if (!effectList->empty()) return nullptr;
  auto sees = [&cam](const auto& list) {
    return std::any_of(list.begin(), list.end(), [&cam](const auto* c) { return cam.seesLayer(layerOf(c)); });
  };
  if (sees(w.particles) || sees(w.lines) || sees(w.lights2D) || sees(w.flares)) return nullptr;
  // Under the copy lies the cleared target: a texel that is not opaque shows it, so it must be
  // black, as a premultiplied read of the texture gives.
  if ((cam.clearFlags == CameraClearFlags::SolidColor || cam.clearFlags == CameraClearFlags::Skybox) &&
      !(cam.backgroundColor.r == 0 && cam.backgroundColor.g == 0 && cam.backgroundColor.b == 0))
    return nullptr;
  View view = viewOf(cam, static_cast<float>(width) / static_cast<float>(height));
  Canvas* only = nullptr;
  const View* onlyView = nullptr;
  for (Canvas* cv : w.rootCanvases) {
    if (!drawsCanvas(cam, *cv)) continue;
    // A second visible canvas rules out a plain copy.
    if (only) return nullptr;
    only = cv;
    onlyView = cv->renderMode == RenderMode::WorldSpace ? &view : nullptr;
  }
  return only ? soleCopiedTexture(ctx, *only, onlyView, width, height) : nullptr;
}

// A destroyed target texture counts as none. `screen` may be null, which lets framesStandAlone
// recognise cameras without a texture of their own.
RenderTexture* cameraTarget(const Camera& cam, RenderTexture* screen) {
  return cam.targetTexture.get() && !cam.targetTexture->isDestroyed() ? cam.targetTexture.get() : screen;
}

// False when a render texture's first camera keeps the old colours, since its picture then builds
// on the previous frame. Only the first camera in list order counts for each texture: SolidColor
// followed by Depth passes, Depth followed by SolidColor does not.
bool framesStandAlone(const RenderWorld& w) {
  Scratch<const RenderTexture*> seenList;
  std::vector<const RenderTexture*>& seen = *seenList;
  for (Camera* c : w.cameras) {
    RenderTexture* t = cameraTarget(*c, nullptr);
    if (!t || std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
    seen.push_back(t);
    if (c->clearFlags == CameraClearFlags::Depth || c->clearFlags == CameraClearFlags::Nothing) return false;
  }
  return true;
}

// Stable, so cameras of equal depth keep their list order and overlap the same way every time.
void sortByDepth(std::vector<Camera*>& cams) {
  std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
}

}  // namespace vantrel
