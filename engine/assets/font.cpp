#include "engine/assets/font.h"

#include <fstream>
#include <iterator>

#include "engine/core/reflect.h"

namespace vantrel {

Ref<Font> Font::FromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (bytes->empty()) return {};
  auto f = makeObject<Font>();
  f->data = std::move(bytes);
  f->source = path;
  auto slash = path.find_last_of('/');
  f->name = slash == std::string::npos ? path : path.substr(slash + 1);
  return f;
}

Ref<Font> Font::Default() {
  static Ref<Font> f = FromFile(std::string(VANTREL_FONT_DIR) + "/DejaVuSans.ttf");
  return f;
}

VANTREL_REGISTER(Font) { t.field("source", &Font::source); }

}  // namespace vantrel
