// Fuzz target for the texts of host messages: the field-list splitter and the numeric argument
// parsers on any text. std::invalid_argument from a parser is the documented refusal; any other
// exception, a crash or undefined behaviour is a finding, as is a split that does not join back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "module/bridge/host_call.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto fields = vantrel::splitFieldList(text);
  std::string joined;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) joined += '?';
    joined += fields[i];
  }
  if (fields.empty() || joined != text) __builtin_trap();

  try {
    (void)vantrel::parseHostInt(text);
  } catch (const std::invalid_argument&) {
  }
  try {
    const float v = vantrel::parseHostFloat(text);
    if (!std::isfinite(v)) __builtin_trap();  // NaN and infinities are refused
  } catch (const std::invalid_argument&) {
  }
  // Each field on its own, as the handlers read numbers out of field lists.
  for (const auto& field : fields) {
    try {
      (void)vantrel::parseHostInt(field);
    } catch (const std::invalid_argument&) {
    }
    try {
      (void)vantrel::parseHostFloat(field);
    } catch (const std::invalid_argument&) {
    }
  }
  return 0;
}
