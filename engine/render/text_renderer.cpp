#include "engine/render/text_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <hb-ft.h>
#include <hb.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string_view>
#include <tuple>

#include "engine/assets/font_fallback.h"
#include "engine/core/log.h"
#include "engine/render/gl_device.h"
#include "engine/render/text_analysis.h"

namespace vantrel::gpu {
namespace {

constexpr int kAtlasSize = 2048;
constexpr int kColorAtlasSize = 1024;

FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l)) l = nullptr;
    return l;
  }();
  return lib;
}

struct Face {
  // Keys the glyph atlas: unique for the process, so a face made where a freed one lived never
  // finds the freed face's glyphs.
  uint64_t id = 0;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
  int pixelSize = 0;
  // Colour glyphs (CBDT, sbix, COLR) are loaded with FreeType's colour loading.
  bool colour = false;
  // Only bitmap strikes (a CBDT emoji font): one strike is loaded and scaled to the text size.
  bool bitmapOnly = false;
  int strikePixels = 0;
  ~Face() {
    if (hb) hb_font_destroy(hb);
    if (face) FT_Done_Face(face);
  }
};

Face* faceOf(Font& font) {
  if (font.face) return static_cast<Face*>(font.face.get());
  if (!library()) return nullptr;
  static std::atomic<uint64_t> nextId{1};
  auto f = std::make_shared<Face>();
  f->id = nextId++;
  if (font.data && !font.data->empty()) {
    f->bytes = font.data;
    if (FT_New_Memory_Face(library(), f->bytes->data(), static_cast<FT_Long>(f->bytes->size()), 0, &f->face))
      f->face = nullptr;
  } else if (!font.file.empty()) {
    // A large font stays in its file; FreeType and HarfBuzz read the parts they need.
    if (FT_New_Face(library(), font.file.c_str(), 0, &f->face)) f->face = nullptr;
  }
  if (!f->face) return nullptr;
  f->colour = FT_HAS_COLOR(f->face);
  f->bitmapOnly = !FT_IS_SCALABLE(f->face) && FT_HAS_FIXED_SIZES(f->face) && f->face->num_fixed_sizes > 0;
  if (f->bitmapOnly) {
    // The largest strike: scaling down keeps the detail.
    int best = 0;
    for (int i = 1; i < f->face->num_fixed_sizes; ++i)
      if (f->face->available_sizes[i].y_ppem > f->face->available_sizes[best].y_ppem) best = i;
    if (FT_Select_Size(f->face, best)) return nullptr;
    f->strikePixels = std::max(1, static_cast<int>(f->face->available_sizes[best].y_ppem >> 6));
    // Advances from the font's metrics at the text size (the strike has its own size).
    hb_face_t* hf = hb_ft_face_create_referenced(f->face);
    f->hb = hb_font_create(hf);
    hb_face_destroy(hf);
  } else {
    FT_Set_Pixel_Sizes(f->face, 0, 16);
    f->hb = hb_ft_font_create_referenced(f->face);
  }
  font.face = f;
  return f.get();
}

void setPixelSize(Face& f, int px) {
  if (f.pixelSize == px) return;
  if (f.bitmapOnly) {
    hb_font_set_scale(f.hb, px * 64, px * 64);
  } else {
    FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(px));
    hb_ft_font_changed(f.hb);
  }
  f.pixelSize = px;
}

bool hasGlyph(const Face& f, char32_t cp) { return FT_Get_Char_Index(f.face, cp) != 0; }

struct GlyphKey {
  uint64_t face;
  int pixelSize;
  int outline;  // radius in 1/64 pixel
  unsigned glyph;
  bool operator<(const GlyphKey& o) const {
    return std::tie(face, pixelSize, outline, glyph) < std::tie(o.face, o.pixelSize, o.outline, o.glyph);
  }
};

struct Glyph {
  int x = 0, y = 0, w = 0, h = 0;  // atlas rectangle
  int left = 0, top = 0;           // bearing from the pen position, text pixels
  float scale = 1;                 // text pixels per atlas pixel (a colour strike kept smaller)
  bool colour = false;             // in the colour atlas
};

struct Atlas {
  int size = 0;
  bool rgba = false;
  GLuint texture = 0;
  int shelfX = 0, shelfY = 0, shelfH = 0;
  uint64_t generation = 0;

  void reset() {
    shelfX = shelfY = shelfH = 0;
    ++generation;
    if (!texture) {
      glGenTextures(1, &texture);
      gpu::Device::noteMade(gpu::Device::Kind::Texture);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    std::vector<uint8_t> zero(static_cast<size_t>(size) * size * (rgba ? 4 : 1), 0);
    if (rgba) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
    else glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, size, size, 0, GL_RED, GL_UNSIGNED_BYTE, zero.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  // Finds room for w x h (with a pixel of padding); false when the atlas is full.
  bool place(int w, int h, int* x, int* y) {
    if (w + 2 > size || h + 2 > size) return false;
    if (shelfX + w + 2 > size) {
      shelfY += shelfH;
      shelfX = 0;
      shelfH = 0;
    }
    if (shelfY + h + 2 > size) return false;
    *x = shelfX + 1;
    *y = shelfY + 1;
    shelfX += w + 2;
    shelfH = std::max(shelfH, h + 2);
    return true;
  }

  void upload(int x, int y, int w, int h, const uint8_t* pixels) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, pixels);
  }
};

// Both atlases share one glyph table; starting either over drops the whole table.
struct Atlases {
  Atlas mono{kAtlasSize, false};
  Atlas colour{kColorAtlasSize, true};  // made on the first colour glyph
  std::map<GlyphKey, Glyph> glyphs;
  uint64_t generation() const { return mono.generation + colour.generation; }
  void reset(bool colourToo) {
    glyphs.clear();
    mono.reset();
    if (colourToo && colour.texture) colour.reset();
  }
};

Atlases& atlases() {
  static Atlases* a = [] {
    auto* at = new Atlases;
    at->mono.reset();
    return at;
  }();
  return *a;
}

// A colour bitmap (premultiplied BGRA from FreeType) resampled by `k` (at most 1) with an area
// filter, as straight-alpha RGBA. `outW` x `outH` is the result's size.
std::vector<uint8_t> resampleColour(const FT_Bitmap& bm, float k, int* outW, int* outH) {
  const int sw = static_cast<int>(bm.width), sh = static_cast<int>(bm.rows);
  const int dw = std::max(1, static_cast<int>(std::lround(sw * k))),
            dh = std::max(1, static_cast<int>(std::lround(sh * k)));
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * 4);
  const float fx = static_cast<float>(sw) / dw, fy = static_cast<float>(sh) / dh;
  for (int y = 0; y < dh; ++y) {
    const float y0 = y * fy, y1 = y0 + fy;
    for (int x = 0; x < dw; ++x) {
      const float x0 = x * fx, x1 = x0 + fx;
      float acc[4] = {0, 0, 0, 0}, area = 0;
      for (int sy = static_cast<int>(y0); sy < sh && sy < y1; ++sy) {
        const float wy = std::min<float>(sy + 1, y1) - std::max<float>(sy, y0);
        const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(sy) * bm.pitch;
        for (int sx = static_cast<int>(x0); sx < sw && sx < x1; ++sx) {
          const float wgt = wy * (std::min<float>(sx + 1, x1) - std::max<float>(sx, x0));
          const uint8_t* p = row + sx * 4;  // B, G, R, A premultiplied
          acc[0] += p[2] * wgt;
          acc[1] += p[1] * wgt;
          acc[2] += p[0] * wgt;
          acc[3] += p[3] * wgt;
          area += wgt;
        }
      }
      uint8_t* o = &out[(static_cast<size_t>(y) * dw + x) * 4];
      const float a = area > 0 ? acc[3] / area : 0;
      for (int c = 0; c < 3; ++c)
        o[c] = a > 0 ? static_cast<uint8_t>(std::clamp(acc[c] / area / a * 255.0f + 0.5f, 0.0f, 255.0f)) : 0;
      o[3] = static_cast<uint8_t>(std::clamp(a + 0.5f, 0.0f, 255.0f));
    }
  }
  *outW = dw;
  *outH = dh;
  return out;
}

// The alpha of `rgba` (w x h) grown by `radius` pixels in every direction, with `pad` pixels of
// room on each side: the outline of a colour glyph, which has no curves to stroke.
std::vector<uint8_t> dilateAlpha(const std::vector<uint8_t>& rgba, int w, int h, float radius, int pad) {
  const int ow = w + 2 * pad, oh = h + 2 * pad;
  std::vector<uint8_t> out(static_cast<size_t>(ow) * oh, 0);
  const int r = static_cast<int>(std::ceil(radius));
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      float best = 0;
      for (int dy = -r; dy <= r && best < 255; ++dy) {
        const int sy = y - pad + dy;
        if (sy < 0 || sy >= h) continue;
        for (int dx = -r; dx <= r; ++dx) {
          const int sx = x - pad + dx;
          if (sx < 0 || sx >= w) continue;
          // Full weight inside the radius, a soft rim of one pixel beyond it.
          const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
          const float cover = std::clamp(radius + 0.5f - d, 0.0f, 1.0f);
          best = std::max(best, rgba[(static_cast<size_t>(sy) * w + sx) * 4 + 3] * cover);
        }
      }
      out[static_cast<size_t>(y) * ow + x] = static_cast<uint8_t>(best + 0.5f);
    }
  return out;
}

// Places a picture in `atlas`; false when it is full.
bool store(Atlas& atlas, Glyph& g, const uint8_t* pixels) {
  if (g.w <= 0 || g.h <= 0) return true;
  if (!atlas.place(g.w, g.h, &g.x, &g.y)) return false;
  atlas.upload(g.x, g.y, g.w, g.h, pixels);
  return true;
}

// A glyph of a face with colour glyphs: the colour picture into the colour atlas, or (for an
// outline) its grown alpha into the one-channel atlas. Returns false when an atlas is full.
bool rasteriseColour(Face& f, unsigned gid, int outline, Glyph* g) {
  Atlases& a = atlases();
  if (FT_Load_Glyph(f.face, gid, FT_LOAD_COLOR)) return true;
  FT_GlyphSlot slot = f.face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return true;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.width == 0 || bm.rows == 0) return true;
  // A strike drawn at the text size: scaled down with an area filter, never up (the quad is
  // drawn larger then, so a huge text does not fill the atlas).
  const float s = f.bitmapOnly ? static_cast<float>(f.pixelSize) / f.strikePixels : 1.0f;
  const float k = std::min(s, 1.0f);
  if (bm.pixel_mode != FT_PIXEL_MODE_BGRA) {
    // A plain glyph of a colour font: one channel, drawn in the text's colour.
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || outline > 0) return true;
    g->w = static_cast<int>(bm.width);
    g->h = static_cast<int>(bm.rows);
    g->scale = s;
    g->left = static_cast<int>(std::lround(slot->bitmap_left * s));
    g->top = static_cast<int>(std::lround(slot->bitmap_top * s));
    std::vector<uint8_t> rows(static_cast<size_t>(g->w) * g->h);
    for (int r = 0; r < g->h; ++r)
      std::copy_n(bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch, g->w,
                  rows.begin() + static_cast<ptrdiff_t>(r) * g->w);
    return store(a.mono, *g, rows.data());
  }
  int w = 0, h = 0;
  std::vector<uint8_t> rgba = resampleColour(bm, k, &w, &h);
  const float q = s / k;  // text pixels per stored pixel
  if (outline > 0) {
    const float radius = outline / 64.0f / q;
    const int pad = static_cast<int>(std::ceil(radius)) + 1;
    std::vector<uint8_t> mask = dilateAlpha(rgba, w, h, radius, pad);
    g->w = w + 2 * pad;
    g->h = h + 2 * pad;
    g->scale = q;
    g->left = static_cast<int>(std::lround(slot->bitmap_left * s - pad * q));
    g->top = static_cast<int>(std::lround(slot->bitmap_top * s + pad * q));
    return store(a.mono, *g, mask.data());
  }
  if (!a.colour.texture) a.colour.reset();
  g->w = w;
  g->h = h;
  g->scale = q;
  g->colour = true;
  g->left = static_cast<int>(std::lround(slot->bitmap_left * s));
  g->top = static_cast<int>(std::lround(slot->bitmap_top * s));
  return store(a.colour, *g, rgba.data());
}

// The glyph in an atlas, rasterising it when needed; nullptr when an atlas is full.
const Glyph* glyphOf(Face& f, unsigned gid, int outline) {
  Atlases& a = atlases();
  GlyphKey key{f.id, f.pixelSize, outline, gid};
  if (auto it = a.glyphs.find(key); it != a.glyphs.end()) return &it->second;
  Glyph g;
  if (f.colour) {
    if (!rasteriseColour(f, gid, outline, &g)) return nullptr;
    return &a.glyphs.emplace(key, g).first->second;
  }
  if (FT_Load_Glyph(f.face, gid, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(f.face->glyph, &glyph) == 0) {
      if (outline > 0 && glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Stroker stroker = nullptr;
        if (FT_Stroker_New(library(), &stroker) == 0) {
          FT_Stroker_Set(stroker, outline, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
          FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1);
          FT_Stroker_Done(stroker);
        }
      }
      if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
        auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
        const FT_Bitmap& bm = bg->bitmap;
        g.w = static_cast<int>(bm.width);
        g.h = static_cast<int>(bm.rows);
        g.left = bg->left;
        g.top = bg->top;
        if (g.w > 0 && g.h > 0) {
          std::vector<uint8_t> rows(static_cast<size_t>(g.w) * g.h);
          for (int r = 0; r < g.h; ++r)
            for (int c = 0; c < g.w; ++c) rows[static_cast<size_t>(r) * g.w + c] = bm.buffer[r * bm.pitch + c];
          if (!store(a.mono, g, rows.data())) {
            FT_Done_Glyph(glyph);
            return nullptr;
          }
        }
      }
      FT_Done_Glyph(glyph);
    }
  }
  return &a.glyphs.emplace(key, g).first->second;
}

struct Shaped {
  Face* face;
  unsigned glyph;
  uint32_t cluster;
  float advance, dx, dy;
  bool space;
  bool breakBefore;  // the line may break before this glyph
  uint8_t level;     // bidirectional level
};

// An emoji cluster wants a colour font: it has a character shown as emoji by default, an
// emoji modifier (skin tone), a flag's regional indicators, or the emoji variation selector,
// and not the text variation selector.
bool wantsColour(std::span<const char32_t> cps) {
  bool emoji = false;
  for (char32_t c : cps) {
    if (c == 0xFE0E) return false;
    const auto u = static_cast<UChar32>(c);
    emoji = emoji || c == 0xFE0F || u_hasBinaryProperty(u, UCHAR_EMOJI_PRESENTATION) ||
            u_hasBinaryProperty(u, UCHAR_EMOJI_MODIFIER) || u_hasBinaryProperty(u, UCHAR_REGIONAL_INDICATOR);
  }
  return emoji;
}

// Characters no font has, logged once each for the run of the process, in one line per text.
void tellMissing(std::span<const char32_t> cps) {
  static std::set<char32_t> told;
  std::string line;
  for (char32_t c : cps) {
    if (!told.insert(c).second) continue;
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
    line += line.empty() ? "" : " ";
    line += hex;
  }
  if (!line.empty()) logLine("Text: no font has a glyph for " + line + "; drawn as missing-glyph boxes");
}

// The fonts of one layout: the text's own first, then the fallback fonts its clusters picked.
// Holds them, so their faces live while the layout uses them.
struct FontSet {
  std::vector<Ref<Font>> held;
  std::vector<Face*> faces;
  Face* add(const Ref<Font>& font) {
    for (size_t i = 0; i < held.size(); ++i)
      if (held[i].get() == font.get()) return faces[i];
    Face* f = font.get() ? faceOf(*font) : nullptr;
    if (f) {
      held.push_back(font);
      faces.push_back(f);
    }
    return f;
  }
};

// Picks the face that draws the cluster `cps` (its characters that are not default-ignorable):
// the previous cluster's fallback face for a cluster of common characters (spaces, digits,
// punctuation) that follows fallback glyphs, the text's own face when it has them all, else the first fallback font
// that has them all; else the first fallback font (or the own face) to draw missing-glyph boxes.
// Characters no font has are added to `missing`.
Face* faceForCluster(FontSet& fonts, Face* own, Face* previous, std::span<const char32_t> cps, bool common,
                     std::vector<char32_t>& missing) {
  const bool colour = wantsColour(cps);
  auto hasAll = [&](const Face* f) {
    for (char32_t c : cps)
      if (!hasGlyph(*f, c)) return false;
    return true;
  };
  // (Not after an emoji: a colour font's space is as wide as its pictures.)
  if (common && !colour && previous && previous != own && !previous->colour && hasAll(previous)) return previous;
  if ((!colour || own->colour) && hasAll(own)) return own;
  if (Face* f = fonts.add(FontFallback::fontFor(cps, colour))) return f;
  if (colour && hasAll(own)) return own;  // no colour font: the own font's plain form
  // Some character no font has: note which, and draw the cluster with boxes.
  for (char32_t c : cps)
    if (!hasGlyph(*own, c) && !FontFallback::fontFor(std::span<const char32_t>(&c, 1), false).get())
      missing.push_back(c);
  if (Face* f = fonts.add(FontFallback::first())) return f;
  return own;
}

}  // namespace

bool layoutText(Font& font, const std::string& text, float boxW, float boxH, const TextStyle& style, TextLayout* out) {
  out->glyphs.clear();
  out->outline.clear();
  out->colorGlyphs.clear();
  if (!Device::get()) return false;
  Face* f = faceOf(font);
  if (!f) {
    static std::map<const Font*, bool> told;
    if (!told[&font]) logLine("Font '" + font.name + "' cannot be read; its texts are not drawn");
    told[&font] = true;
    return false;
  }
  const int asked = std::min(std::max(1, static_cast<int>(std::lround(style.pixelSize))), 1024);
  const int smallest =
      style.shrinkToFit ? std::min(asked, std::max(1, static_cast<int>(std::lround(style.minPixelSize)))) : asked;
  int px = asked;
  float ascender = 0, lineHeight = 0;

  // Analyse and shape paragraph by paragraph, then break into lines where the line breaking
  // rules allow, in logical order; each line is put in visual order last. The lines, their glyph
  // lists, the analysis and the shaping buffer are kept from call to call (texts are laid out
  // every frame; this runs on the device's thread only), so a layout does not allocate once
  // they have grown.
  struct Line {
    std::vector<Shaped> glyphs;
    float width = 0;
  };
  static std::vector<Line> linePool;
  static hb_buffer_t* buf = hb_buffer_create();
  static ParagraphAnalysis para;
  static std::vector<Face*> clusterFace;  // per UTF-16 unit of the paragraph
  static std::vector<char32_t> cps;
  static std::vector<char32_t> missing;
  size_t lineCount = 0;
  auto newLine = [&]() -> Line& {
    if (lineCount == linePool.size()) linePool.emplace_back();
    Line& l = linePool[lineCount++];
    l.glyphs.clear();
    l.width = 0;
    return l;
  };
  const std::string_view all(text);
  // A text that shrinks to fit is laid out again, smaller, until its lines fit the box or it
  // reaches its smallest size.
  for (int tries = 0;; ++tries) {
    setPixelSize(*f, px);
    ascender = f->face->size->metrics.ascender / 64.0f;
    lineHeight = f->face->size->metrics.height / 64.0f * style.lineSpacing;
    missing.clear();
    FontSet fonts;
    lineCount = 0;
    size_t start = 0;
    while (start <= all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string_view::npos) end = all.size();
      std::string_view paraText = all.substr(start, end - start);
      if (!paraText.empty() && paraText.back() == '\r') paraText.remove_suffix(1);
      analyseParagraph(paraText, &para);
      const size_t n = para.text.size();

      // A face per grapheme cluster.
      clusterFace.assign(n, f);
      Face* previous = nullptr;
      for (size_t c = 0; c < n;) {
        size_t e = c + 1;
        while (e < n && !para.clusterStart(e)) ++e;
        cps.clear();
        bool common = true;
        for (size_t i = c; i < e;) {
          size_t units = 1;
          char32_t cp = para.codePointAt(i, &units);
          if (!u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) cps.push_back(cp);
          hb_script_t s = hb_unicode_script(hb_unicode_funcs_get_default(), cp);
          common = common && (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED);
          i += units;
        }
        Face* face = cps.empty() ? (previous ? previous : f) : faceForCluster(fonts, f, previous, cps, common, missing);
        for (size_t i = c; i < e; ++i) clusterFace[i] = face;
        previous = face;
        c = e;
      }

      // Shape runs of one face, one bidirectional level and one script, with the whole paragraph
      // as context (Arabic joins across a run's edge).
      size_t current = lineCount;
      newLine();
      float x = 0;
      size_t lastBreak = 0;  // index of the last glyph in the current line the line may break before
      for (size_t r = 0; r < n;) {
        size_t e = r + 1;
        while (e < n && (clusterFace[e] == clusterFace[r] && para.levels[e] == para.levels[r] &&
                         para.scripts[e] == para.scripts[r]))
          ++e;
        Face* face = clusterFace[r];
        setPixelSize(*face, px);
        const bool rtl = para.levels[r] & 1;
        hb_buffer_reset(buf);
        hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(para.text.data()), static_cast<int>(n),
                            static_cast<unsigned>(r), static_cast<int>(e - r));
        hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        if (para.scripts[r] != HB_SCRIPT_INVALID) hb_buffer_set_script(buf, para.scripts[r]);
        hb_buffer_guess_segment_properties(buf);
        hb_shape(face->hb, buf, nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        uint32_t lastCluster = UINT32_MAX;
        for (unsigned k = 0; k < count; ++k) {
          const unsigned i = rtl ? count - 1 - k : k;  // logical order
          const uint32_t cl = info[i].cluster;
          const bool firstOfCluster = cl != lastCluster;
          lastCluster = cl;
          Shaped sh{face,
                    info[i].codepoint,
                    cl,
                    pos[i].x_advance / 64.0f,
                    pos[i].x_offset / 64.0f,
                    pos[i].y_offset / 64.0f,
                    cl < n && para.space(cl),
                    firstOfCluster && cl < n && para.breakBefore(cl),
                    para.levels[std::min<size_t>(cl, n - 1)]};
          if (sh.breakBefore && !linePool[current].glyphs.empty()) lastBreak = linePool[current].glyphs.size();
          if (style.wordWrap && boxW > 0 && !sh.space && x + sh.advance > boxW && lastBreak > 0) {
            newLine();  // may move the pool: index it afresh
            std::vector<Shaped>& from = linePool[current].glyphs;
            std::vector<Shaped>& to = linePool[lineCount - 1].glyphs;
            to.assign(from.begin() + static_cast<long>(lastBreak), from.end());
            from.resize(lastBreak);
            current = lineCount - 1;
            x = 0;
            for (auto& g : to) x += g.advance;
            lastBreak = 0;
          }
          linePool[current].glyphs.push_back(sh);
          x += sh.advance;
        }
        r = e;
      }
      start = end + 1;
    }
    float widest = 0;
    for (Line& l : std::span<Line>(linePool.data(), lineCount)) {
      // Trailing spaces do not count towards the width the line is aligned by, and are not drawn
      // (in a right-to-left line they would sit at its left end).
      size_t visible = l.glyphs.size();
      while (visible > 0 && l.glyphs[visible - 1].space) --visible;
      l.glyphs.resize(visible);
      l.width = 0;
      for (size_t i = 0; i < visible; ++i) l.width += l.glyphs[i].advance;
      widest = std::max(widest, l.width);
    }
    if (px <= smallest || tries == 8) break;
    float k = 1;
    if (boxW > 0 && widest > boxW) k = boxW / widest;
    if (boxH > 0 && lineHeight * static_cast<float>(lineCount) > boxH)
      k = std::min(k, boxH / (lineHeight * static_cast<float>(lineCount)));
    if (k >= 1) break;
    // Glyphs do not scale exactly with the size (hinting, rounding); a line that wraps anew may
    // need another step.
    px = std::max(smallest, std::min(px - 1, static_cast<int>(std::floor(static_cast<float>(px) * k))));
  }
  if (!missing.empty()) tellMissing(missing);
  const int outline = static_cast<int>(std::lround(style.outlinePixels * static_cast<float>(px) / asked * 64));
  const std::span<Line> lines(linePool.data(), lineCount);
  static std::vector<uint8_t> levels;
  static std::vector<int32_t> order;
  for (auto& l : lines) {
    levels.clear();
    bool mixed = false;
    for (const Shaped& s : l.glyphs) {
      levels.push_back(s.level);
      mixed = mixed || s.level != 0;
    }
    if (mixed) {
      visualOrder(levels, &order);
      static std::vector<Shaped> visual;
      visual.clear();
      for (int32_t i : order) visual.push_back(l.glyphs[static_cast<size_t>(i)]);
      l.glyphs.swap(visual);
    }
  }

  const float total = lineHeight * static_cast<float>(lines.size());
  int row = static_cast<int>(style.alignment) / 3, col = static_cast<int>(style.alignment) % 3;
  float top = row == 0 ? boxH : row == 1 ? (boxH + total) * 0.5f : total;
  Atlases& atl = atlases();
  auto emit = [&](int outlineRadius, std::vector<GlyphQuad>& dest) -> bool {
    float baseline = top - ascender;
    for (const Line& l : lines) {
      float x = col == 0 ? 0 : col == 1 ? (boxW - l.width) * 0.5f : boxW - l.width;
      for (const Shaped& s : l.glyphs) {
        const Glyph* g = glyphOf(*s.face, s.glyph, outlineRadius);
        if (!g) return false;
        if (g->w > 0 && g->h > 0) {
          const Atlas& at = g->colour ? atl.colour : atl.mono;
          const float size = static_cast<float>(at.size);
          const float qw = g->w * g->scale, qh = g->h * g->scale;
          float gx = std::round(x + s.dx) + g->left, gy = std::round(baseline + s.dy) + g->top;
          (g->colour ? out->colorGlyphs : dest)
              .push_back({{gx, gy - qh, qw, qh}, {g->x / size, g->y / size, g->w / size, g->h / size}});
        }
        x += s.advance;
      }
      baseline -= lineHeight;
    }
    return true;
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    out->glyphs.clear();
    out->outline.clear();
    out->colorGlyphs.clear();
    uint64_t gen = atl.generation();
    bool ok = (outline <= 0 || emit(outline, out->outline)) && emit(0, out->glyphs);
    if (ok && gen == atl.generation()) break;
    atl.reset(true);  // full: start the atlases over and lay out again
  }
  out->atlas = atl.mono.texture;
  out->colorAtlas = atl.colour.texture;
  return true;
}

}  // namespace vantrel::gpu
