// The first stage of drawing a text: one paragraph read as Unicode text before it is shaped. It
// gives each character its bidirectional level (so right-to-left scripts read right to left),
// its script (shaping runs never mix scripts), where grapheme clusters start (what one font must
// draw whole), and where the line may break by the Unicode line breaking rules (so Chinese and
// Japanese wrap without spaces, and no break falls inside a cluster).
#pragma once

#include <hb.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::gpu {

struct ParagraphAnalysis {
  /// The paragraph as UTF-16 (the unit every index below counts); malformed UTF-8 reads as
  /// U+FFFD.
  std::u16string text;
  /// The paragraph's own level: 0 left to right, 1 right to left (from its first strong letter).
  uint8_t baseLevel = 0;
  /// Per UTF-16 unit: its resolved bidirectional embedding level (odd reads right to left).
  std::vector<uint8_t> levels;
  /// Per UTF-16 unit: its script, with common and inherited characters (spaces, digits,
  /// punctuation, marks, emoji) taking the script of the text around them; HB_SCRIPT_INVALID
  /// when the whole paragraph has no script of its own.
  std::vector<hb_script_t> scripts;
  enum Flag : uint8_t {
    kClusterStart = 1,  // a grapheme cluster starts here
    kBreakBefore = 2,   // a line may break before this unit (never at 0, never inside a cluster)
    kSpace = 4,         // a space that hangs at the end of a line
  };
  std::vector<uint8_t> flags;

  bool clusterStart(size_t i) const { return flags[i] & kClusterStart; }
  bool breakBefore(size_t i) const { return flags[i] & kBreakBefore; }
  bool space(size_t i) const { return flags[i] & kSpace; }
  /// The code point starting at unit `i` (a lone surrogate reads as itself).
  char32_t codePointAt(size_t i, size_t* units = nullptr) const;
};

/// Analyses one paragraph (no line feeds inside). Keeps `out`'s storage, so a text analysed
/// every frame does not allocate once it has grown. False when the Unicode library fails (the
/// paragraph then reads left to right, one script, breaking only at spaces).
bool analyseParagraph(std::string_view utf8, ParagraphAnalysis* out);

/// Reorders `levels` (one per item of a line, in logical order) to visual order by the
/// bidirectional algorithm's rule L2: `order` receives the logical index of each item from left
/// to right.
void visualOrder(const std::vector<uint8_t>& levels, std::vector<int32_t>* order);

}  // namespace vantrel::gpu
