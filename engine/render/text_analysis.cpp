/*
 * Turns one UTF-8 paragraph into UTF-16 with a level, a script and flags for each unit, and
 * reorders the items of a line for display. analyseParagraph converts the text, marks spaces and
 * resolves scripts, then takes levels, clusters and line breaks from ICU, or falls back to simple
 * rules when ICU fails. The ICU objects are shared and hold the text of the latest call, so calls
 * must not overlap. visualOrder is a separate, later step on the levels of a finished line.
 */
#include "engine/render/text_analysis.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace vantrel::gpu {
namespace {

// ICU's iterators and the bidi object are made once and reused: opening a line iterator reads
// its rules, which costs more than analysing a name.
struct Icu {
  UBiDi* bidi = nullptr;
  UBreakIterator* clusters = nullptr;
  UBreakIterator* lines = nullptr;
  Icu() {
    UErrorCode err = U_ZERO_ERROR;
    bidi = ubidi_open();
    clusters = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
    if (U_FAILURE(err)) clusters = nullptr;
    // ICU calls do nothing when handed a failed status, so an earlier error must be cleared before
    // the next open.
    err = U_ZERO_ERROR;
    lines = ubrk_open(UBRK_LINE, "", nullptr, 0, &err);
    if (U_FAILURE(err)) lines = nullptr;
  }
  bool ok() const { return bidi && clusters && lines; }
};

Icu& icu() {
  static Icu* i = new Icu;  // text is laid out on the device's thread only
  return *i;
}

// The no-break spaces are ruled out before the category test, because Unicode classes them as
// space separators too. A tab is a control character and gives false.
bool hangingSpace(char32_t c) {
  if (c == ' ' || c == 0x3000) return true;
  if (c == 0x00A0 || c == 0x2007 || c == 0x202F) return false;  // no-break spaces
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool ownScript(hb_script_t s) {
  return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN && s != HB_SCRIPT_INVALID;
}

// Carries the last real script forward over common and inherited characters. In "12 ab" the first
// three units wait as invalid until 'a' makes them Latin; a space after 'b' then takes Latin from
// `current`.
void resolveScripts(ParagraphAnalysis& a) {
  const size_t n = a.text.size();
  hb_unicode_funcs_t* ucd = hb_unicode_funcs_get_default();
  hb_script_t current = HB_SCRIPT_INVALID;
  size_t pending = 0;  // first unit still waiting for a script
  for (size_t i = 0; i < n;) {
    size_t units = 1;
    hb_script_t s = hb_unicode_script(ucd, a.codePointAt(i, &units));
    if (ownScript(s)) {
      // Leading common characters take the first script of their own that follows.
      if (current == HB_SCRIPT_INVALID)
        for (size_t k = pending; k < i; ++k) a.scripts[k] = s;
      current = s;
    }
    // Both halves of a surrogate pair get the script, so runs cut by unit never split a character.
    for (size_t k = i; k < i + units; ++k) a.scripts[k] = current;
    i += units;
  }
}

}  // namespace

// Reads a pair as one code point only when a trail unit really follows; `units` then receives 2,
// which is how far callers must step.
char32_t ParagraphAnalysis::codePointAt(size_t i, size_t* units) const {
  char32_t c = text[i];
  size_t n = 1;
  if (U16_IS_LEAD(c) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
    c = U16_GET_SUPPLEMENTARY(c, text[i + 1]);
    n = 2;
  }
  if (units) *units = n;
  return c;
}

bool analyseParagraph(std::string_view utf8, ParagraphAnalysis* out) {
  ParagraphAnalysis& a = *out;
  UErrorCode err = U_ZERO_ERROR;
  // One unit per byte is always enough: sequences of one to three bytes give one unit, and four
  // bytes give two. A completely filled buffer is only a warning to ICU, not a failure.
  a.text.resize(utf8.size());
  int32_t len = 0;
  u_strFromUTF8WithSub(a.text.data(), static_cast<int32_t>(a.text.size()), &len, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) len = 0;
  a.text.resize(static_cast<size_t>(len));
  const size_t n = a.text.size();
  a.levels.assign(n, 0);
  a.scripts.assign(n, HB_SCRIPT_INVALID);
  a.flags.assign(n, 0);
  a.baseLevel = 0;
  for (size_t i = 0; i < n;) {
    size_t units = 1;
    if (hangingSpace(a.codePointAt(i, &units))) a.flags[i] |= ParagraphAnalysis::kSpace;
    i += units;
  }
  resolveScripts(a);
  // An empty paragraph needs no ICU objects; it fails only if the conversion did.
  if (n == 0) return !U_FAILURE(err);

  Icu& u = icu();
  bool ok = !U_FAILURE(err) && u.ok();
  const UChar* text = a.text.data();
  const auto len32 = static_cast<int32_t>(n);
  if (ok) {
    // The first strong letter sets the base direction, left to right when there is none.
    ubidi_setPara(u.bidi, text, len32, UBIDI_DEFAULT_LTR, nullptr, &err);
    const UBiDiLevel* levels = U_SUCCESS(err) ? ubidi_getLevels(u.bidi, &err) : nullptr;
    if (U_SUCCESS(err) && levels) {
      a.baseLevel = ubidi_getParaLevel(u.bidi) & 1;
      for (size_t i = 0; i < n; ++i) a.levels[i] = levels[i];
    } else {
      ok = false;
    }
  }
  if (ok) {
    // Clusters come first, because the line pass accepts a break only where a cluster start is
    // already flagged.
    ubrk_setText(u.clusters, text, len32, &err);
    for (int32_t b = ubrk_first(u.clusters); U_SUCCESS(err) && b != UBRK_DONE && b < len32; b = ubrk_next(u.clusters))
      a.flags[static_cast<size_t>(b)] |= ParagraphAnalysis::kClusterStart;
    ubrk_setText(u.lines, text, len32, &err);
    for (int32_t b = ubrk_first(u.lines); U_SUCCESS(err) && b != UBRK_DONE; b = ubrk_next(u.lines))
      if (b > 0 && b < len32 && a.clusterStart(static_cast<size_t>(b)))
        a.flags[static_cast<size_t>(b)] |= ParagraphAnalysis::kBreakBefore;
    ok = U_SUCCESS(err);
  }
  if (!ok) {
    // Without the Unicode library: every code point its own cluster, breaks after spaces.
    a.levels.assign(n, 0);
    for (size_t i = 0; i < n;) {
      size_t units = 1;
      a.codePointAt(i, &units);
      // Keeps only the space flag, dropping cluster and break flags a partly finished ICU pass may
      // have set.
      a.flags[i] = (a.flags[i] & ParagraphAnalysis::kSpace) | ParagraphAnalysis::kClusterStart;
      // The break goes after the last space of a group: in "a  b" it is before unit 3, not unit 2.
      if (i > 0 && a.space(i - 1) && !a.space(i)) a.flags[i] |= ParagraphAnalysis::kBreakBefore;
      i += units;
    }
  }
  return ok;
}

// Levels {0, 1, 1, 0} give the order {0, 2, 1, 3}: the right-to-left pair swaps in place. A line
// with all levels 0 gets the identity order without calling ICU.
void visualOrder(const std::vector<uint8_t>& levels, std::vector<int32_t>* order) {
  order->resize(levels.size());
  bool mixed = false;
  for (uint8_t l : levels) mixed = mixed || l != 0;
  if (!mixed || levels.empty()) {
    for (size_t i = 0; i < levels.size(); ++i) (*order)[i] = static_cast<int32_t>(i);
    return;
  }
  ubidi_reorderVisual(reinterpret_cast<const UBiDiLevel*>(levels.data()), static_cast<int32_t>(levels.size()),
                      order->data());
}

}  // namespace vantrel::gpu
