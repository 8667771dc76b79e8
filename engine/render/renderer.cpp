#include "engine/render/renderer.h"

#include "engine/render/gl_frame_source.h"
#include "engine/media/camera_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <span>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/render/gl_device.h"
#include "engine/render/gpu_resources.h"
#include "engine/render/graphics.h"
#include "engine/render/image_effect.h"
#include "engine/render/png_io.h"
#include "engine/render/render_texture_pool.h"
#include "engine/render/text_renderer.h"
#include "engine/scene2d/lights.h"
#include "engine/scene2d/line_renderer.h"
#include "engine/scene2d/particle_system.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_effects.h"
#include "engine/core/scratch.h"

namespace vantrel {
namespace {

// ------------------------------------------------------------------ what the world holds

/// Sorts a short list keeping the order of equals, as std::stable_sort does, without its
/// temporary buffer.
template <class T, class Less>
void stableSortSmall(std::vector<T>& v, Less less) {
  for (size_t i = 1; i < v.size(); ++i)
    for (size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
}

/// An object borrowed for one use from a pool kept across frames (borrowing nests safely).
template <class T>
class Pooled {
 public:
  Pooled() {
    auto& p = pool();
    if (p.empty()) {
      v_ = std::make_unique<T>();
    } else {
      v_ = std::move(p.back());
      p.pop_back();
    }
  }
  ~Pooled() { pool().push_back(std::move(v_)); }
  Pooled(const Pooled&) = delete;
  Pooled& operator=(const Pooled&) = delete;
  T& operator*() { return *v_; }

 private:
  static std::vector<std::unique_ptr<T>>& pool() {
    static std::vector<std::unique_ptr<T>> p;
    return p;
  }
  std::unique_ptr<T> v_;
};

struct World {
  std::vector<Camera*> cameras;
  std::vector<Canvas*> rootCanvases;
  std::vector<ParticleSystem*> particles;
  std::vector<LineRenderer*> lines;
  std::vector<Light2D*> lights2D;
  std::vector<Light*> lights;
  std::vector<LensFlare*> flares;
};

bool drawable(const Component* c) { return c && !c->isDestroyed() && c->isActiveAndEnabled(); }

void collect(GameObject* go, World& w, bool underCanvas) {
  if (!go || go->isDestroyed() || !go->activeSelf()) return;
  bool canvasHere = false;
  for (const auto& c : go->components()) {
    Component* comp = c.get();
    if (!comp || comp->isDestroyed()) continue;
    if (auto* cam = dynamic_cast<Camera*>(comp)) {
      if (drawable(cam)) w.cameras.push_back(cam);
    } else if (auto* cv = dynamic_cast<Canvas*>(comp)) {
      if (!underCanvas && drawable(cv)) {
        w.rootCanvases.push_back(cv);
        canvasHere = true;
      }
    } else if (auto* ps = dynamic_cast<ParticleSystem*>(comp)) {
      w.particles.push_back(ps);
    } else if (auto* lr = dynamic_cast<LineRenderer*>(comp)) {
      if (drawable(lr)) w.lines.push_back(lr);
    } else if (auto* l2 = dynamic_cast<Light2D*>(comp)) {
      if (drawable(l2)) w.lights2D.push_back(l2);
    } else if (auto* l = dynamic_cast<Light*>(comp)) {
      if (drawable(l)) w.lights.push_back(l);
    } else if (auto* lf = dynamic_cast<LensFlare*>(comp)) {
      if (drawable(lf)) w.flares.push_back(lf);
    }
  }
  for (const auto& ch : go->children()) collect(ch.get(), w, underCanvas || canvasHere);
}

void collectWorld(Player& p, World& w) {
  w.cameras.clear();
  w.rootCanvases.clear();
  w.particles.clear();
  w.lines.clear();
  w.lights2D.clear();
  w.lights.clear();
  w.flares.clear();
  for (const auto& r : p.roots()) collect(r.get(), w, false);
  stableSortSmall(w.cameras, [](Camera* a, Camera* b) { return a->depth < b->depth; });
}

int layerOf(const Component* c) {
  auto go = c->gameObject();
  return go.get() ? go->layer : 0;
}

// ------------------------------------------------------------------ matrices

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

struct View {
  Matrix4x4 viewProj;
  Vector3 right{1, 0, 0}, up{0, 1, 0}, position;
  bool orthographic = true;
  float orthoSize = 5, fov = 60;
  float aspect = 1;
  // Height of the view in world units at `distance` in front of the camera.
  float heightAt(float distance) const {
    return orthographic ? 2 * orthoSize : 2 * std::max(distance, 0.0f) * std::tan(fov * kDeg2Rad * 0.5f);
  }
};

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
  Matrix4x4 view = Matrix4x4::TRS(v.position, rot, {1, 1, 1}).inverse();
  float n = cam.nearClipPlane, f = cam.farClipPlane;
  if (!(f > n)) f = n + 1;
  Matrix4x4 proj;
  if (cam.orthographic) {
    float h = cam.orthographicSize, w = h * aspect;
    // Looking along +z: depth grows away from the camera.
    proj = Matrix4x4::Ortho(-w, w, -h, h, -n, -f);
  } else {
    proj = perspective(cam.fieldOfView, aspect, n, f);
  }
  v.viewProj = proj * view;
  return v;
}

Vector4 transform4(const Matrix4x4& m, Vector3 p) {
  return {m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 2) * p.z + m.at(0, 3),
          m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 2) * p.z + m.at(1, 3),
          m.at(2, 0) * p.x + m.at(2, 1) * p.y + m.at(2, 2) * p.z + m.at(2, 3),
          m.at(3, 0) * p.x + m.at(3, 1) * p.y + m.at(3, 2) * p.z + m.at(3, 3)};
}

// ------------------------------------------------------------------ shared pieces

// A soft round spot for particles, flares and the like without a texture of their own.
Texture* softSpot() {
  static Ref<Texture> t = [] {
    auto tex = makeObject<Texture>(64, 64);
    tex->name = "Default-Particle";
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        float dx = (x + 0.5f) / 32.0f - 1, dy = (y + 0.5f) / 32.0f - 1;
        float a = Mathf::Clamp01(1.0f - std::sqrt(dx * dx + dy * dy));
        tex->SetPixel(x, y, {1, 1, 1, a * a});
      }
    return tex;
  }();
  return t.get();
}

// The shader a material names when it exists, else `fallback` (told once per name).
std::string_view shaderFor(const Material* m, const char* fallback) {
  if (!m || m->shader.empty()) return fallback;
  if (shaderSourceExists(m->shader)) return m->shader;
  static std::set<std::string> told;
  if (told.insert(m->shader).second)
    logLine("No shader is called '" + m->shader + "'; drawing with " + std::string(fallback));
  return fallback;
}

void quadIndices(std::vector<uint32_t>& idx, uint32_t base) {
  for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + k);
}

// ------------------------------------------------------------------ UI elements

struct CanvasPass {
  Matrix4x4 proj;    // canvas (or world) space to clip space
  bool screenSpace;  // proj maps canvas-local space; otherwise world space
  Matrix4x4 canvasWorldToLocal;
  float pixelsPerUnit = 1;
};

// A point on the unit square where a ray from `c` at `deg` degrees leaves it.
Vector2 squareExit(Vector2 c, float deg) {
  float dx = std::cos(deg * kDeg2Rad), dy = std::sin(deg * kDeg2Rad);
  float t = 1e9f;
  if (dx > 1e-6f) t = std::min(t, (1 - c.x) / dx);
  if (dx < -1e-6f) t = std::min(t, -c.x / dx);
  if (dy > 1e-6f) t = std::min(t, (1 - c.y) / dy);
  if (dy < -1e-6f) t = std::min(t, -c.y / dy);
  if (t > 1e8f) t = 0;
  return {Mathf::Clamp01(c.x + dx * t), Mathf::Clamp01(c.y + dy * t)};
}

// The filled part of an image as a polygon fan in unit coordinates (first point the centre),
// or a rectangle for the straight fills.
void fillShape(const Image& img, std::vector<Vector2>& pts, std::vector<uint32_t>& idx) {
  float amount = img.fillAmount();
  pts.clear();
  idx.clear();
  if (amount <= 0) return;
  auto rect = [&](float u0, float v0, float u1, float v1) {
    pts = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    idx = {0, 1, 2, 0, 2, 3};
  };
  int origin = img.fillOrigin;
  switch (img.fillMethod) {
    case FillMethod::Horizontal:
      origin == 1 ? rect(1 - amount, 0, 1, 1) : rect(0, 0, amount, 1);
      return;
    case FillMethod::Vertical:
      origin == 1 ? rect(0, 1 - amount, 1, 1) : rect(0, 0, 1, amount);
      return;
    default: break;
  }
  Vector2 centre;
  float start, sweep;
  if (img.fillMethod == FillMethod::Radial90) {
    static const Vector2 corners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    static const float cw[4] = {90, 0, -90, 180};
    origin = ((origin % 4) + 4) % 4;
    centre = corners[origin];
    start = img.fillClockwise ? cw[origin] : cw[origin] - 90;
    sweep = 90;
  } else if (img.fillMethod == FillMethod::Radial180) {
    static const Vector2 edges[4] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
    static const float cw[4] = {180, 90, 0, -90};
    origin = ((origin % 4) + 4) % 4;
    centre = edges[origin];
    start = img.fillClockwise ? cw[origin] : cw[origin] - 180;
    sweep = 180;
  } else {
    static const float cw[4] = {-90, 180, 90, 0};
    origin = ((origin % 4) + 4) % 4;
    centre = {0.5f, 0.5f};
    start = cw[origin];
    sweep = 360;
  }
  float dir = img.fillClockwise ? -1.0f : 1.0f;
  if (img.fillMethod != FillMethod::Radial360 && !img.fillClockwise) {
    // Counter-clockwise sweeps run from the other end of the same arc.
    dir = 1.0f;
  }
  float extent = sweep * amount;
  // Angles along the sweep where the outline turns: its ends and the square's corners.
  std::vector<float> stops = {0.0f};
  for (Vector2 k : {Vector2{0, 0}, Vector2{1, 0}, Vector2{1, 1}, Vector2{0, 1}}) {
    Vector2 d = k - centre;
    if (d.sqrMagnitude() < 1e-8f) continue;
    float a = std::atan2(d.y, d.x) * kRad2Deg;
    float s = std::fmod((a - start) * dir + 720.0f, 360.0f);
    if (s > 1e-4f && s < extent - 1e-4f) stops.push_back(s);
  }
  stops.push_back(extent);
  std::sort(stops.begin(), stops.end());
  pts.push_back(centre);
  for (float s : stops) pts.push_back(squareExit(centre, start + dir * s));
  for (uint32_t i = 1; i + 1 < pts.size(); ++i) idx.insert(idx.end(), {0, i, i + 1});
}

constexpr Vector2 kQuadPoints[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
constexpr uint32_t kQuadTriangles[] = {0, 1, 2, 0, 2, 3};

// The shader variants of UI elements: gradient, tone and alpha-only texture, in this order.
enum UiDefine : unsigned { kUiGradient = 1, kUiTone = 2, kUiAlpha8 = 4 };
std::string_view uiDefines(unsigned mask) {
  static const std::array<std::string, 8> table = [] {
    std::array<std::string, 8> t;
    for (unsigned m = 0; m < 8; ++m) {
      if (m & kUiGradient) t[m] += "#define UI_GRADIENT\n";
      if (m & kUiTone) t[m] += "#define UI_TONE\n";
      if (m & kUiAlpha8) t[m] += "#define UI_ALPHA8\n";
    }
    return t;
  }();
  return table[mask & 7];
}

struct UiDraw {
  const CanvasPass& pass;
  unsigned defineMask = 0;  // the variant the last callFor chose
  Scratch<Vertex> vertsScratch;
  Scratch<uint32_t> idxScratch;
  Scratch<Vector2> ptsScratch;
  Scratch<uint32_t> triScratch;
  std::vector<Vertex>& verts = *vertsScratch;
  std::vector<uint32_t>& idx = *idxScratch;

  Matrix4x4 mvpFor(const Transform& t) const {
    Matrix4x4 model = t.localToWorldMatrix();
    return pass.screenSpace ? pass.proj * pass.canvasWorldToLocal * model : pass.proj * model;
  }

  void effects(const Graphic& g, gpu::DrawCall& call) {
    defineMask = 0;
    auto go = g.gameObject();
    if (!go.get()) return;
    if (auto gr = go->GetComponent<UIGradient>(); gr.get() && gr->enabled()) {
      defineMask |= kUiGradient;
      float r = gr->rotation() * kDeg2Rad;
      call.vectors["u_gradColor1"] = {gr->color1.r, gr->color1.g, gr->color1.b, gr->color1.a};
      call.vectors["u_gradColor2"] = {gr->color2.r, gr->color2.g, gr->color2.b, gr->color2.a};
      call.vectors["u_gradDir"] = {-std::sin(r), -std::cos(r), gr->offset, 0};
      call.vectors["u_gradOffset2D"] = {gr->offset2D.x, gr->offset2D.y, 0, 0};
    }
    if (auto tone = go->GetComponent<UIToneEffect>(); tone.get() && tone->enabled() && tone->toneMode != ToneMode::None) {
      defineMask |= kUiTone;
      call.vectors["u_tone"] = {static_cast<float>(tone->toneMode), tone->toneLevel, 0, 0};
    }
  }

  // Unit-square shape `pts` mapped onto `r` (positions) and `uvr` (texture coordinates).
  void shape(std::span<const Vector2> pts, std::span<const uint32_t> tri, Rect r, Rect uvr, Color c) {
    uint32_t base = static_cast<uint32_t>(verts.size());
    for (Vector2 p : pts)
      verts.push_back({{r.x + p.x * r.width, r.y + p.y * r.height, 0},
                       {uvr.x + p.x * uvr.width, uvr.y + p.y * uvr.height},
                       c,
                       p});
    for (uint32_t i : tri) idx.push_back(base + i);
  }

  void flush(gpu::DrawCall& call) {
    gpu::draw(call, verts, idx);
    verts.clear();
    idx.clear();
  }

  gpu::DrawCall callFor(const Graphic& g) {
    gpu::DrawCall call;
    call.material = g.material.get();
    call.shader = shaderFor(call.material, "UI/Default");
    call.mvp = mvpFor(g.transform());
    call.model = g.transform().localToWorldMatrix();
    effects(g, call);
    call.defines = uiDefines(defineMask);
    return call;
  }

  void image(Image& img, const RectTransform& rt) {
    Rect r = rt.rect();
    Texture* tex = nullptr;
    Rect uvr{0, 0, 1, 1};
    if (img.sprite.get() && img.sprite->texture.get()) {
      Sprite& s = *img.sprite;
      tex = s.texture.get();
      if (tex->width > 0 && tex->height > 0 && s.rect.width > 0 && s.rect.height > 0)
        uvr = {s.rect.x / tex->width, s.rect.y / tex->height, s.rect.width / tex->width, s.rect.height / tex->height};
      if (img.preserveAspect && s.rect.height > 0 && r.height > 0) {
        float want = s.rect.width / s.rect.height, have = r.width / r.height;
        if (have > want) {
          float w = r.height * want;
          r.x += (r.width - w) * rt.pivot().x;
          r.width = w;
        } else if (want > 0) {
          float h = r.width / want;
          r.y += (r.height - h) * rt.pivot().y;
          r.height = h;
        }
      }
    }
    std::span<const Vector2> pts = kQuadPoints;
    std::span<const uint32_t> tri = kQuadTriangles;
    if (img.imageType == ImageType::Filled) {
      std::vector<Vector2>& fillPts = *ptsScratch;
      std::vector<uint32_t>& fillTri = *triScratch;
      fillPts.clear();
      fillTri.clear();
      fillShape(img, fillPts, fillTri);
      pts = fillPts;
      tri = fillTri;
    }
    if (pts.empty()) return;
    gpu::DrawCall call = callFor(img);
    call.mainTexture = tex;
    shape(pts, tri, r, uvr, img.color);
    flush(call);
  }

  void rawImage(RawImage& raw, const RectTransform& rt) {
    gpu::DrawCall call = callFor(raw);
    call.mainTexture = raw.texture.get();
    shape(kQuadPoints, kQuadTriangles, rt.rect(), raw.uvRect, raw.color);
    flush(call);
  }

  void text(TextBase& t, const RectTransform& rt) {
    if (t.text.empty()) return;
    Ref<Font> font = t.font.get() ? t.font : Font::Default();
    if (!font.get()) return;
    Rect r = rt.rect();
    float scale = pass.pixelsPerUnit > 0 ? pass.pixelsPerUnit : 1;
    gpu::TextStyle style;
    style.pixelSize = t.fontSize * scale;
    style.alignment = t.alignment;
    style.lineSpacing = t.lineSpacing;
    style.wordWrap = t.wordWrap;
    auto* styled = dynamic_cast<StyledText*>(&t);
    if (styled && styled->outlineWidth > 0)
      style.outlinePixels = Mathf::Clamp01(styled->outlineWidth) * style.pixelSize * 0.08f;
    static gpu::TextLayout layout;  // kept: its glyph lists grow once, not every frame
    if (!gpu::layoutText(*font, t.text, r.width * scale, r.height * scale, style, &layout)) return;
    gpu::DrawCall call = callFor(t);
    call.defines = uiDefines(defineMask | kUiAlpha8);
    call.mainTextureName = layout.atlas;
    auto emit = [&](const std::vector<gpu::GlyphQuad>& quads, Color c) {
      for (const auto& q : quads) {
        uint32_t base = static_cast<uint32_t>(verts.size());
        float x0 = r.x + q.position.x / scale, y0 = r.y + q.position.y / scale;
        float x1 = x0 + q.position.width / scale, y1 = y0 + q.position.height / scale;
        float u0 = q.uv.x, u1 = q.uv.x + q.uv.width, vTop = q.uv.y, vBottom = q.uv.y + q.uv.height;
        auto local = [&](float x, float y) {
          return Vector2{r.width > 0 ? (x - r.x) / r.width : 0, r.height > 0 ? (y - r.y) / r.height : 0};
        };
        verts.push_back({{x0, y0, 0}, {u0, vBottom}, c, local(x0, y0)});
        verts.push_back({{x1, y0, 0}, {u1, vBottom}, c, local(x1, y0)});
        verts.push_back({{x1, y1, 0}, {u1, vTop}, c, local(x1, y1)});
        verts.push_back({{x0, y1, 0}, {u0, vTop}, c, local(x0, y1)});
        quadIndices(idx, base);
      }
    };
    if (styled && !layout.outline.empty()) {
      Color oc = styled->outlineColor;
      oc.a *= t.color.a;
      emit(layout.outline, oc);
    }
    emit(layout.glyphs, t.color);
    flush(call);
    if (!layout.colorGlyphs.empty()) {
      // Colour glyphs (emoji) keep their own colours: only the text's opacity applies.
      gpu::DrawCall colour = callFor(t);
      colour.mainTextureName = layout.colorAtlas;
      emit(layout.colorGlyphs, Color{1, 1, 1, t.color.a});
      flush(colour);
    }
  }

  // An element of the default UI shader with a colour of no opacity draws nothing: its output
  // alpha is the colour's times the texture's, and alpha blending keeps the target then.
  static bool invisible(const Graphic& g) {
    return g.color.a <= 0 && shaderFor(g.material.get(), "UI/Default") == "UI/Default";
  }

  void element(Graphic& g) {
    auto rt = g.rectTransform();
    if (!rt.get() || invisible(g)) return;
    if (auto* img = dynamic_cast<Image*>(&g))
      image(*img, *rt);
    else if (auto* raw = dynamic_cast<RawImage*>(&g))
      rawImage(*raw, *rt);
    else if (auto* tx = dynamic_cast<TextBase*>(&g))
      text(*tx, *rt);
  }

  void tree(GameObject* go) {
    if (!go || go->isDestroyed() || !go->activeSelf()) return;
    for (const auto& c : go->components())
      if (auto* g = dynamic_cast<Graphic*>(c.get()); g && drawable(g)) {
        try {
          element(*g);
        } catch (...) {
          logLine("Drawing '" + go->name + "': " + currentExceptionMessage());
        }
      }
    for (const auto& ch : go->children()) tree(ch.get());
  }
};

void drawCanvas(Canvas& cv, const View* view) {
  auto go = cv.gameObject();
  if (!go.get()) return;
  CanvasPass pass;
  auto* rt = dynamic_cast<RectTransform*>(&go->transform());
  if (cv.renderMode == RenderMode::WorldSpace && view) {
    pass.screenSpace = false;
    pass.proj = view->viewProj;
    pass.pixelsPerUnit = std::max(1.0f, cv.scaleFactor);
  } else {
    if (!rt) return;
    Rect r = rt->rect();
    if (r.width <= 0 || r.height <= 0) return;
    pass.screenSpace = true;
    pass.proj = Matrix4x4::Ortho(r.x, r.xMax(), r.y, r.yMax(), -10000, 10000);
    pass.canvasWorldToLocal = go->transform().worldToLocalMatrix();
    pass.pixelsPerUnit = cv.scale();
  }
  UiDraw ui{pass};
  ui.tree(go.get());
}

// ------------------------------------------------------------------ world elements

void drawParticles(ParticleSystem& ps, const View& view) {
  auto r = ps.renderer();
  if (!r.get() || !drawable(r.get()) || ps.particles().empty()) return;
  Ref<Material> mat = r->material();
  gpu::DrawCall call;
  call.material = mat.get();
  call.shader = shaderFor(mat.get(), "Particles/Additive");
  call.mvp = view.viewProj;
  Texture* tex = mat.get() ? mat->GetTexture(ParticleSystemRenderer::kMainTexture).get() : nullptr;
  call.mainTexture = tex ? tex : softSpot();
  Matrix4x4 model = ps.transform().localToWorldMatrix();
  Scratch<Vertex> vertsScratch;
  Scratch<uint32_t> idxScratch;
  std::vector<Vertex>& v = *vertsScratch;
  std::vector<uint32_t>& idx = *idxScratch;
  // Grown geometrically: an exact reserve would reallocate whenever the count reaches a new high.
  const size_t count = ps.particles().size();
  if (v.capacity() < count * 4) v.reserve(std::max(count * 4, v.capacity() * 2));
  if (idx.capacity() < count * 6) idx.reserve(std::max(count * 6, idx.capacity() * 2));
  Vector3 forward = Vector3::Cross(view.right, view.up);
  for (const Particle& p : ps.particles()) {
    Vector3 wp = model.MultiplyPoint(p.position);
    float viewH = view.heightAt(Vector3::Dot(wp - view.position, forward));
    float size = ps.currentSize(p).x;
    size = std::max(size, r->minParticleSize * viewH);
    if (r->maxParticleSize > 0) size = std::min(size, r->maxParticleSize * viewH);
    float h = size * 0.5f;
    Color c = ps.currentColor(p);
    Vector3 rx = view.right * h, ry = view.up * h;
    uint32_t base = static_cast<uint32_t>(v.size());
    v.push_back({wp - rx - ry, {0, 0}, c, {0, 0}});
    v.push_back({wp + rx - ry, {1, 0}, c, {1, 0}});
    v.push_back({wp + rx + ry, {1, 1}, c, {1, 1}});
    v.push_back({wp - rx + ry, {0, 1}, c, {0, 1}});
    quadIndices(idx, base);
  }
  gpu::draw(call, v, idx);
}

void drawLine(LineRenderer& lr, const View& view) {
  const auto& pts = lr.positions();
  if (pts.size() < 2) return;
  Matrix4x4 model = lr.useWorldSpace ? Matrix4x4::identity() : lr.transform().localToWorldMatrix();
  Scratch<Vector3> wScratch;
  Scratch<Vertex> vScratch;
  Scratch<uint32_t> idxScratch;
  std::vector<Vector3>& w = *wScratch;
  for (Vector3 p : pts) w.push_back(model.MultiplyPoint(p));
  if (lr.loop) w.push_back(w.front());
  const size_t n = w.size();
  Vector3 forward = Vector3::Cross(view.right, view.up);
  std::vector<Vertex>& v = *vScratch;
  std::vector<uint32_t>& idx = *idxScratch;
  for (size_t i = 0; i < n; ++i) {
    Vector3 d = i + 1 < n ? w[i + 1] - w[i] : w[i] - w[i - 1];
    if (i > 0 && i + 1 < n) d = (w[i + 1] - w[i]).normalized() + (w[i] - w[i - 1]).normalized();
    Vector3 side = Vector3::Cross(forward, d).normalized();
    float t = static_cast<float>(i) / static_cast<float>(n - 1);
    float half = Mathf::LerpUnclamped(lr.startWidth, lr.endWidth, t) * 0.5f;
    Color c = Color::Lerp(lr.startColor, lr.endColor, t);
    v.push_back({w[i] - side * half, {t, 0}, c, {t, 0}});
    v.push_back({w[i] + side * half, {t, 1}, c, {t, 1}});
    if (i + 1 < n) {
      uint32_t b = static_cast<uint32_t>(i * 2);
      idx.insert(idx.end(), {b, b + 2, b + 3, b, b + 3, b + 1});
    }
  }
  gpu::DrawCall call;
  call.material = lr.material.get();
  call.shader = shaderFor(call.material, "Sprites/Default");
  call.mvp = view.viewProj;
  gpu::draw(call, v, idx);
}

// Draws four corners as one quad, from lists kept across frames.
void drawQuad(const gpu::DrawCall& call, const Vertex (&corners)[4]) {
  Scratch<Vertex> v;
  Scratch<uint32_t> idx;
  v->assign(corners, corners + 4);
  idx->assign(kQuadTriangles, kQuadTriangles + 6);
  gpu::draw(call, *v, *idx);
}

void drawLight2D(Light2D& l, const View& view) {
  if (l.radius <= 0 || l.intensity <= 0) return;
  Vector3 p = l.transform().position();
  float r = l.radius;
  Color c{l.color.r * l.intensity, l.color.g * l.intensity, l.color.b * l.intensity, 1};
  const Vertex v[4] = {{{p.x - r, p.y - r, p.z}, {0, 0}, c, {0, 0}},
                       {{p.x + r, p.y - r, p.z}, {1, 0}, c, {1, 0}},
                       {{p.x + r, p.y + r, p.z}, {1, 1}, c, {1, 1}},
                       {{p.x - r, p.y + r, p.z}, {0, 1}, c, {0, 1}}};
  gpu::DrawCall call;
  call.shader = "Vantrel/Light2D";
  call.mvp = view.viewProj;
  drawQuad(call, v);
}

void drawFlare(LensFlare& f, const View& view) {
  if (f.brightness <= 0) return;
  Vector4 clip = transform4(view.viewProj, f.transform().position());
  if (clip.w <= 0) return;
  float x = clip.x / clip.w, y = clip.y / clip.w;
  if (x < -1 || x > 1 || y < -1 || y > 1) return;
  float h = 0.25f * f.brightness, w = h / std::max(view.aspect, 1e-4f);
  Color c{f.color.r * f.brightness, f.color.g * f.brightness, f.color.b * f.brightness, 1};
  const Vertex v[4] = {{{x - w, y - h, 0}, {0, 0}, c, {0, 0}},
                       {{x + w, y - h, 0}, {1, 0}, c, {1, 0}},
                       {{x + w, y + h, 0}, {1, 1}, c, {1, 1}},
                       {{x - w, y + h, 0}, {0, 1}, c, {0, 1}}};
  gpu::DrawCall call;
  call.shader = "Vantrel/LensFlare";
  call.mainTexture = f.flare.get() ? f.flare.get() : softSpot();
  drawQuad(call, v);
}

void setSceneLights(const World& w) {
  std::vector<LightInput> list;
  Color ambient{0.2f, 0.2f, 0.2f, 1};
  for (Light* l : w.lights) {
    Color c = l->color * l->intensity;
    if (l->lightType == LightType::Directional) {
      ambient = ambient + Color{c.r, c.g, c.b, 0};
      continue;
    }
    list.push_back({l->transform().position(), l->range, c});
  }
  gpu::setLights(list, ambient);
}

// Draws what `cam` sees into the bound target.
void drawCameraContent(Camera& cam, const World& w, float aspect) {
  View view = viewOf(cam, aspect);
  struct Item {
    int order;
    int kind;  // 0 canvas, 1 renderer
    float distance;
    std::function<void()> draw;  // small captures: kept inside the function, no allocation
    size_t seq = 0;
  };
  Scratch<Item> itemsScratch;
  std::vector<Item>& items = *itemsScratch;
  for (Canvas* cv : w.rootCanvases) {
    if (!cam.seesLayer(layerOf(cv))) continue;
    bool mine = cv->worldCamera.get() == &cam;
    if (cv->renderMode == RenderMode::ScreenSpaceCamera && mine)
      items.push_back({cv->sortingOrder, 0, cv->planeDistance, [cv] { drawCanvas(*cv, nullptr); }});
    else if (cv->renderMode == RenderMode::WorldSpace && (mine || !cv->worldCamera.get()))
      items.push_back({cv->sortingOrder, 0, 0, [cv, &view] { drawCanvas(*cv, &view); }});
  }
  for (ParticleSystem* ps : w.particles) {
    if (!cam.seesLayer(layerOf(ps))) continue;
    auto r = ps->renderer();
    items.push_back({r.get() ? r->sortingOrder : 0, 1, 0, [ps, &view] { drawParticles(*ps, view); }});
  }
  for (LineRenderer* lr : w.lines)
    if (cam.seesLayer(layerOf(lr))) items.push_back({0, 1, 0, [lr, &view] { drawLine(*lr, view); }});
  // Ties keep the order of collection (as a stable sort would, without its buffer).
  for (size_t i = 0; i < items.size(); ++i) items[i].seq = i;
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.kind != b.kind) return a.kind < b.kind;
    // A distance that is not a number sorts as the farthest, so the order stays strict.
    const float da = std::isnan(a.distance) ? std::numeric_limits<float>::infinity() : a.distance;
    const float db = std::isnan(b.distance) ? std::numeric_limits<float>::infinity() : b.distance;
    if (da != db) return da > db;
    return a.seq < b.seq;
  });
  for (auto& it : items) it.draw();
  for (Light2D* l : w.lights2D)
    if (cam.seesLayer(layerOf(l))) drawLight2D(*l, view);
  for (LensFlare* f : w.flares)
    if (cam.seesLayer(layerOf(f))) drawFlare(*f, view);
}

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
  std::vector<Vertex> v = {{{-1, -1, 0}, {0, 0}, Color::white(), {}},
                           {{1, -1, 0}, {1, 0}, Color::white(), {}},
                           {{1, 1, 0}, {1, 1}, Color::white(), {}},
                           {{-1, 1, 0}, {0, 1}, Color::white(), {}}};
  gpu::draw(call, v, {0, 1, 2, 0, 2, 3});
}

void renderCamera(Camera& cam, const World& w, RenderTexture* target) {
  float tw = static_cast<float>(target->width), th = static_cast<float>(target->height);
  Rect vr = cam.rect;
  float x0 = Mathf::Clamp01(vr.x), y0 = Mathf::Clamp01(vr.y);
  float x1 = Mathf::Clamp01(vr.x + vr.width), y1 = Mathf::Clamp01(vr.y + vr.height);
  Rect pixels{std::round(x0 * tw), std::round(y0 * th), std::round((x1 - x0) * tw), std::round((y1 - y0) * th)};
  if (pixels.width < 1 || pixels.height < 1) return;
  float aspect = pixels.width / pixels.height;
  Scratch<Ref<ImageEffect>> effectList;
  std::vector<Ref<ImageEffect>>& effects = *effectList;
  effectsOf(cam, effects);
  if (effects.empty()) {
    if (!gpu::bindTarget(target, pixels)) return;
    clearFor(cam);
    drawCameraContent(cam, w, aspect);
    return;
  }
  const int pw = static_cast<int>(pixels.width), ph = static_cast<int>(pixels.height);
  const bool whole = pw == target->width && ph == target->height;
  Ref<RenderTexture> src = RenderTexturePool::GetTemporary(pw, ph, 24, RenderTextureFormat::ARGB32);
  if (!src.get()) return;
  if (!gpu::bindTarget(src.get())) return;
  if ((cam.clearFlags == CameraClearFlags::Depth || cam.clearFlags == CameraClearFlags::Nothing) && whole) {
    Ref<RenderTexture> t = refTo(target);
    Graphics::Blit(t, src);
    gpu::bindTarget(src.get());
  }
  clearFor(cam);
  drawCameraContent(cam, w, aspect);
  Ref<RenderTexture> finalTarget = whole ? refTo(target) : Ref<RenderTexture>();
  for (size_t i = 0; i < effects.size(); ++i) {
    bool last = i + 1 == effects.size();
    Ref<RenderTexture> dst = last && finalTarget.get() ? finalTarget
                                                       : RenderTexturePool::GetTemporary(pw, ph, 0, RenderTextureFormat::ARGB32);
    if (!dst.get()) break;
    try {
      effects[i]->OnRenderImage(src, dst);
    } catch (...) {
      logLine("Image effect " + effects[i]->type().name + ": " + currentExceptionMessage());
      Graphics::Blit(src, dst);
    }
    RenderTexturePool::ReleaseTemporary(src);
    src = dst;
  }
  if (src.get() != target) {
    copyInto(*src, target, pixels);
    RenderTexturePool::ReleaseTemporary(src);
  }
}

// ------------------------------------------------------------------ frames

int64_t gLastFrame = -1;
bool gPresent = false;
bool gOnlyWatched = false;

// Whether a frame's pictures are made afresh: the first camera drawing into each render texture
// clears its colour (the screen is cleared before any camera). Then leaving a frame out changes
// nothing that a later frame shows.
bool framesStandAlone(Player& p) {
  Pooled<World> pooledWorld;
  World& w = *pooledWorld;
  collectWorld(p, w);
  Scratch<const RenderTexture*> seenList;
  std::vector<const RenderTexture*>& seen = *seenList;
  for (Camera* c : w.cameras) {
    RenderTexture* t = c->targetTexture.get() && !c->targetTexture->isDestroyed() ? c->targetTexture.get() : nullptr;
    if (!t || std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
    seen.push_back(t);
    if (c->clearFlags == CameraClearFlags::Depth || c->clearFlags == CameraClearFlags::Nothing) return false;
  }
  return true;
}

// `screenSeen` false: nobody looks at the screen (headless, drawn for a recording), so the overlay
// canvases, which draw only onto it, are left out.
bool renderWorld(Player& p, const std::vector<Camera*>* only, RenderTexture* overrideTarget, std::string* error,
                 bool screenSeen = true) {
  gpu::Device* dev = gpu::Device::get();
  if (!dev) {
    if (error) *error = "no graphics device: " + gpu::Device::failure();
    return false;
  }
  dev->collectGarbage();
  Pooled<World> pooledWorld;  // the world's lists, kept from frame to frame
  World& w = *pooledWorld;
  collectWorld(p, w);
  setSceneLights(w);
  Ref<RenderTexture> screen = Graphics::screen();
  if (!screen.get() || !gpu::ensureCreated(*screen)) {
    if (error) *error = "the screen target cannot be made";
    return false;
  }
  Scratch<Camera*> camsScratch;
  std::vector<Camera*>& cams = *camsScratch;
  cams.assign(only ? only->begin() : w.cameras.begin(), only ? only->end() : w.cameras.end());
  if (overrideTarget) {
    if (!gpu::bindTarget(overrideTarget)) {
      if (error) *error = "the target cannot be made";
      return false;
    }
    gpu::clear(true, Color::black(), true);
    for (Camera* c : cams) renderCamera(*c, w, overrideTarget);
  } else {
    gpu::bindTarget(screen.get());
    gpu::clear(true, Color::black(), true);
    for (Camera* c : cams) {
      RenderTexture* target = c->targetTexture.get() && !c->targetTexture->isDestroyed() ? c->targetTexture.get()
                                                                                       : screen.get();
      renderCamera(*c, w, target);
    }
    Scratch<Canvas*> overlaysScratch;
    std::vector<Canvas*>& overlays = *overlaysScratch;
    for (Canvas* cv : w.rootCanvases)
      if (cv->renderMode == RenderMode::ScreenSpaceOverlay ||
          (cv->renderMode == RenderMode::ScreenSpaceCamera && !cv->worldCamera.get()))
        overlays.push_back(cv);
    stableSortSmall(overlays, [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    if (screenSeen && !overlays.empty() && gpu::bindTarget(screen.get()))
      for (Canvas* cv : overlays) drawCanvas(*cv, nullptr);
    gLastFrame = p.frameCount();
    if (gPresent && dev->hasWindow()) dev->present(gpu::textureOf(*screen), screen->width, screen->height);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  RenderTexturePool::endFrame();
  dev->checkErrors("drawing the frame");
  return true;
}

Player* gAttached = nullptr;
std::weak_ptr<void> gToken;

}  // namespace

void Renderer::attach(Player& player) {
  installGlFrameSource();
  if (gAttached == &player && !gToken.expired()) return;
  std::shared_ptr<void> token = std::make_shared<int>(0);
  gAttached = &player;
  gToken = token;
  player.addPhaseHook(FramePhase::Render, [token, &player] {
    if (!gpu::Device::get()) return;
    const bool unseen = gOnlyWatched && !(gPresent && gpu::Device::get()->hasWindow());
    if (unseen) {
      if (media::CameraInput::active() == 0) return;
      // A recording under a fixed step leaves out the frames that no output slot shows.
      if (!media::CameraInput::frameWanted() && framesStandAlone(player)) return;
    }
    try {
      renderWorld(player, nullptr, nullptr, nullptr, !unseen);
    } catch (...) {
      logLine("Drawing the frame: " + currentExceptionMessage());
    }
  });
}

bool Renderer::renderFrame(std::string* error) {
  Player* p = Player::currentOrNull();
  if (!p) {
    if (error) *error = "no player";
    return false;
  }
  return renderWorld(*p, nullptr, nullptr, error);
}

bool Renderer::renderCamerasInto(const std::vector<Ref<Camera>>& cameras, const Ref<RenderTexture>& target,
                                 std::string* error) {
  Player* p = Player::currentOrNull();
  if (!p || !target.get()) {
    if (error) *error = !p ? "no player" : "no target";
    return false;
  }
  std::vector<Camera*> cams;
  for (auto& c : cameras)
    if (c.alive()) cams.push_back(c.get());
  std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return renderWorld(*p, &cams, target.get(), error);
}

int64_t Renderer::lastFrameDrawn() { return gLastFrame; }

void Renderer::setPresentToWindow(bool on) { gPresent = on; }

void Renderer::setDrawOnlyWhenWatched(bool on) { gOnlyWatched = on; }

bool saveScreenPng(const std::string& path, std::string* error) {
  Player* p = Player::currentOrNull();
  if (!p) {
    if (error) *error = "no player";
    return false;
  }
  Renderer::attach(*p);
  if (!Renderer::renderFrame(error)) return false;
  Ref<RenderTexture> screen = Graphics::screen();
  if (!screen.get()) {
    if (error) *error = "no screen";
    return false;
  }
  return writeRenderTexturePng(*screen, path, error);
}

}  // namespace vantrel
