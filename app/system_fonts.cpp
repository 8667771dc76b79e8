/*
 * Asks fontconfig for its sorted sans-serif matches and reduces them to a list of distinct file
 * paths.
 */
#include "app/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <set>

#include "engine/core/log.h"

namespace vantrel::app {

std::vector<std::string> systemFallbackFonts() {
  std::vector<std::string> files;
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pattern = config ? FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")) : nullptr;
  if (pattern) {
    // Both substitutions have to come before the sort: they add the configured aliases and the
    // default values it matches against.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Trimmed: a font that adds no character to those before it is left out.
    if (FcFontSet* set = FcFontSort(config, pattern, FcTrue, nullptr, &result)) {
      std::set<std::string> seen;
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file) {
          std::string path(reinterpret_cast<const char*>(file));
          // Several faces can share one collection file; the first keeps its place in the order,
          // which the set alone would lose.
          if (seen.insert(path).second) files.push_back(path);
        }
      }
      FcFontSetDestroy(set);
    }
    FcPatternDestroy(pattern);
  }
  if (config) FcConfigDestroy(config);
  if (files.empty()) logLine("fontconfig offers no fonts: texts draw only from their own fonts");
  return files;
}

}  // namespace vantrel::app
