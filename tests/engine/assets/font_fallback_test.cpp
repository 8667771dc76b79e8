// The fallback font chain: sources as files and folders, coverage per cluster, colour fonts
// first for emoji, lazy sources, and unusable entries reported once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "engine/assets/font_fallback.h"
#include "engine/core/log.h"

namespace vantrel {
namespace {

// Debian's Noto fonts (fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji; scripts/install-deps).
const std::string kNoto = "/usr/share/fonts/truetype/noto";
// The CJK collections are installed in a folder of their own, which the folder test below uses as
// a whole.
const std::string kNotoCjk = "/usr/share/fonts/opentype/noto";

class FontFallbackChain : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so missing fonts give this one
  // message instead of a row of wrong file names.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kNoto + "/NotoColorEmoji.ttf") &&
                std::filesystem::exists(kNotoCjk + "/NotoSansCJK-Regular.ttc"))
        << "the Noto fonts are missing: run scripts/install-deps";
  }
  // The source list is set through static calls and outlives the fixture, so it is emptied for the
  // tests that follow.
  void TearDown() override { FontFallback::setSources({}); }
  // Compares by file name without the folder; a null font becomes "(none)", so the table can
  // expect "no font" like any other result.
  static std::string fileOf(const Ref<Font>& f) {
    return f.get() ? std::filesystem::path(f->file).filename().string() : "(none)";
  }
};

TEST_F(FontFallbackChain, EachClusterGetsTheFirstFontThatHasAllItsCharacters) {
  // The order matters: the emoji font comes last, so it can win the digit "1" as an emoji only
  // because colour fonts are asked first, and plain text reaches it after the others.
  FontFallback::setSources({kNoto + "/NotoSans-Regular.ttf", kNoto + "/NotoSansArabic-Regular.ttf",
                            kNotoCjk + "/NotoSansCJK-Regular.ttc", kNoto + "/NotoColorEmoji.ttf"});
  // One font has to cover the whole cluster. "a" followed by U+E000 gets none, although the first
  // font has the "a", because no source has the private-use character; splitting the cluster would
  // have given a font for half of it.
  struct Case {
    std::u32string cluster;
    bool colour;
    const char* font;
  } cases[] = {
      {U"a", false, "NotoSans-Regular.ttf"},
      {U"e\u0301", false, "NotoSans-Regular.ttf"},
      {U"\u0645", false, "NotoSansArabic-Regular.ttf"},
      {U"\u7F8E", false, "NotoSansCJK-Regular.ttc"},
      {U"\uD55C", false, "NotoSansCJK-Regular.ttc"},  // Hangul
      {U"\U0001F389", true, "NotoColorEmoji.ttf"},
      {U"\U0001F1EF\U0001F1F5", true, "NotoColorEmoji.ttf"},  // a flag
      // Digits are in the emoji font too (keycaps): an emoji cluster asks colour fonts first,
      // a plain one takes the text font.
      {U"1", true, "NotoColorEmoji.ttf"},
      {U"1", false, "NotoSans-Regular.ttf"},
      {U"\uE000", false, "(none)"},
      {U"a\uE000", false, "(none)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fileOf(FontFallback::fontFor(c.cluster, c.colour)), c.font)
        << "U+" << std::hex << static_cast<unsigned>(c.cluster[0]) << (c.colour ? " as emoji" : "");
  EXPECT_EQ(fileOf(FontFallback::first()), "NotoSans-Regular.ttf");
  // Two different Arabic letters are looked up and the pointers compared, so a second Font opened
  // from the same file would fail here.
  EXPECT_EQ(FontFallback::fontFor(U"\u0645", false).get(), FontFallback::fontFor(U"\u0628", false).get())
      << "one Font per file, reused";
}

TEST_F(FontFallbackChain, AFolderStandsForItsFontFilesInPathOrder) {
  FontFallback::setSources({kNotoCjk});
  // Counts files and not faces: a .ttc collection holds several fonts but is one entry. The number
  // depends on what is installed in the folder.
  EXPECT_EQ(FontFallback::size(), 4u) << "the four CJK collections";
  // "Bold" sorts before "Regular", so naming the folder puts the bold file first. Whoever wants
  // the regular one first has to list it as a file.
  EXPECT_EQ(fileOf(FontFallback::first()), "NotoSansCJK-Bold.ttc");
}

TEST_F(FontFallbackChain, AProviderIsAskedOnlyWhenAFontIsFirstNeeded) {
  int asked = 0;
  // The provider counts its calls through a reference to the local variable, so the test can tell
  // setting it from using it.
  FontFallback::setSourceProvider([&] {
    ++asked;
    return std::vector<std::string>{kNoto + "/NotoSansHebrew-Regular.ttf"};
  });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(fileOf(FontFallback::fontFor(U"\u05D0", false)), "NotoSansHebrew-Regular.ttf");
  // A second, different letter makes the chain search again, so remembering the answer for the
  // first one would not be enough to keep the count at 1.
  FontFallback::fontFor(U"\u05D1", false);
  EXPECT_EQ(asked, 1) << "asked once";
  EXPECT_EQ(FontFallback::sources(), std::vector<std::string>{kNoto + "/NotoSansHebrew-Regular.ttf"});
}

TEST_F(FontFallbackChain, MissingSourcesAndFilesThatAreNoFontsAreSkippedAndReportedOnce) {
  // The process id in the name keeps test runs at the same time from sharing, or deleting, each
  // other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("vantrel-fallback-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string bogus = (dir / "broken.ttf").string();
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the chain tries to read it.
  std::ofstream(bogus) << "not a font at all";
  LogCapture log;
  FontFallback::setSources({"/nonexistent/fonts", bogus, kNoto + "/NotoSansThai-Regular.ttf"});
  // The usable font stands last, so the search has to get past both bad entries. Three lookups
  // give it the chance to report them more than once.
  EXPECT_EQ(fileOf(FontFallback::fontFor(U"\u0E01", false)), "NotoSansThai-Regular.ttf");
  EXPECT_EQ(fileOf(FontFallback::fontFor(U"\u0E02", false)), "NotoSansThai-Regular.ttf");
  EXPECT_EQ(fileOf(FontFallback::first()), "NotoSansThai-Regular.ttf");
  int missing = 0, broken = 0;
  for (const auto& l : log.lines()) {
    // Each comparison adds 0 or 1, so the sums count the lines that match the whole message
    // exactly.
    missing += l == "Fallback font source '/nonexistent/fonts' does not exist; skipped";
    broken += l == "Fallback font '" + bogus + "' cannot be read; skipped";
  }
  EXPECT_EQ(missing, 1);
  EXPECT_EQ(broken, 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantrel
