// Texts in every script: fallback fonts per cluster, colour emoji, right-to-left lines, Unicode
// line breaks, outlines on fallback glyphs, and the missing-glyph box. Checked on the layout the
// renderer draws and against golden images.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/assets/font_fallback.h"
#include "engine/core/log.h"
#include "engine/render/graphics.h"
#include "engine/render/render_fixture.h"
#include "engine/render/renderer.h"
#include "engine/render/scene_builder.h"
#include "engine/render/text_renderer.h"
#include "engine/ui/ui_effects.h"

namespace vantrel::test {
namespace {

// Debian's Noto fonts (scripts/install-deps), as a desktop's fontconfig would offer them.
std::vector<std::string> notoFonts() {
  const std::string noto = "/usr/share/fonts/truetype/noto/";
  return {noto + "NotoSans-Regular.ttf",       noto + "NotoSansArabic-Regular.ttf",
          noto + "NotoSansHebrew-Regular.ttf", noto + "NotoSansDevanagari-Regular.ttf",
          noto + "NotoSansThai-Regular.ttf",   "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
          noto + "NotoColorEmoji.ttf"};
}

// A theme font without Arabic, Hebrew, Indic, Thai, CJK or emoji, like the sample themes' serif.
Ref<Font> themeFont() {
  // Loaded on the first call and shared by all later ones in the process, so texts in different
  // tests use the same font object.
  static Ref<Font> f = Font::FromFile(std::string(VANTREL_FONT_DIR) + "/DejaVuSerif.ttf");
  return f;
}

// Points the process-wide fallback list at the Noto fonts for one test and empties it afterwards,
// so a test outside this fixture does not inherit them. The theme font is passed to each text
// separately and is not part of that list.
class InternationalText : public ::testing::Test {
 protected:
  void SetUp() override {
    VANTREL_REQUIRE_GPU();
    // A failed assertion here keeps the test body from running. Without it, an absent font would
    // surface later as wrong glyph counts or changed images, far from the cause.
    for (const auto& f : notoFonts()) ASSERT_TRUE(std::filesystem::exists(f)) << f << ": run scripts/install-deps";
    FontFallback::setSources(notoFonts());
    ASSERT_TRUE(themeFont().get());
  }
  void TearDown() override { FontFallback::setSources({}); }

  // Lays the text out at 24 pixels in a box 100 high, without drawing a frame. It uses EXPECT
  // because ASSERT cannot be used in a function that returns a value; after a failure the caller
  // still gets the layout as it stands.
  gpu::TextLayout layout(const std::string& text, float boxW = 400, float outline = 0) {
    gpu::TextStyle style;
    style.pixelSize = 24;
    style.outlinePixels = outline;
    gpu::TextLayout l;
    EXPECT_TRUE(gpu::layoutText(*themeFont(), text, boxW, 100, style, &l));
    return l;
  }
  // Lines of a left-to-right layout: a glyph left of the one before starts a line.
  static size_t lineCount(const gpu::TextLayout& l) {
    // Looks only at l.glyphs, so colour glyphs neither start nor count as lines. Quads at x = 0,
    // 24, 48, 0, 24 give 2, since only the fourth steps back to the left. Right-to-left text or
    // marks placed left of their letter would not fit this test.
    size_t lines = l.glyphs.empty() ? 0 : 1;
    for (size_t i = 1; i < l.glyphs.size(); ++i) lines += l.glyphs[i].position.x < l.glyphs[i - 1].position.x;
    return lines;
  }
  Player player;
};

TEST_F(InternationalText, ATextItsOwnFontCoversAsksForNoFallbackFont) {
  int asked = 0;
  // Counts how often the font list is requested, in place of the fixed list from SetUp. The lambda
  // refers to the local counter, so it must not be called once this test body has ended.
  FontFallback::setSourceProvider([&] {
    ++asked;
    return notoFonts();
  });
  auto latin = layout("Zo\u00eb & \u0391\u03b8\u03b7\u03bd\u03ac, \u041c\u0430\u0448\u0430");
  // Three letters, the ampersand, five Greek letters, the comma and four Cyrillic letters make 14.
  EXPECT_EQ(latin.glyphs.size(), 14u) << "a quad for each letter and sign, none for spaces";
  EXPECT_EQ(asked, 0) << "a Latin, Greek and Cyrillic text opens no fallback font";
  auto cjk = layout("\u7F8E\u54B2");
  EXPECT_EQ(cjk.glyphs.size(), 2u);
  // The count goes from 0 to 1 although two characters need a fallback: the list is asked for
  // once, not once per character.
  EXPECT_EQ(asked, 1);
}

TEST_F(InternationalText, EmojiSequencesAreOneColourGlyphEach) {
  struct Case {
    const char* what;
    const char* text;
    // Quads expected in colorGlyphs, counted after sequences are joined. The family is five code
    // points and one quad; the two flags are four regional indicators and two quads.
    size_t colour;
  } cases[] = {
      {"party popper", "\U0001F389", 1},
      {"waving hand, medium skin tone", "\U0001F44B\U0001F3FD", 1},
      {"family of three (ZWJ)", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},
      {"two flags", "\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7", 2},
      {"a heart as emoji (VS16) among letters", "Ava \u2764\uFE0F Leo", 1},
      {"a heart as text stays in the theme font", "Ava \u2665 Leo", 0},
  };
  for (const auto& c : cases) {
    auto l = layout(c.text);
    EXPECT_EQ(l.colorGlyphs.size(), c.colour) << c.what;
    if (c.colour) {
      EXPECT_NE(l.colorAtlas, 0u) << c.what;
    }
  }
}

TEST_F(InternationalText, ChineseAndJapaneseWrapWithoutSpaces) {
  auto one = layout("\u7F8E\u54B2\u306E\u8A95\u751F\u65E5");
  ASSERT_EQ(one.glyphs.size(), 6u);
  EXPECT_EQ(lineCount(one), 1u);
  // The box is 84 pixels wide. Full-width characters advance 24 pixels each, so three take 72 and
  // a fourth would need 96: the six characters split into three and three.
  auto wrapped = layout("\u7F8E\u54B2\u306E\u8A95\u751F\u65E5", 24 * 3.5f);
  ASSERT_EQ(wrapped.glyphs.size(), 6u);
  EXPECT_EQ(lineCount(wrapped), 2u);
  // One pixel of slack, because a quad may reach slightly past the advance that the line breaking
  // counts.
  for (const auto& q : wrapped.glyphs) EXPECT_LE(q.position.x + q.position.width, 24 * 3.5f + 1);
  // A family is one cluster: a narrow box puts each whole on its own line.
  auto families = layout("\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F468\u200D\U0001F469\u200D\U0001F467", 30);
  // A break inside a family would draw its members separately and raise this count above two.
  EXPECT_EQ(families.colorGlyphs.size(), 2u);
}

TEST_F(InternationalText, RightToLeftTextRunsFromTheRight) {
  // "שלום" in a left-aligned box: its first letter (shin, the widest) is drawn last, at the
  // right; the quads still run left to right on screen.
  auto l = layout("\u05E9\u05DC\u05D5\u05DD");
  ASSERT_EQ(l.glyphs.size(), 4u);
  // Glyphs are listed in visual order, so x must grow strictly even though the text is read the
  // other way.
  for (size_t i = 1; i < l.glyphs.size(); ++i) EXPECT_GT(l.glyphs[i].position.x, l.glyphs[i - 1].position.x);
  // Finds the widest quad. Shin is letter 0 of the text, so finding it at index 3 shows that the
  // line was reversed and not merely moved to the right.
  float widest = 0;
  size_t at = 0;
  for (size_t i = 0; i < l.glyphs.size(); ++i)
    if (l.glyphs[i].position.width > widest) widest = l.glyphs[i].position.width, at = i;
  EXPECT_EQ(at, 3u) << "shin, first in the text, is the rightmost glyph";
}

// Best fit: a name longer than its box is drawn smaller, just small enough to fit the box, and
// never below its smallest size; a name that fits is drawn as without it.
TEST_F(InternationalText, LongTextsShrinkToFitTheirBoxWhenAsked) {
  // Bounding box of a layout's quads. The limits start inside out, so the first quad sets all of
  // them; with no quads the width stays at about -2e9, which can never pass for an overflow.
  struct Extent {
    float left = 1e9f, right = -1e9f, bottom = 1e9f, top = -1e9f, tallest = 0;
  };
  auto extent = [](const gpu::TextLayout& l) {
    Extent e;
    // Both lists are needed: an emoji lies only in colorGlyphs, and leaving it out would hide text
    // that sticks out of the box.
    for (const auto* quads : {&l.glyphs, &l.colorGlyphs})
      for (const auto& q : *quads) {
        e.left = std::min(e.left, q.position.x);
        e.right = std::max(e.right, q.position.x + q.position.width);
        e.bottom = std::min(e.bottom, q.position.y);
        e.top = std::max(e.top, q.position.y + q.position.height);
        e.tallest = std::max(e.tallest, q.position.height);
      }
    return e;
  };
  // Centred in both directions, so text that is too large spills over opposite edges alike and the
  // checks on all four sides mean something. With fit off, px is the size used; with fit on, it is
  // the largest size allowed.
  auto laid = [](const std::string& text, float w, float h, bool fit, float px = 48, float smallest = 12) {
    gpu::TextStyle style;
    style.pixelSize = px;
    style.alignment = TextAnchor::MiddleCenter;
    style.shrinkToFit = fit;
    style.minPixelSize = smallest;
    gpu::TextLayout l;
    EXPECT_TRUE(gpu::layoutText(*themeFont(), text, w, h, style, &l));
    return l;
  };
  struct Case {
    const char* what;
    std::string text;
    float w, h;
  } cases[] = {
      {"a long Latin name", "Maximilian", 160, 80},
      {"Cyrillic", "Александра", 160, 80},
      {"Arabic, from a fallback font", "مرحبا سارة", 120, 80},
      {"with an emoji", "Zoë 🎉🎉🎉", 120, 80},
      {"words that wrap until the lines are too tall for the box", "Anna Maria Magdalena Josefina", 200, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Extent big = extent(laid(c.text, c.w, c.h, false));
    // Overflow in either direction is enough: a single word is too wide, while a wrapped name may
    // be too tall. Without this, a case that fits at 48 pixels would pass the checks below without
    // any shrinking.
    ASSERT_TRUE(big.right - big.left > c.w || big.top - big.bottom > c.h) << "the case overflows its box";
    const gpu::TextLayout l = laid(c.text, c.w, c.h, true);
    // An empty layout would slip through the four edge checks, since its inside-out limits satisfy
    // none or all of them by accident.
    ASSERT_FALSE(l.glyphs.empty() && l.colorGlyphs.empty());
    const Extent fit = extent(l);
    // The box runs from 0 to its width and height; two pixels of slack on each side allow for
    // quads that reach past the letters' advances.
    EXPECT_GE(fit.left, -2);
    EXPECT_LE(fit.right, c.w + 2);
    EXPECT_GE(fit.bottom, -2);
    EXPECT_LE(fit.top, c.h + 2);
    // One direction decides the size, so only one has to be well filled. For the 200 x 70 box that
    // means wider than 140 or taller than 49; a search that stops at a needlessly small size fails
    // here.
    EXPECT_TRUE(fit.right - fit.left > c.w * 0.7f || fit.top - fit.bottom > c.h * 0.7f)
        << "as large as fits, not much smaller: " << fit.right - fit.left << " x " << fit.top - fit.bottom;
  }
  // A name that fits is drawn exactly as without best fit.
  const gpu::TextLayout shortFit = laid("Ava", 160, 80, true), shortPlain = laid("Ava", 160, 80, false);
  ASSERT_EQ(shortFit.glyphs.size(), shortPlain.glyphs.size());
  for (size_t i = 0; i < shortFit.glyphs.size(); ++i) {
    // Compared exactly, with no tolerance: a text that fits must keep its full size, and even a
    // slight rescale would move these numbers.
    EXPECT_EQ(shortFit.glyphs[i].position.x, shortPlain.glyphs[i].position.x);
    EXPECT_EQ(shortFit.glyphs[i].position.width, shortPlain.glyphs[i].position.width);
  }
  // Not below the smallest size: there the text overflows, as it is at that size without best fit.
  const Extent floor = extent(laid("Maximilian", 40, 80, true, 48, 20));
  // The reference is laid out at 20 pixels with fit off, the same size as the lower limit above,
  // so equal widths show that shrinking stopped at 20.
  const Extent atSmallest = extent(laid("Maximilian", 40, 80, false, 20));
  EXPECT_EQ(floor.right - floor.left, atSmallest.right - atSmallest.left);
  // Confirms that the text still overflows at 20 pixels. If it fitted, the lower limit would never
  // have been reached.
  EXPECT_GT(floor.right - floor.left, 40);
}

TEST_F(InternationalText, OutlinesSurroundFallbackAndColourGlyphsToo) {
  // Covers the three kinds at once: a Chinese and an Arabic fallback glyph run and a colour glyph,
  // with an outline of 2 pixels.
  auto l = layout("\u7F8E \u0633\u0627\u0631\u0629 \U0001F389", 400, 2);
  EXPECT_EQ(l.colorGlyphs.size(), 1u);
  EXPECT_EQ(l.outline.size(), l.glyphs.size() + l.colorGlyphs.size()) << "every visible glyph has an outline";
  for (const auto& q : l.colorGlyphs) {
    // Searches all outline quads, so the test does not depend on their order. A 2 pixel outline on
    // both sides adds about 4 to the width; asking for more than 2 leaves room for rounding.
    bool surrounded = false;
    for (const auto& o : l.outline)
      surrounded = surrounded || (o.position.x < q.position.x && o.position.width > q.position.width + 2);
    EXPECT_TRUE(surrounded) << "the emoji's outline is larger than the emoji";
  }
}

TEST_F(InternationalText, CharactersNoFontHasDrawTheFallbackBoxAndAreLoggedOnce) {
  // Created before the first layout, so it also catches the message that layout writes.
  LogCapture log;
  auto l = layout("a\uE000\uE001b");
  EXPECT_EQ(l.glyphs.size(), 4u) << "two letters and two missing-glyph boxes";
  // The same two characters in another order must add no message. The layout after it brings only
  // U+E002 as new, and its message must leave out U+E000.
  layout("\uE001\uE000");
  layout("\uE000\uE002");
  std::vector<std::string> told;
  // Keeps only the missing-glyph messages, so unrelated log lines do not upset the count.
  for (const auto& line : log.lines())
    if (line.find("no font has a glyph") != std::string::npos) told.push_back(line);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], "Text: no font has a glyph for U+E000 U+E001; drawn as missing-glyph boxes");
  EXPECT_EQ(told[1], "Text: no font has a glyph for U+E002; drawn as missing-glyph boxes");
}

TEST_F(InternationalText, ColourGlyphsKeepTheirColoursWhateverTheTextColour) {
  player.screenWidth = 64;
  player.screenHeight = 64;
  auto canvas = makeCanvas("Canvas");
  // An opaque black backdrop covers the whole screen, so bright red can come only from the text.
  makeElement(canvas, "Image", {64, 64})->GetComponent<Image>()->color = {0, 0, 0, 1};
  auto t = makeElement(canvas, "Text", {64, 64})->GetComponent<Text>();
  t->font = themeFont();
  t->text = "\U0001F389";  // a party popper: yellow, red and more
  t->fontSize = 48;
  // Blue with no red at all: if this colour multiplied the emoji, its red would drop to 0 and no
  // pixel would count below.
  t->color = {0, 0, 1, 1};
  t->alignment = TextAnchor::MiddleCenter;
  std::string error;
  ASSERT_TRUE(Renderer::renderFrame(&error)) << error;
  std::vector<uint8_t> px;
  ASSERT_TRUE(gpu::readPixels(*Graphics::screen(), px, &error)) << error;
  int warm = 0;
  // Four bytes a pixel, red first and blue third. Green is not tested, so red and yellow parts
  // both count.
  for (size_t i = 0; i < px.size(); i += 4) warm += px[i] > 150 && px[i + 2] < 100;
  EXPECT_GT(warm, 50) << "red and yellow pixels, not a blue silhouette";
}

// The UI effects apply to every glyph of a text, its own font's, the fallback fonts' and the
// colour glyphs alike: a full grey tone leaves no colour, a gradient tints across the text.
TEST_F(InternationalText, UiEffectsApplyToFallbackAndColourGlyphs) {
  player.screenWidth = 160;
  player.screenHeight = 48;
  auto canvas = makeCanvas("Canvas");
  makeElement(canvas, "Image", {160, 48})->GetComponent<Image>()->color = {0, 0, 0, 1};
  auto go = makeElement(canvas, "Text", {160, 48});
  auto t = go->GetComponent<Text>();
  t->font = themeFont();
  t->text = "美咲 🎉";
  t->fontSize = 36;
  t->color = {1, 1, 1, 1};
  t->alignment = TextAnchor::MiddleCenter;
  auto tone = go->AddComponent<UIToneEffect>();
  tone->toneMode = ToneMode::Grayscale;
  tone->toneLevel = 1;
  std::string error;
  // Draws a new frame on every call, so changes made to the effects between two calls show in the
  // next result.
  auto pixels = [&] {
    std::vector<uint8_t> px;
    EXPECT_TRUE(Renderer::renderFrame(&error)) << error;
    EXPECT_TRUE(gpu::readPixels(*Graphics::screen(), px, &error)) << error;
    return px;
  };
  std::vector<uint8_t> grey = pixels();
  int lit = 0, coloured = 0;
  // A grey pixel has equal channels; a difference of up to 8 is allowed for rounding. The lit
  // count is needed because an empty black frame would have no coloured pixels either.
  for (size_t i = 0; i < grey.size(); i += 4) {
    lit += grey[i] > 60;
    coloured += std::abs(int(grey[i]) - int(grey[i + 2])) > 8 || std::abs(int(grey[i]) - int(grey[i + 1])) > 8;
  }
  EXPECT_GT(lit, 200) << "the text is drawn";
  EXPECT_EQ(coloured, 0) << "the grey tone reaches the emoji too";

  // Takes the grey away again before the gradient is judged by colour; the component itself stays
  // attached.
  tone->toneLevel = 0;
  auto gradient = go->AddComponent<UIGradient>();
  gradient->color1 = {1, 0, 0, 1};
  gradient->color2 = {0, 0, 1, 1};
  std::vector<uint8_t> tinted = pixels();
  // Horizontal: red on the left (the Chinese glyphs), bluer to the right (the emoji, which the
  // gradient multiplies like any element's colour).
  double leftRed = 0, leftBlue = 0, rightRed = 0, rightBlue = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 160; ++x) {
      // Rows are 160 pixels of 4 bytes. The sums below cover whole columns, so it makes no
      // difference whether row 0 is the top or the bottom.
      const uint8_t* p = &tinted[(static_cast<size_t>(y) * 160 + x) * 4];
      (x < 80 ? leftRed : rightRed) += p[0];
      (x < 80 ? leftBlue : rightBlue) += p[2];
    }
  EXPECT_GT(leftRed, 2 * leftBlue) << "fallback glyphs take the gradient's first colour";
  // Compares ratios because the emoji has colours of its own: a mostly yellow picture need not
  // turn bluer than it is red, but its share of blue must be at least twice that of the left half.
  EXPECT_GT(rightBlue / rightRed, 2 * leftBlue / leftRed) << "the emoji is tinted towards the second colour";
}

// ---------------------------------------------------------------- golden images

struct Sample {
  // Used for both the golden image and the test's name, so it must be unique in the list.
  const char* name;
  const char* text;
  // The default leaves 2 units on each side of the 240 wide screen. The Chinese and Japanese
  // samples use 150: at size 22 about six full-width characters fit, so their twelve take two
  // lines.
  float boxWidth = 236;
  bool outline = false;
};

// Runs the font setup and teardown of the base fixture around each sample.
class InternationalTextGolden : public InternationalText, public ::testing::WithParamInterface<Sample> {};

TEST_P(InternationalTextGolden, DrawsAsItsGoldenImage) {
  const Sample& s = GetParam();
  player.screenWidth = 240;
  player.screenHeight = 72;
  auto canvas = makeCanvas("Canvas");
  makeElement(canvas, "Image", {240, 72})->GetComponent<Image>()->color = {0.15f, 0.17f, 0.25f, 1};
  auto go = makeElement(canvas, s.outline ? "StyledText" : "Text", {s.boxWidth, 68});
  // Both arms are cast to TextBase* because a conditional needs one common type; the settings
  // below then serve either kind of text.
  TextBase* t = s.outline ? static_cast<TextBase*>(go->GetComponent<StyledText>().get())
                          : static_cast<TextBase*>(go->GetComponent<Text>().get());
  t->font = themeFont();
  t->text = s.text;
  t->fontSize = 22;
  t->color = {1, 0.95f, 0.8f, 1};
  t->alignment = TextAnchor::MiddleCenter;
  if (s.outline) {
    // Valid only because the same flag chose a StyledText element above.
    auto* st = static_cast<StyledText*>(t);
    st->outlineWidth = 0.6f;
    st->outlineColor = {0.7f, 0.1f, 0.3f, 1};
  }
  std::string error;
  ASSERT_TRUE(Renderer::renderFrame(&error)) << error;
  expectGolden(*Graphics::screen(), std::string("text-") + s.name);
}

// The last argument names each test after its sample.
INSTANTIATE_TEST_SUITE_P(
    Scripts, InternationalTextGolden,
    ::testing::Values(
        Sample{"latin-diacritics", "Zo\u00eb \u00c5ngstr\u00f6m, fa\u00e7ade, Ne\u0301e"},
        Sample{"greek", "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03a3\u03bf\u03c6\u03af\u03b1"},
        Sample{"cyrillic",
               "\u041f\u0440\u0438\u0432\u0435\u0442, \u0410\u043d\u0430\u0441\u0442\u0430\u0441\u0438\u044f"},
        Sample{"chinese", "\u7F8E\u54B2\uFF0C\u751F\u65E5\u5FEB\u4E50\uFF01\u795D\u4F60\u5E78\u798F", 150},
        Sample{"japanese", "\u304A\u305F\u3093\u3058\u3087\u3046\u3073\u304A\u3081\u3067\u3068\u3046", 150},
        Sample{"korean", "\uC9C0\uBBFC\uC544, \uC0DD\uC77C \uCD95\uD558\uD574"},
        Sample{"arabic", "\u0645\u0631\u062D\u0628\u0627 \u0633\u0627\u0631\u0629"},
        Sample{"hebrew", "\u05E9\u05DC\u05D5\u05DD \u05D3\u05E0\u05D4 2025"},
        Sample{"devanagari", "\u0928\u092E\u0938\u094D\u0924\u0947 \u092A\u094D\u0930\u093F\u092F\u093E"},
        Sample{"thai", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A"},
        Sample{"emoji",
               "\U0001F44B\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1EF\U0001F1F5 \U0001F389"},
        Sample{"mixed-outline", "Ava \u2665 \u0633\u0627\u0631\u0629 \u7F8E\u54B2 \U0001F389", 236, true},
        Sample{"missing", "\uE000 \U0010FFFD"}),
    [](const ::testing::TestParamInfo<Sample>& info) {
      std::string n = info.param.name;
      // Test names may hold only letters, digits and underscores, so "mixed-outline" becomes
      // "mixed_outline" here, while its golden image keeps the hyphen.
      for (char& c : n)
        if (c == '-') c = '_';
      return n;
    });

}  // namespace
}  // namespace vantrel::test
