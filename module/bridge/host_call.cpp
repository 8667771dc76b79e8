/*
 * Makes static calls on the host's bridge class and turns texts from the host into numbers and
 * field lists. Both callHost and callHostLoadVideo go through callHostUnguarded and differ only in
 * how a failure is logged. The parsers and the list check are independent of those calls: they
 * report bad text by throwing or returning true, so a handler must run them before it changes its
 * state.
 */
#include "module/bridge/host_call.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "engine/core/log.h"

namespace vantrel {
namespace {

// The offending text in a message, shortened: a host can send anything.
std::string quoted(std::string_view text) {
  constexpr size_t kMax = 40;
  std::string s(text.substr(0, kMax));
  // Control characters become blanks, so a text with line breaks still makes a message of one
  // line.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return "\"" + s + (text.size() > kMax ? "...\"" : "\"");
}

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

}  // namespace

void callHostUnguarded(const std::string& method, const HostArgs& args) {
  const HostClassNames& names = hostClassNames();
  auto player = findJavaClass(names.playerClass);
  JavaValue activity = player->getStatic(names.activityField);
  auto bridge = findJavaClass(names.bridgeClass);
  HostArgs all;
  all.reserve(args.size() + 1);
  // The activity goes in first because the bridge methods take it ahead of their own arguments.
  all.push_back(activity);
  all.insert(all.end(), args.begin(), args.end());
  bridge->callStatic(method, all);
}

bool callHost(std::string_view prefix, const std::string& method, const HostArgs& args) {
  return guarded(prefix, [&] { callHostUnguarded(method, args); });
}

void callHostLoadVideo() {
  try {
    callHostUnguarded("LoadVideo");
  } catch (const JavaException& e) {
    logLine(std::string("LoadVideo Ex : ") + e.what());
    logLine("LoadVideo StackTrace Ex : " + e.stackTrace());
  } catch (...) {
    // Other failures carry no stack trace, so the message fills both lines and the log keeps its
    // two-line form.
    const std::string message = currentExceptionMessage();
    logLine("LoadVideo Ex : " + message);
    logLine("LoadVideo StackTrace Ex : " + message);
  }
}

int parseHostInt(std::string_view text) {
  std::string_view t = trimmed(text);
  // One sign at most: from_chars reads '-' itself, so a '+' is dropped only when a digit follows.
  if (t.size() > 1 && t.front() == '+' && t[1] != '-') t.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // from_chars stops at the first character it can't use, so "12px" is caught by the end check,
  // while "3000000000" is caught by ec as out of range.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size())
    throw std::invalid_argument("Input string was not in a correct format: " + quoted(text));
  return value;
}

float parseHostFloat(std::string_view text) {
  std::string_view t = trimmed(text);
  if (t.size() > 1 && t.front() == '+' && t[1] != '-') t.remove_prefix(1);
  // Only plain decimal forms: from_chars would also take "inf", "nan" and hexadecimal.
  bool digits = false, other = false;
  for (char c : t) {
    if (std::isdigit(static_cast<unsigned char>(c))) digits = true;
    else if (c != '-' && c != '.' && c != 'e' && c != 'E' && c != '+') other = true;
  }
  float value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
  if (!digits || other || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value))
    throw std::invalid_argument("Input string was not in a correct format: " + quoted(text));
  return value;
}

bool refuseLongFieldList(std::string_view operation, std::string_view text) {
  // Fields are one more than the marks, as in splitFieldList: "a?b?" has two marks and three
  // fields, the last one empty.
  const size_t fields = static_cast<size_t>(std::count(text.begin(), text.end(), '?')) + 1;
  if (fields <= kMaxListFields) return false;
  logLine(std::string(operation) + " refused: the list has " + std::to_string(fields) + " fields, more than " +
          std::to_string(kMaxListFields) + "; nothing changed");
  return true;
}

std::vector<std::string> splitFieldList(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t q = text.find('?', start);
    if (q == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, q - start));
    start = q + 1;
  }
}

}  // namespace vantrel
