// Laying a text out, as the renderer does for every text every frame: analysis, a font per
// cluster, shaping, line breaks and glyph lookups in the atlas (warm after the first frame).
// A Latin name, which its own font covers, against names in other scripts and emoji from the
// fallback fonts.
#include <benchmark/benchmark.h>

#include "engine/assets/font.h"
#include "engine/assets/font_fallback.h"
#include "engine/render/gl_device.h"
#include "engine/render/text_renderer.h"

namespace vantrel {
namespace {

void LayoutText(benchmark::State& state, const char* text) {
  if (!gpu::Device::get()) {
    state.SkipWithError("no OpenGL ES 3 context");
    return;
  }
  const std::string noto = "/usr/share/fonts/truetype/noto/";
  FontFallback::setSources({noto + "NotoSans-Regular.ttf", noto + "NotoSansArabic-Regular.ttf",
                            "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", noto + "NotoColorEmoji.ttf"});
  static Ref<Font> font = Font::FromFile(std::string(VANTREL_FONT_DIR) + "/DejaVuSerif.ttf");
  gpu::TextStyle style;
  style.pixelSize = 48;
  style.alignment = TextAnchor::MiddleCenter;
  gpu::TextLayout layout;
  for (auto _ : state) {
    gpu::layoutText(*font, text, 600, 120, style, &layout);
    benchmark::DoNotOptimize(layout.glyphs.data());
  }
  FontFallback::setSources({});
}

BENCHMARK_CAPTURE(LayoutText, latin, "Summer 2024 in the mountains");
BENCHMARK_CAPTURE(LayoutText, cjk_and_emoji,
                  "\u7F8E\u54B2\u306E\u8A95\u751F\u65E5 \U0001F389\U0001F468\u200D\U0001F469\u200D\U0001F467");
BENCHMARK_CAPTURE(LayoutText, arabic,
                  "\u0645\u0631\u062D\u0628\u0627 \u0633\u0627\u0631\u0629 \u0648 \u0623\u062D\u0645\u062F");

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
