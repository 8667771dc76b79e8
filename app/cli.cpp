/*
 * Checks text from the command line and words the complaints about it. The validators follow
 * CLI11's convention, where an empty string accepts the value and any other text is the error, and
 * they quote the refused text through `shortened`. `failure` and `usageError` return their exit
 * code, so a command can print and leave in one `return`.
 */
#include "app/cli.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace vantrel::app {
namespace {

// A stream drops trailing zeros, so a limit reads "0.1" where `std::to_string` would give
// "0.100000".
std::string numberText(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

int print(const std::string& message, int code) {
  // `reasonFrom` reads error output line by line and keeps only a line with the prefix, so a
  // message split over two lines would lose its second part there.
  std::string line = message;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "vantrel: %s\n", line.c_str());
  return code;
}

}  // namespace

int failure(const std::string& message) { return print(message, kExitFailure); }
int usageError(const std::string& message) { return print(message, kExitUsage); }

std::string shortened(const std::string& text, size_t max) {
  std::string out;
  for (char c : text.substr(0, std::min(text.size(), max))) out += (c == '\n' || c == '\r') ? ' ' : c;
  // The note comes on top of `max`: 100 bytes with a limit of 40 give the first 40 and "... (100
  // bytes)".
  if (text.size() > max) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

CLI::Validator numberIn(double min, double max, const std::string& unit) {
  const std::string range = "a number from " + numberText(min) + " to " + numberText(max) + (unit.empty() ? "" : " " + unit);
  return CLI::Validator(
      [min, max, range](std::string& s) -> std::string {
        double v = 0;
        // Parsing must reach the end of the text, so "5s" is refused. "nan" does parse and would
        // pass both range comparisons, which is why `isfinite` is needed.
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v) || v < min || v > max)
          return "must be " + range + ", not '" + shortened(s, 40) + "'";
        return {};
      },
      range);
}

CLI::Validator wholeNumberIn(long min, long max) {
  const std::string range = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  return CLI::Validator(
      [min, max, range](std::string& s) -> std::string {
        long v = 0;
        // "1.5" stops at the dot and is refused; a number too large for `long` sets `ec`.
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v < min || v > max)
          return "must be " + range + ", not '" + shortened(s, 40) + "'";
        return {};
      },
      range);
}

std::string mp4OutputProblem(const std::string& s) {
  if (s == "-")
    return "must be a file ending in .mp4, not '-': a video cannot be written to standard output "
           "(its index goes at the front once it is complete)";
  const size_t dot = s.rfind('.');
  const size_t slash = s.rfind('/');
  // A dot before the last slash belongs to a folder, so "out.d/video" has no extension.
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : s.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Also refuses ".mp4" and "dir/.mp4", which have nothing before the extension.
  if (ext == ".mp4" && s.size() > 4 && s[s.size() - 5] != '/') return {};
  return "must be a file ending in .mp4, not '" + shortened(s, 60) + "': the video is written as MP4 only" +
         (ext.empty() || ext == ".mp4" ? std::string() : ", never as " + ext);
}

}  // namespace vantrel::app
