// The desktop's fallback fonts: what fontconfig offers for a sans-serif text, in its order of
// preference, trimmed to the fonts that add characters the earlier ones lack.
#pragma once

#include <string>
#include <vector>

namespace vantrel::app {

/// Font files in fontconfig's order for "sans-serif"; empty (with a log line) when fontconfig
/// finds none.
std::vector<std::string> systemFallbackFonts();

}  // namespace vantrel::app
