// Fuzz target for the text record JSON reader: any text read as a text record. A record that
// was read must write JSON that reads back to the same record. std::runtime_error for a bad
// text is fine; any other exception, a crash or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "module/content/text_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string json(reinterpret_cast<const char*>(data), size);
  vantrel::TextData record;
  try {
    record = vantrel::TextData::fromJson(json);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const vantrel::TextData again = vantrel::TextData::fromJson(record.toJson());
  if (again.Bdate != record.Bdate || again.Bmonth != record.Bmonth || again.data != record.data) __builtin_trap();
  return 0;
}
