#include "engine/render/text_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <tuple>

#include "engine/core/log.h"
#include "engine/render/gl_device.h"

namespace vantrel::gpu {
namespace {

constexpr int kAtlasSize = 2048;

FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l)) l = nullptr;
    return l;
  }();
  return lib;
}

struct Face {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
  int pixelSize = 0;
  ~Face() {
    if (hb) hb_font_destroy(hb);
    if (face) FT_Done_Face(face);
  }
};

Face* faceOf(Font& font) {
  if (font.face) return static_cast<Face*>(font.face.get());
  if (!library() || !font.data || font.data->empty()) return nullptr;
  auto f = std::make_shared<Face>();
  f->bytes = font.data;
  if (FT_New_Memory_Face(library(), f->bytes->data(), static_cast<FT_Long>(f->bytes->size()), 0, &f->face)) {
    f->face = nullptr;
    return nullptr;
  }
  FT_Set_Pixel_Sizes(f->face, 0, 16);
  f->hb = hb_ft_font_create_referenced(f->face);
  font.face = f;
  return f.get();
}

struct GlyphKey {
  const void* face;
  int pixelSize;
  int outline;  // radius in 1/64 pixel
  unsigned glyph;
  bool operator<(const GlyphKey& o) const {
    return std::tie(face, pixelSize, outline, glyph) < std::tie(o.face, o.pixelSize, o.outline, o.glyph);
  }
};

struct Glyph {
  int x = 0, y = 0, w = 0, h = 0;  // atlas rectangle
  int left = 0, top = 0;           // bearing from the pen position
};

struct Atlas {
  GLuint texture = 0;
  int shelfX = 0, shelfY = 0, shelfH = 0;
  std::map<GlyphKey, Glyph> glyphs;
  uint64_t generation = 0;

  void reset() {
    glyphs.clear();
    shelfX = shelfY = shelfH = 0;
    ++generation;
    if (!texture) {
      glGenTextures(1, &texture);
      gpu::Device::noteMade(gpu::Device::Kind::Texture);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    std::vector<uint8_t> zero(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasSize, kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE, zero.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  // Finds room for w x h (with a pixel of padding); false when the atlas is full.
  bool place(int w, int h, int* x, int* y) {
    if (w + 2 > kAtlasSize || h + 2 > kAtlasSize) return false;
    if (shelfX + w + 2 > kAtlasSize) {
      shelfY += shelfH;
      shelfX = 0;
      shelfH = 0;
    }
    if (shelfY + h + 2 > kAtlasSize) return false;
    *x = shelfX + 1;
    *y = shelfY + 1;
    shelfX += w + 2;
    shelfH = std::max(shelfH, h + 2);
    return true;
  }
};

Atlas& atlas() {
  static Atlas* a = [] {
    auto* at = new Atlas;
    at->reset();
    return at;
  }();
  return *a;
}

// The glyph in the atlas, rasterising it when needed; nullptr when the atlas is full.
const Glyph* glyphOf(Face& f, unsigned gid, int outline) {
  Atlas& a = atlas();
  GlyphKey key{&f, f.pixelSize, outline, gid};
  if (auto it = a.glyphs.find(key); it != a.glyphs.end()) return &it->second;
  Glyph g;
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
          if (!a.place(g.w, g.h, &g.x, &g.y)) {
            FT_Done_Glyph(glyph);
            return nullptr;
          }
          std::vector<uint8_t> rows(static_cast<size_t>(g.w) * g.h);
          for (int r = 0; r < g.h; ++r)
            for (int c = 0; c < g.w; ++c)
              rows[static_cast<size_t>(r) * g.w + c] = bm.buffer[r * bm.pitch + c];
          glBindTexture(GL_TEXTURE_2D, a.texture);
          glTexSubImage2D(GL_TEXTURE_2D, 0, g.x, g.y, g.w, g.h, GL_RED, GL_UNSIGNED_BYTE, rows.data());
        }
      }
      FT_Done_Glyph(glyph);
    }
  }
  return &a.glyphs.emplace(key, g).first->second;
}

struct Shaped {
  unsigned glyph;
  uint32_t cluster;
  float advance, dx, dy;
  bool space;
};

}  // namespace

bool layoutText(Font& font, const std::string& text, float boxW, float boxH, const TextStyle& style,
                TextLayout* out) {
  out->glyphs.clear();
  out->outline.clear();
  if (!Device::get()) return false;
  Face* f = faceOf(font);
  if (!f) {
    static std::map<const Font*, bool> told;
    if (!told[&font]) logLine("Font '" + font.name + "' cannot be read; its texts are not drawn");
    told[&font] = true;
    return false;
  }
  int px = std::max(1, static_cast<int>(std::lround(style.pixelSize)));
  px = std::min(px, 1024);
  if (f->pixelSize != px) {
    FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(px));
    hb_ft_font_changed(f->hb);
    f->pixelSize = px;
  }
  const float ascender = f->face->size->metrics.ascender / 64.0f;
  const float lineHeight = f->face->size->metrics.height / 64.0f * style.lineSpacing;
  const int outline = static_cast<int>(std::lround(style.outlinePixels * 64));

  // Shape paragraph by paragraph, then break into lines at spaces. The lines, their glyph lists
  // and the shaping buffer are kept from call to call (texts are laid out every frame; this runs
  // on the device's thread only), so a layout does not allocate once they have grown.
  struct Line {
    std::vector<Shaped> glyphs;
    float width = 0;
  };
  static std::vector<Line> linePool;
  static hb_buffer_t* buf = hb_buffer_create();
  size_t lineCount = 0;
  auto newLine = [&]() -> Line& {
    if (lineCount == linePool.size()) linePool.emplace_back();
    Line& l = linePool[lineCount++];
    l.glyphs.clear();
    l.width = 0;
    return l;
  };
  const std::string_view all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view para = all.substr(start, end - start);
    if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
    hb_buffer_reset(buf);
    hb_buffer_add_utf8(buf, para.data(), static_cast<int>(para.size()), 0, static_cast<int>(para.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(f->hb, buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    size_t current = lineCount;
    newLine();
    float x = 0;
    size_t lastBreak = 0;  // index just after the last space in the current line
    for (unsigned i = 0; i < n; ++i) {
      bool space = info[i].cluster < para.size() && para[info[i].cluster] == ' ';
      Shaped sh{info[i].codepoint, info[i].cluster, pos[i].x_advance / 64.0f, pos[i].x_offset / 64.0f,
                pos[i].y_offset / 64.0f, space};
      if (style.wordWrap && boxW > 0 && !space && x + sh.advance > boxW && lastBreak > 0) {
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
      std::vector<Shaped>& glyphs = linePool[current].glyphs;
      glyphs.push_back(sh);
      x += sh.advance;
      if (space) lastBreak = glyphs.size();
    }
    start = end + 1;
  }
  const std::span<Line> lines(linePool.data(), lineCount);
  for (auto& l : lines) {
    // Trailing spaces do not count towards the width the line is aligned by.
    size_t visible = l.glyphs.size();
    while (visible > 0 && l.glyphs[visible - 1].space) --visible;
    l.width = 0;
    for (size_t i = 0; i < visible; ++i) l.width += l.glyphs[i].advance;
  }

  const float total = lineHeight * static_cast<float>(lines.size());
  int row = static_cast<int>(style.alignment) / 3, col = static_cast<int>(style.alignment) % 3;
  float top = row == 0 ? boxH : row == 1 ? (boxH + total) * 0.5f : total;
  auto emit = [&](int outlineRadius, std::vector<GlyphQuad>& dest) -> bool {
    float baseline = top - ascender;
    for (const Line& l : lines) {
      float x = col == 0 ? 0 : col == 1 ? (boxW - l.width) * 0.5f : boxW - l.width;
      for (const Shaped& s : l.glyphs) {
        const Glyph* g = glyphOf(*f, s.glyph, outlineRadius);
        if (!g) return false;
        if (g->w > 0 && g->h > 0) {
          float gx = std::round(x + s.dx) + g->left, gy = std::round(baseline + s.dy) + g->top;
          dest.push_back({{gx, gy - g->h, static_cast<float>(g->w), static_cast<float>(g->h)},
                          {g->x / float(kAtlasSize), g->y / float(kAtlasSize), g->w / float(kAtlasSize),
                           g->h / float(kAtlasSize)}});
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
    uint64_t gen = atlas().generation;
    bool ok = (outline <= 0 || emit(outline, out->outline)) && emit(0, out->glyphs);
    if (ok && gen == atlas().generation) break;
    atlas().reset();  // full: start the atlas over and lay out again
  }
  out->atlas = atlas().texture;
  return true;
}

}  // namespace vantrel::gpu
