// Host calls and the texts that cross the host boundary.
//
// A host call is a static method of the host's bridge class, called with the player's current
// activity first. Every call looks the classes up again (nothing is cached), and a guarded call
// logs its fixed prefix followed by the failure's message and lets the caller go on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/host/java_bridge.h"

namespace vantrel {

/// The arguments of a host call after the activity: texts and booleans.
using HostArgs = std::vector<JavaValue>;

/// Makes the host call; throws JavaException (or any failure of the bridge) when it fails.
void callHostUnguarded(const std::string& method, const HostArgs& args = {});
/// Makes the host call; on failure logs `prefix` followed by the message and returns false.
bool callHost(std::string_view prefix, const std::string& method, const HostArgs& args = {});
/// `LoadVideo`, whose failure is logged on two lines: the message, then the stack trace.
void callHostLoadVideo();

/// A decimal integer as the host sends it (optional sign, digits, 32-bit range; surrounding
/// blanks allowed). Throws std::invalid_argument naming the text when it is anything else, so
/// that the handler ends before it stores anything.
int parseHostInt(std::string_view text);
/// A decimal number read as a 32-bit float (sign, digits, a fraction, an exponent). Throws
/// std::invalid_argument when the text is anything else, including "NaN" and "Infinity".
float parseHostFloat(std::string_view text);

/// Splits a field list at every '?'; empty fields remain (an empty text gives one empty field).
std::vector<std::string> splitFieldList(std::string_view text);

/// The most fields a photo path list or a theme field list may have (the host sends a few; ten
/// million empty fields once took gigabytes to split).
constexpr size_t kMaxListFields = 1000;

/// True, after logging "OPERATION refused: the list has N fields, more than 1000; nothing
/// changed", when `text` has more than kMaxListFields fields. Counted without splitting. A
/// handler checks it before it changes anything.
bool refuseLongFieldList(std::string_view operation, std::string_view text);

}  // namespace vantrel
