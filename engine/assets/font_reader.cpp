// Fonts in packages (.ttf, .otf): the file's bytes, checked to be a TrueType or OpenType font.
#include <cstring>

#include "engine/assets/asset_readers.h"
#include "engine/assets/font.h"

namespace vantrel {
namespace {

Ref<Object> readFont(const AssetSource& s) {
  static const char* const tags[] = {"\x00\x01\x00\x00", "OTTO", "true", "typ1", "ttcf"};
  bool known = false;
  for (const char* tag : tags) known = known || (s.bytes.size() >= 12 && std::memcmp(s.bytes.data(), tag, 4) == 0);
  if (!known) throw AssetError("not a TrueType or OpenType font");
  auto f = makeObject<Font>();
  auto* p = reinterpret_cast<const uint8_t*>(s.bytes.data());
  f->data = std::make_shared<std::vector<uint8_t>>(p, p + s.bytes.size());
  f->source = s.path;
  return f;
}

}  // namespace
}  // namespace vantrel

VANTREL_ASSET_READER(ttf, ".ttf", &vantrel::readFont)
VANTREL_ASSET_READER(otf, ".otf", &vantrel::readFont)
