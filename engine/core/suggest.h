// Suggestions for a misspelt name: the nearest of the names that would have been accepted, and
// the list of them when it is short enough to read in one line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

/// The name of `known` closest to `wrong` (edit distance, ignoring case), or empty when none is
/// close enough to be a likely misspelling (more than a third of its letters differ).
std::string nearestName(std::string_view wrong, const std::vector<std::string>& known);

/// A tail for an error about the unknown name `wrong`: "; did you mean \"X\"?" when one is near,
/// then " (one of: A, B, C)" when there are at most `listAtMost` names. Empty when there is
/// nothing to say.
std::string suggestName(std::string_view wrong, const std::vector<std::string>& known, size_t listAtMost = 24);

}  // namespace vantrel
