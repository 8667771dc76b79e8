/*
 * Finds the accepted name closest to a misspelt one and words the hint for an error message.
 * suggestName builds its text on nearestName, which ranks the candidates by a case-blind edit
 * distance.
 */
#include "engine/core/suggest.h"

#include <algorithm>
#include <cctype>

namespace vantrel {
namespace {

// std::tolower is undefined for negative values other than EOF, hence the unsigned char step.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Optimal string alignment distance (an adjacent swap counts as one edit), case ignored.
size_t distance(std::string_view a, std::string_view b) {
  const size_t n = a.size(), m = b.size();
  // Three rows suffice: the swap case looks back two rows, the other edits one. After the rotation
  // below the finished row is in prev.
  std::vector<size_t> prev2(m + 1), prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= m; ++j) {
      const bool same = lower(a[i - 1]) == lower(b[j - 1]);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
        cur[j] = std::min(cur[j], prev2[j - 2] + 1);
    }
    prev2.swap(prev);
    prev.swap(cur);
  }
  return prev[m];
}

}  // namespace

std::string nearestName(std::string_view wrong, const std::vector<std::string>& known) {
  std::string best;
  size_t bestDistance = 0;
  for (const auto& k : known) {
    if (k == wrong) continue;
    size_t d = distance(wrong, k);
    if (best.empty() || d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  // At most a third of the longer name may differ: "Helath" for "Health" is one swap, 3 > 6 fails
  // and it is suggested; "ab" for "ac" gives 3 > 2 and is not.
  const size_t longer = std::max(wrong.size(), best.size());
  if (best.empty() || bestDistance * 3 > longer) return {};
  return best;
}

std::string suggestName(std::string_view wrong, const std::vector<std::string>& known, size_t listAtMost) {
  std::string out;
  if (std::string near = nearestName(wrong, known); !near.empty()) out += "; did you mean \"" + near + "\"?";
  if (!known.empty() && known.size() <= listAtMost) {
    out += " (one of: ";
    for (size_t i = 0; i < known.size(); ++i) out += (i ? ", " : "") + known[i];
    out += ")";
  }
  return out;
}

}  // namespace vantrel
