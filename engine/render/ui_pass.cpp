#include "engine/render/ui_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "engine/assets/font.h"
#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/scratch.h"
#include "engine/render/gpu_resources.h"
#include "engine/render/graphics.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/image_fit.h"
#include "engine/ui/image_geometry.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_effects.h"

namespace vantrel {
namespace {

struct CanvasPass {
  Matrix4x4 proj;    // canvas (or world) space to clip space
  bool screenSpace;  // proj maps canvas-local space; otherwise world space
  Matrix4x4 canvasWorldToLocal;
  float pixelsPerUnit = 1;
  Vector2 viewportPixels{1, 1};  // the bound viewport's size, for telling what covers it
  Vector2 viewportOrigin{0, 0};  // its lower left corner in the target's pixels
};

// The bound viewport into `pass`; false when it has no pixels.
bool readViewport(CanvasPass& pass) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (viewport[2] < 1 || viewport[3] < 1) return false;
  pass.viewportOrigin = {static_cast<float>(viewport[0]), static_cast<float>(viewport[1])};
  pass.viewportPixels = {static_cast<float>(viewport[2]), static_cast<float>(viewport[3])};
  return true;
}

// Pixel bounds [x0, x1) x [y0, y1) in window coordinates.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  long area() const { return x1 > x0 && y1 > y0 ? static_cast<long>(x1 - x0) * (y1 - y0) : 0; }
};

PixelBox intersect(PixelBox a, PixelBox b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The smallest upright box around points on the target, in pixels (not rounded).
struct Extent {
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool empty = true;
  void add(Vector2 p) {
    if (empty) minX = maxX = p.x, minY = maxY = p.y, empty = false;
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  // Whether it lies where an int holds its pixels (false also for a number that is not one).
  bool withinReach() const {
    const float reach = 1e6f;
    return !empty && minX > -reach && maxX < reach && minY > -reach && maxY < reach;
  }
};

// Leaving pixels out of a smaller overlap saves less than the extra draw calls cost.
constexpr long kLeastPaintedOver = 64 * 64;

bool gLeaveOutPaintedOver = true;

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
  RenderContext& ctx;
  const CanvasPass& pass;
  // Elements are numbered in hierarchy order as the walk meets them. Those numbered below
  // `firstShown` lie under an opaque element that covers the whole viewport and are not drawn.
  int firstShown = 0;
  // Probing draws nothing: it finds the last element that covers the viewport opaquely.
  bool probing = false;
  int lastCover = -1;
  // Looking for a copy: counts the elements that would draw and keeps the one render texture
  // that the only one of them copies untouched over the viewport (see soleCopiedTexture).
  bool findingCopy = false;
  int drawing = 0;
  RenderTexture* copied = nullptr;
  int copyWidth = 0, copyHeight = 0;
  int ordinal = 0;
  // The canvas's place among its camera's, and the rectangles later elements paint opaquely:
  // collected while probing, left out of the elements drawn before them.
  int item = 0;
  std::vector<PaintedRect>* painted = nullptr;
  std::span<const PaintedRect> paintedOver;
  int current = 0;          // the number of the element being drawn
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
    if (auto tone = go->GetComponent<UIToneEffect>();
        tone.get() && tone->enabled() && tone->toneMode != ToneMode::None) {
      defineMask |= kUiTone;
      call.vectors["u_tone"] = {static_cast<float>(tone->toneMode), tone->toneLevel, 0, 0};
    }
  }

  // Unit-square shape `pts` mapped onto `r` (positions) and `uvr` (texture coordinates).
  void shape(std::span<const Vector2> pts, std::span<const uint32_t> tri, Rect r, Rect uvr, Color c) {
    uint32_t base = static_cast<uint32_t>(verts.size());
    for (Vector2 p : pts)
      verts.push_back(
          {{r.x + p.x * r.width, r.y + p.y * r.height, 0}, {uvr.x + p.x * uvr.width, uvr.y + p.y * uvr.height}, c, p});
    for (uint32_t i : tri) idx.push_back(base + i);
  }

  void flush(gpu::DrawCall& call) {
    gpu::draw(call, verts, idx);
    verts.clear();
    idx.clear();
  }

  // The largest part of what the drawing in `verts` touches that an element drawn after it in the
  // same target paints opaquely; false when none is worth leaving out.
  bool paintedOverPart(const gpu::DrawCall& call, PixelBox* out) const {
    if (!gLeaveOutPaintedOver || paintedOver.empty()) return false;
    Extent e;
    for (const Vertex& v : verts) {
      const Vector4 c = transform4(call.mvp, v.position);
      if (!(c.w > 1e-6f)) return false;
      e.add(toPixels({c.x / c.w, c.y / c.w}));
    }
    if (!e.withinReach()) return false;
    const PixelBox touched{static_cast<int>(std::floor(e.minX)) - 1, static_cast<int>(std::floor(e.minY)) - 1,
                           static_cast<int>(std::ceil(e.maxX)) + 1, static_cast<int>(std::ceil(e.maxY)) + 1};
    long best = 0;
    for (const PaintedRect& r : paintedOver) {
      if (r.item < item || (r.item == item && r.element <= current)) continue;
      const PixelBox over = intersect(touched, {r.x0, r.y0, r.x1, r.y1});
      if (over.area() > best) best = over.area(), *out = over;
    }
    return best >= kLeastPaintedOver;
  }

  // Flushes an image's drawing, leaving out the pixels a later element paints over opaquely:
  // the same triangles are drawn through up to four scissors around that part, so every other
  // pixel is drawn once, exactly as without them.
  void flushImage(gpu::DrawCall& call) {
    PixelBox hole;
    if (!paintedOverPart(call, &hole)) return flush(call);
    const PixelBox view = viewportBox();
    const PixelBox around[] = {{view.x0, view.y0, view.x1, hole.y0},
                               {view.x0, hole.y1, view.x1, view.y1},
                               {view.x0, hole.y0, hole.x0, hole.y1},
                               {hole.x1, hole.y0, view.x1, hole.y1}};
    glEnable(GL_SCISSOR_TEST);
    for (const PixelBox& b : around)
      if (b.area() > 0) {
        glScissor(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
        gpu::draw(call, verts, idx);
      }
    glScissor(view.x0, view.y0, view.x1 - view.x0, view.y1 - view.y0);
    glDisable(GL_SCISSOR_TEST);
    verts.clear();
    idx.clear();
  }

  gpu::DrawCall callFor(const Graphic& g) {
    gpu::DrawCall call;
    call.material = g.material.get();
    call.shader = ctx.shaderFor(call.material, "UI/Default");
    call.mvp = mvpFor(g.transform());
    call.model = g.transform().localToWorldMatrix();
    effects(g, call);
    call.defines = uiDefines(defineMask);
    return call;
  }

  // What `img` shows this frame: its sprite; in real time, while that sprite's pixels are still
  // being made, the sprite it showed before (they are asked for, and show once made). A fixed
  // step waits for them, so what is drawn does not depend on the machine's speed.
  static const Sprite* shownSprite(Image& img) {
    const Sprite* want = img.sprite.get();
    Texture* t = want ? want->texture.get() : nullptr;
    const Player* p = Player::currentOrNull();
    if (t && t->source && !t->gpu && p && !p->clock().fixedStep() && img.drawnSprite.get() &&
        img.drawnSprite.get() != want && !t->source->ready()) {
      t->source->prefetch();
      Texture* before = img.drawnSprite->texture.get();
      if (before && (before->gpu || !before->source)) return img.drawnSprite.get();
    }
    img.drawnSprite = img.sprite;
    return want;
  }

  // The tint `g`'s material gives the default UI shader (_Color; white when it sets none).
  static Color materialColor(const Graphic& g) {
    if (const Material* m = g.material.get()) {
      if (auto it = m->vectors.find("_Color"); it != m->vectors.end())
        return {it->second.x, it->second.y, it->second.z, it->second.w};
      if (auto c = m->colors.find("_Color"); c != m->colors.end()) return c->second;
    }
    return {1, 1, 1, 1};
  }

  // Whether `g`, drawn with the default UI shader, comes out at full opacity in every pixel it
  // touches: then alpha blending gives exactly the drawn colour and can be left off. Needs the
  // texture uploaded (a texture not yet on the GPU counts as not opaque).
  bool opaque(const Graphic& g, Texture* tex) {
    if (g.color.a < 1) return false;
    if (ctx.shaderFor(g.material.get(), "UI/Default") != "UI/Default") return false;
    if (materialColor(g).a < 1) return false;
    if (auto go = g.gameObject(); go.get())
      if (auto gr = go->GetComponent<UIGradient>(); gr.get() && gr->enabled() && (gr->color1.a < 1 || gr->color2.a < 1))
        return false;
    return !tex || gpu::textureOpaque(*tex);
  }

  // The bound viewport's pixels.
  PixelBox viewportBox() const {
    const int x = static_cast<int>(pass.viewportOrigin.x), y = static_cast<int>(pass.viewportOrigin.y);
    return {x, y, x + static_cast<int>(pass.viewportPixels.x), y + static_cast<int>(pass.viewportPixels.y)};
  }

  // Normalised device coordinates to the target's pixels.
  Vector2 toPixels(Vector2 ndc) const {
    return {pass.viewportOrigin.x + (ndc.x + 1) * 0.5f * pass.viewportPixels.x,
            pass.viewportOrigin.y + (ndc.y + 1) * 0.5f * pass.viewportPixels.y};
  }

  // The corners of the rectangle `r` of `t`'s space in normalised device coordinates; false when
  // one lies behind the camera.
  bool corners(const Transform& t, Rect r, Vector2 (&q)[4]) const {
    const Matrix4x4 mvp = mvpFor(t);
    for (int i = 0; i < 4; ++i) {
      const Vector2 p = kQuadPoints[i];
      const Vector4 c = transform4(mvp, {r.x + p.x * r.width, r.y + p.y * r.height, 0});
      if (!(c.w > 1e-6f)) return false;
      q[i] = {c.x / c.w, c.y / c.w};
    }
    return true;
  }

  // The pixels whose centres the rectangle `r` of `t`'s space covers, with a quarter pixel to
  // spare, when it lies upright on the target; false when it is turned, or covers no pixel.
  bool paintedPixels(const Transform& t, Rect r, PixelBox* out) const {
    Vector2 q[4];
    if (!corners(t, r, q)) return false;
    for (Vector2& v : q) v = toPixels(v);
    const float tol = 1e-3f;
    auto same = [&](float a, float b) { return std::abs(a - b) <= tol; };
    const bool upright = (same(q[0].y, q[1].y) && same(q[1].x, q[2].x) && same(q[2].y, q[3].y) && same(q[3].x, q[0].x)) ||
                         (same(q[0].x, q[1].x) && same(q[1].y, q[2].y) && same(q[2].x, q[3].x) && same(q[3].y, q[0].y));
    if (!upright) return false;
    Extent e;
    for (const Vector2& v : q) e.add(v);
    if (!e.withinReach()) return false;
    // Pixel i counts when its centre i + 0.5 lies a quarter pixel (and the tolerance) inside.
    const float m = 0.25f + tol;
    PixelBox b{static_cast<int>(std::ceil(e.minX + m - 0.5f)), static_cast<int>(std::ceil(e.minY + m - 0.5f)),
               static_cast<int>(std::floor(e.maxX - m - 0.5f)) + 1, static_cast<int>(std::floor(e.maxY - m - 0.5f)) + 1};
    b = intersect(b, viewportBox());
    if (b.area() == 0) return false;
    *out = b;
    return true;
  }

  // Whether the rectangle `r` of `t`'s space covers the centre of every pixel of the viewport.
  bool coversViewport(const Transform& t, Rect r) const {
    Vector2 q[4];
    if (!corners(t, r, q)) return false;
    // The quad is convex; it covers every pixel centre when each corner of the rectangle through
    // the outermost centres, taken a quarter pixel larger, is on the inner side of every edge.
    // (The outermost centres lie half a pixel inside the viewport: a quad that ends exactly on
    // the viewport's edge covers them.)
    const float area = (q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[1].y - q[0].y) * (q[2].x - q[0].x);
    if (!(std::abs(area) > 1e-6f)) return false;
    const float side = area > 0 ? 1.0f : -1.0f;
    const float ex = 1.0f - 0.5f / pass.viewportPixels.x, ey = 1.0f - 0.5f / pass.viewportPixels.y;
    for (int i = 0; i < 4; ++i) {
      const Vector2 a = q[i], b = q[(i + 1) % 4];
      for (float x : {-ex, ex})
        for (float y : {-ey, ey})
          if (side * ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) < 0) return false;
    }
    return true;
  }

  // Probing: notes `g` when it hides everything drawn before it in the viewport.
  void probe(Graphic& g, const RectTransform& rt) {
    Rect r;
    Texture* tex = nullptr;
    if (auto* img = dynamic_cast<Image*>(&g)) {
      if (img->imageType == ImageType::Filled) return;
      const Sprite* sprite = img->sprite.get();
      // In real time a sprite still being made may be drawn as the one before: no cover then.
      if (sprite != img->drawnSprite.get() && !(Player::currentOrNull() && Player::current().clock().fixedStep()))
        return;
      tex = sprite ? sprite->texture.get() : nullptr;
      r = fitImage(*img, rt, sprite).rect;
    } else if (auto* raw = dynamic_cast<RawImage*>(&g)) {
      tex = raw->texture.get();
      r = rt.rect();
    } else {
      return;
    }
    // A texture not on the GPU yet is uploaded by the drawing; it can cover from the next frame.
    if (g.color.a < 1 || !opaque(g, tex)) return;
    if (coversViewport(g.transform(), r)) lastCover = ordinal - 1;
    PixelBox b;
    if (painted && paintedPixels(g.transform(), r, &b)) painted->push_back({item, ordinal - 1, b.x0, b.y0, b.x1, b.y1});
  }

  // Looking for a copy: notes whether `g` would draw, and whether it is a plain copy of a render
  // texture of the viewport's size onto the whole viewport.
  void findCopy(Graphic& g, const RectTransform& rt) {
    if (auto* t = dynamic_cast<TextBase*>(&g); t && t->text.empty()) return;  // draws nothing
    if (++drawing > 1) {
      copied = nullptr;
      return;
    }
    auto* raw = dynamic_cast<RawImage*>(&g);
    auto* tex = raw ? dynamic_cast<RenderTexture*>(raw->texture.get()) : nullptr;
    if (!tex || tex->width != copyWidth || tex->height != copyHeight) return;
    const Color white{1, 1, 1, 1};
    const Rect whole{0, 0, 1, 1};
    if (!(raw->color == white) || !(raw->uvRect == whole)) return;
    if (ctx.shaderFor(g.material.get(), "UI/Default") != "UI/Default") return;
    if (!(materialColor(g) == white)) return;
    if (auto go = g.gameObject(); go.get()) {
      if (auto gr = go->GetComponent<UIGradient>(); gr.get() && gr->enabled()) return;
      if (auto tone = go->GetComponent<UIToneEffect>(); tone.get() && tone->enabled() && tone->toneMode != ToneMode::None)
        return;
    }
    // Each corner of the rectangle on the same corner of the viewport, unturned and unmirrored,
    // close enough that every pixel samples the middle of its own texel.
    Vector2 q[4];
    if (!corners(g.transform(), rt.rect(), q)) return;
    for (int i = 0; i < 4; ++i) {
      const Vector2 p = kQuadPoints[i];
      const float tolerance = 2e-6f;
      if (std::abs(q[i].x - (2 * p.x - 1)) > tolerance || std::abs(q[i].y - (2 * p.y - 1)) > tolerance) return;
    }
    copied = tex;
  }

  // An element left out because it is covered still keeps its picture chosen and its texture
  // on the GPU, as a drawn one does, so that it shows the same once it is uncovered.
  void keepResident(Graphic& g) {
    Texture* tex = nullptr;
    if (auto* img = dynamic_cast<Image*>(&g)) {
      const Sprite* sprite = shownSprite(*img);
      tex = sprite ? sprite->texture.get() : nullptr;
    } else if (auto* raw = dynamic_cast<RawImage*>(&g)) {
      tex = raw->texture.get();
    }
    if (tex) gpu::textureOf(*tex);
  }

  void image(Image& img, const RectTransform& rt) {
    const Sprite* sprite = shownSprite(img);
    Texture* tex = sprite ? sprite->texture.get() : nullptr;
    const PictureFit fitted = fitImage(img, rt, sprite);
    const Rect r = fitted.rect, uvr = fitted.uv;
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
    if (tex) gpu::textureOf(*tex);
    if (opaque(img, tex)) {
      call.overrideBlend = true;
      call.blend = BlendMode::Off;
    }
    shape(pts, tri, r, uvr, img.color);
    flushImage(call);
  }

  void rawImage(RawImage& raw, const RectTransform& rt) {
    gpu::DrawCall call = callFor(raw);
    call.mainTexture = raw.texture.get();
    if (call.mainTexture) gpu::textureOf(*call.mainTexture);
    if (opaque(raw, call.mainTexture)) {
      call.overrideBlend = true;
      call.blend = BlendMode::Off;
    }
    shape(kQuadPoints, kQuadTriangles, rt.rect(), raw.uvRect, raw.color);
    flushImage(call);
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
    style.shrinkToFit = t.bestFit;
    style.minPixelSize = t.minFontSize * scale;
    auto* styled = dynamic_cast<StyledText*>(&t);
    if (styled && styled->outlineWidth > 0)
      style.outlinePixels = Mathf::Clamp01(styled->outlineWidth) * style.pixelSize * 0.08f;
    gpu::TextLayout& layout = ctx.textLayout();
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
  bool invisible(const Graphic& g) {
    return g.color.a <= 0 && ctx.shaderFor(g.material.get(), "UI/Default") == "UI/Default";
  }

  void element(Graphic& g) {
    const int n = ordinal++;
    auto rt = g.rectTransform();
    if (!rt.get() || invisible(g)) return;
    if (probing) return probe(g, *rt);
    if (findingCopy) return findCopy(g, *rt);
    if (n < firstShown) return keepResident(g);
    current = n;
    if (auto* img = dynamic_cast<Image*>(&g)) image(*img, *rt);
    else if (auto* raw = dynamic_cast<RawImage*>(&g)) rawImage(*raw, *rt);
    else if (auto* tx = dynamic_cast<TextBase*>(&g)) text(*tx, *rt);
  }

  void tree(GameObject* go) {
    if (!go || go->isDestroyed() || !go->activeSelf()) return;
    for (const auto& c : go->components())
      if (auto* g = dynamic_cast<Graphic*>(c.get()); g && drawable(g)) {
        try {
          element(*g);
        } catch (...) {
          // The drawing walk that follows a probe meets the same fault and tells it.
          if (findingCopy) drawing = 2;  // a failing element is no copy
          if (!probing && !findingCopy) logLine("Drawing '" + go->name + "': " + currentExceptionMessage());
        }
      }
    for (const auto& ch : go->children()) tree(ch.get());
  }
};

}  // namespace

namespace {

// Sets up `pass` for drawing `cv`; false when the canvas draws nothing.
bool passFor(Canvas& cv, const View* view, CanvasPass& pass) {
  auto go = cv.gameObject();
  if (!go.get()) return false;
  auto* rt = dynamic_cast<RectTransform*>(&go->transform());
  if (cv.renderMode == RenderMode::WorldSpace && view) {
    pass.screenSpace = false;
    pass.proj = view->viewProj;
    pass.pixelsPerUnit = std::max(1.0f, cv.scaleFactor);
  } else {
    if (!rt) return false;
    Rect r = rt->rect();
    if (r.width <= 0 || r.height <= 0) return false;
    pass.screenSpace = true;
    pass.proj = Matrix4x4::Ortho(r.x, r.xMax(), r.y, r.yMax(), -10000, 10000);
    pass.canvasWorldToLocal = go->transform().worldToLocalMatrix();
    pass.pixelsPerUnit = cv.scale();
  }
  return true;
}

}  // namespace

void drawCanvas(RenderContext& ctx, Canvas& cv, const View* view, int firstShown, int item,
                std::span<const PaintedRect> paintedOver) {
  CanvasPass pass;
  if (!passFor(cv, view, pass)) return;
  UiDraw ui{ctx, pass};
  ui.firstShown = firstShown;
  ui.item = item;
  if (!paintedOver.empty() && readViewport(pass)) ui.paintedOver = paintedOver;
  ui.tree(cv.gameObject().get());
}

void setLeaveOutPaintedOver(bool on) { gLeaveOutPaintedOver = on; }

int lastCoveringElement(RenderContext& ctx, Canvas& cv, const View* view, int item, std::vector<PaintedRect>* painted) {
  CanvasPass pass;
  if (!passFor(cv, view, pass) || !readViewport(pass)) return -1;
  UiDraw ui{ctx, pass};
  ui.probing = true;
  ui.item = item;
  ui.painted = painted;
  ui.tree(cv.gameObject().get());
  return ui.lastCover;
}

RenderTexture* soleCopiedTexture(RenderContext& ctx, Canvas& cv, const View* view, int width, int height) {
  CanvasPass pass;
  if (!passFor(cv, view, pass)) return nullptr;
  UiDraw ui{ctx, pass};
  ui.findingCopy = true;
  ui.copyWidth = width;
  ui.copyHeight = height;
  ui.tree(cv.gameObject().get());
  return ui.drawing == 1 ? ui.copied : nullptr;
}

}  // namespace vantrel
