// Reading a paragraph before shaping: bidirectional levels, scripts, grapheme clusters and line
// break opportunities, and the visual order of a line.
#include <gtest/gtest.h>

#include "engine/render/text_analysis.h"

namespace vantrel::gpu {
namespace {

// Writes each level as one digit, so a mismatch prints as two short strings. It reads correctly
// for levels 0 to 9; '0' + 10 would already be a colon.
std::string levelsOf(const ParagraphAnalysis& a) {
  std::string s;
  for (uint8_t l : a.levels) s += static_cast<char>('0' + l);
  return s;
}

TEST(TextAnalysis, RightToLeftTextGetsOddLevelsAndSetsTheParagraphDirection) {
  struct Case {
    const char* text;
    int base;
    const char* levels;  // one digit per UTF-16 unit
  } cases[] = {
      {"Ava", 0, "000"},
      {"\u0645\u0631\u062D\u0628\u0627 \u0633\u0627\u0631\u0629", 1, "1111111111"},  // Arabic, with its space
      {"\u05E9\u05DC\u05D5\u05DD 12", 1, "1111122"},                                 // Hebrew, digits at level 2
      {"Ava \u05D3\u05E0\u05D4", 0, "0000111"},                                      // Latin first: left to right
      {"12 \u05D0", 1, "2211"},                                                      // the first strong letter decides
  };
  // Reused for every case, so each analysis must replace the one before it completely; a level
  // left over from a longer text would lengthen the string.
  ParagraphAnalysis a;
  for (const auto& c : cases) {
    ASSERT_TRUE(analyseParagraph(c.text, &a)) << c.text;
    EXPECT_EQ(a.baseLevel, c.base) << c.text;
    EXPECT_EQ(levelsOf(a), c.levels) << c.text;
  }
}

TEST(TextAnalysis, LinesBreakByTheUnicodeRulesAndNeverInsideACluster) {
  struct Case {
    const char* what;
    const char* text;
    // Positions count UTF-16 units, not characters: the family takes 2+1+2+1+2 = 8 units, so the
    // break before the thumbs-up is at 8. A space stays with the line it ends, which puts the
    // first break of "Beat video maker" at 5, not 4.
    std::vector<size_t> breaks;  // UTF-16 units the line may break before
    size_t clusters;
  } cases[] = {
      {"Latin at spaces", "Beat video maker", {5, 11}, 16},
      {"after a hyphen", "well-known", {5}, 10},
      {"Chinese between characters", "\u7F8E\u54B2\u751F\u65E5", {1, 2, 3}, 4},
      {"Japanese kana", "\u3042\u308A\u304C\u3068\u3046", {1, 2, 3, 4}, 5},
      {"Thai between words (dictionary)", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A", {6}, 7},
      {"a combining accent stays with its letter", "Ne\u0301e", {}, 3},
      {"a ZWJ family and a skin tone: one cluster each",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F44D\U0001F3FD",
       {8},
       2},
      {"flags pair their regional indicators", "\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7", {4}, 2},
      {"Devanagari conjunct", "\u0928\u092E\u0938\u094D\u0924\u0947", {}, 3},
  };
  ParagraphAnalysis a;
  for (const auto& c : cases) {
    ASSERT_TRUE(analyseParagraph(c.text, &a)) << c.what;
    std::vector<size_t> breaks;
    size_t clusters = 0;
    // Starts at 0, so a break reported before the first unit would show up as an extra entry; the
    // end of the text is not asked about.
    for (size_t i = 0; i < a.text.size(); ++i) {
      if (a.breakBefore(i)) breaks.push_back(i);
      clusters += a.clusterStart(i);
      if (a.breakBefore(i)) {
        EXPECT_TRUE(a.clusterStart(i)) << c.what << ": a break inside a cluster at " << i;
      }
    }
    EXPECT_EQ(breaks, c.breaks) << c.what;
    EXPECT_EQ(clusters, c.clusters) << c.what;
  }
}

TEST(TextAnalysis, CommonCharactersTakeTheScriptAroundThem) {
  ParagraphAnalysis a;
  ASSERT_TRUE(analyseParagraph("12 \u0430\u0431", &a));
  for (hb_script_t s : a.scripts) EXPECT_EQ(s, HB_SCRIPT_CYRILLIC) << "leading digits take the script that follows";
  ASSERT_TRUE(analyseParagraph("Ava \u2665 Leo", &a));
  for (hb_script_t s : a.scripts) EXPECT_EQ(s, HB_SCRIPT_LATIN);
  ASSERT_TRUE(analyseParagraph("Ava \u7F8E!", &a));
  EXPECT_EQ(a.scripts[3], HB_SCRIPT_LATIN) << "the space goes with the text before it";
  EXPECT_EQ(a.scripts[4], HB_SCRIPT_HAN);
  EXPECT_EQ(a.scripts[5], HB_SCRIPT_HAN);
  ASSERT_TRUE(analyseParagraph("12", &a));
  EXPECT_EQ(a.scripts[0], HB_SCRIPT_INVALID) << "no script of its own: left to the shaper";
}

TEST(TextAnalysis, MalformedUtf8ReadsAsReplacementCharacters) {
  ParagraphAnalysis a;
  // The literal is split because a hex escape takes every hex digit after it, and "\xffb" would be
  // a single escape. The last two bytes begin a three-byte sequence that the end of the text cuts
  // off; together they give one U+FFFD.
  analyseParagraph(
      "a\xff"
      "b\xe7\xbe",
      &a);
  EXPECT_EQ(a.text, u"a\uFFFDb\uFFFD");
  // Runs on the filled object, so it also checks that an empty text clears the earlier results.
  analyseParagraph("", &a);
  EXPECT_TRUE(a.text.empty());
  EXPECT_TRUE(a.levels.empty());
}

TEST(TextAnalysis, VisualOrderReversesRightToLeftRunsInsideOut) {
  struct Case {
    std::vector<uint8_t> levels;
    // Logical index at each visual place, left to right. For {1,1,2,2,1}, reversing the level 2
    // run gives 0 1 3 2 4, and reversing everything from level 1 up gives 4 2 3 1 0.
    std::vector<int32_t> order;
  } cases[] = {
      {{0, 0, 0}, {0, 1, 2}},
      {{0, 0, 1, 1, 1, 0}, {0, 1, 4, 3, 2, 5}},
      {{1, 1, 2, 2, 1}, {4, 2, 3, 1, 0}},  // digits inside right-to-left text keep their order
  };
  std::vector<int32_t> order;
  for (const auto& c : cases) {
    visualOrder(c.levels, &order);
    EXPECT_EQ(order, c.order);
  }
}

}  // namespace
}  // namespace vantrel::gpu
