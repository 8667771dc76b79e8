// Fuzz target for laying out the user's texts: any bytes as a text (malformed UTF-8 included),
// analysed (bidi levels, scripts, clusters, line breaks) and, with a graphics device, laid out
// with the Noto fallback fonts at a size, box width and outline taken from the first bytes. The
// analysis must describe every unit, breaks must fall on cluster starts, and every quad must be
// finite; a crash or undefined behaviour is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/assets/font.h"
#include "engine/assets/font_fallback.h"
#include "engine/render/gl_device.h"
#include "engine/render/text_analysis.h"
#include "engine/render/text_renderer.h"

namespace {

bool finite(const vantrel::Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantrel;
  if (size < 3) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

  gpu::ParagraphAnalysis a;
  const std::string firstLine = text.substr(0, text.find('\n'));
  gpu::analyseParagraph(firstLine, &a);
  const size_t n = a.text.size();
  if (a.levels.size() != n || a.scripts.size() != n || a.flags.size() != n) __builtin_trap();
  if (n > 0 && !a.clusterStart(0)) __builtin_trap();
  for (size_t i = 0; i < n; ++i)
    if (a.breakBefore(i) && (i == 0 || !a.clusterStart(i))) __builtin_trap();

  static const bool device = [] {
    const std::string noto = "/usr/share/fonts/truetype/noto/";
    FontFallback::setSources({noto + "NotoSans-Regular.ttf", noto + "NotoSansArabic-Regular.ttf",
                              noto + "NotoSansDevanagari-Regular.ttf",
                              "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", noto + "NotoColorEmoji.ttf"});
    return gpu::Device::get() != nullptr;
  }();
  if (!device) return 0;
  static Ref<Font> font = Font::FromFile(std::string(VANTREL_FONT_DIR) + "/DejaVuSerif.ttf");
  if (!font.get()) return 0;
  gpu::TextStyle style;
  style.pixelSize = 4 + data[0] % 120;
  style.outlinePixels = (data[1] & 1) ? style.pixelSize * 0.05f : 0;
  style.alignment = static_cast<TextAnchor>(data[1] / 2 % 9);
  style.wordWrap = data[1] & 0x80;
  gpu::TextLayout layout;
  gpu::layoutText(*font, text, 8.0f * data[2], 200, style, &layout);
  for (const auto* list : {&layout.glyphs, &layout.outline, &layout.colorGlyphs})
    for (const auto& q : *list)
      if (!finite(q.position) || !finite(q.uv)) __builtin_trap();
  return 0;
}
