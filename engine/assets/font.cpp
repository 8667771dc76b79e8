/*
 * Makes Font objects in two forms: FromFile loads the whole file into `data`, while OnDisk only
 * records the path in `file`. Both give an empty Ref when there is no usable file, which is what
 * lets Default move on to the fallback chain.
 */
#include "engine/assets/font.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/assets/font_fallback.h"
#include "engine/core/reflect.h"

namespace vantrel {
namespace {

std::string fileName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Ref<Font> Font::FromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  auto bytes =
      std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (bytes->empty()) return {};
  auto f = makeObject<Font>();
  f->data = std::move(bytes);
  f->source = path;
  f->name = fileName(path);
  return f;
}

Ref<Font> Font::OnDisk(const std::string& path) {
  // With the error_code overload a file system error counts as no file instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  auto f = makeObject<Font>();
  f->file = path;
  f->source = path;
  f->name = fileName(path);
  return f;
}

Ref<Font> Font::Default() {
  // Read once, on the first call: a failed read is not retried, and later calls go on to the
  // chain.
  static Ref<Font> bundled = FromFile(std::string(VANTREL_FONT_DIR) + "/DejaVuSans.ttf");
  if (bundled.get()) return bundled;
  return FontFallback::first();
}

VANTREL_REGISTER(Font) { t.field("source", &Font::source); }

}  // namespace vantrel
