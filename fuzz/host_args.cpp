// Fuzz target for the texts of host messages: the field-list splitter and the numeric argument
// parsers on any text. Every number a host message carries goes through one of the two parsers:
// parseHostInt for the orientation code (themeSize), the quality (SaveVideo), the platform
// version (checkAndroidVersion) and the navigation bar height (NavigationHeigth); parseHostFloat
// for the seconds per slide (ChangeDuration, on both of its receivers).
//
// Each parser is checked against a plain reference reading of the same grammar: optional blanks,
// an optional sign, decimal digits (for numbers: a fraction and an exponent too), optional
// blanks. std::invalid_argument is the documented refusal; any other exception, a crash,
// undefined behaviour, a value other than the reference's, a text accepted that the grammar does
// not allow, or a split that does not join back is a finding.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "module/bridge/host_call.h"

namespace {

std::string_view trim(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

size_t digitsAt(std::string_view t, size_t i) {
  size_t n = 0;
  while (i + n < t.size() && std::isdigit(static_cast<unsigned char>(t[i + n]))) ++n;
  return n;
}

// [+-]?digits
bool integerForm(std::string_view t) {
  size_t i = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  const size_t n = digitsAt(t, i);
  return n > 0 && i + n == t.size();
}

// [+-]?(digits[.digits?] | .digits)([eE][+-]?digits)?
bool numberForm(std::string_view t) {
  size_t i = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  const size_t whole = digitsAt(t, i);
  i += whole;
  size_t fraction = 0;
  if (i < t.size() && t[i] == '.') {
    fraction = digitsAt(t, i + 1);
    i += 1 + fraction;
  }
  if (whole == 0 && fraction == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t exponent = digitsAt(t, i);
    if (exponent == 0) return false;
    i += exponent;
  }
  return i == t.size();
}

void checkInt(std::string_view text) {
  const std::string_view t = trim(text);
  bool accepted = true;
  int value = 0;
  try {
    value = vantrel::parseHostInt(text);
  } catch (const std::invalid_argument&) {
    accepted = false;
  }
  if (!integerForm(t)) {
    if (accepted) __builtin_trap();  // accepted a text outside the grammar
    return;
  }
  const std::string s(t);
  errno = 0;
  const long long expected = std::strtoll(s.c_str(), nullptr, 10);
  const bool inRange = errno != ERANGE && expected >= INT_MIN && expected <= INT_MAX;
  if (accepted != inRange || (accepted && value != expected)) __builtin_trap();
}

void checkFloat(std::string_view text) {
  const std::string_view t = trim(text);
  bool accepted = true;
  float value = 0;
  try {
    value = vantrel::parseHostFloat(text);
  } catch (const std::invalid_argument&) {
    accepted = false;
  }
  if (!numberForm(t)) {
    if (accepted) __builtin_trap();  // accepted a text outside the grammar ("inf", hexadecimal, ...)
    return;
  }
  const std::string s(t);
  errno = 0;
  const float expected = std::strtof(s.c_str(), nullptr);
  if (accepted) {
    if (!std::isfinite(value) || value != expected) __builtin_trap();
  } else if (errno != ERANGE && std::isnormal(expected)) {
    __builtin_trap();  // refused a plain number that a float holds
  }
  // Results too small for a normal float and zero are left to the parser: both readings are fair.
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto fields = vantrel::splitFieldList(text);
  std::string joined;
  size_t separators = 0;
  for (char c : text) separators += c == '?';
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) joined += '?';
    joined += fields[i];
    if (fields[i].find('?') != std::string::npos) __builtin_trap();
  }
  if (fields.size() != separators + 1 || joined != text) __builtin_trap();
  // The bound the handlers check before they split counts the same fields as the splitter.
  if (vantrel::refuseLongFieldList("fuzz", text) != (fields.size() > vantrel::kMaxListFields)) __builtin_trap();

  checkInt(text);
  checkFloat(text);
  // Each field on its own, as the handlers read numbers out of field lists.
  for (const auto& field : fields) {
    checkInt(field);
    checkFloat(field);
  }
  return 0;
}
