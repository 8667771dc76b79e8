/*
 * Turns a time in seconds into label text: the minutes and seconds parts are cut to whole numbers
 * and padded to two digits.
 */
#include "module/timing/time_text.h"

#include <charconv>
#include <cmath>

namespace vantrel {

std::string twoDigits(long long v) {
  bool negative = v < 0;
  // Negating as unsigned keeps the smallest long long valid, whose magnitude a signed value cannot
  // hold.
  unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  std::string digits = std::to_string(magnitude);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

namespace {
long long wholeOf(float v) {
  // Casting NaN, infinity or an out-of-range float to an integer is undefined, so those cases are
  // settled first.
  if (!std::isfinite(v)) return 0;
  if (v > 9.2e18f) return static_cast<long long>(9.2e18);
  if (v < -9.2e18f) return static_cast<long long>(-9.2e18);
  return static_cast<long long>(v);
}
}  // namespace

float secondsPart(float seconds) { return std::floor(std::fmod(seconds, 60.0f)); }

float minutesPart(float seconds) { return std::fmod(std::floor(seconds / 60.0f), 60.0f); }

std::string timeText(float seconds) {
  return twoDigits(wholeOf(minutesPart(seconds))) + ":" + twoDigits(wholeOf(secondsPart(seconds)));
}

std::string floatText(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace vantrel
