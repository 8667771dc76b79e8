#include "engine/assets/font_fallback.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "engine/core/log.h"

namespace vantrel {
namespace {

struct SetDeleter {
  void operator()(hb_set_t* s) const { hb_set_destroy(s); }
};

// One font file of the chain. Its character map is read on the first question (and kept as a
// set, a few kilobytes even for CJK); the Font itself is made when a cluster picks it.
struct Entry {
  std::string path;
  bool probed = false;
  bool usable = false;
  bool colour = false;
  std::unique_ptr<hb_set_t, SetDeleter> coverage;
  Ref<Font> font;
};

struct Chain {
  std::mutex mutex;
  FontFallback::Provider provider;
  std::vector<std::string> sources;
  bool expanded = true;  // nothing set: an empty chain
  std::vector<Entry> entries;
  std::set<std::string> told;  // sources and files already reported as unusable
};

Chain& chain() {
  static Chain* c = new Chain;  // lives to the end: fonts may be asked for from static teardown
  return *c;
}

bool isFontFile(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

void tell(Chain& c, const std::string& key, const std::string& line) {
  if (c.told.insert(key).second) logLine(line);
}

// Resolves the provider and turns folders into their font files; under the chain's lock.
void expand(Chain& c) {
  if (c.provider) {
    c.sources = c.provider();
    c.provider = nullptr;
    c.expanded = false;
  }
  if (c.expanded) return;
  c.expanded = true;
  c.entries.clear();
  std::set<std::string> seen;
  auto add = [&](const std::string& path) {
    if (seen.insert(path).second) c.entries.push_back(Entry{path});
  };
  for (const std::string& source : c.sources) {
    std::error_code ec;
    if (std::filesystem::is_directory(source, ec)) {
      std::vector<std::string> files;
      std::filesystem::recursive_directory_iterator it(source,
                                                       std::filesystem::directory_options::skip_permission_denied, ec);
      for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && isFontFile(it->path())) files.push_back(it->path().string());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) add(f);
    } else if (std::filesystem::is_regular_file(source, ec)) {
      add(source);
    } else {
      tell(c, source, "Fallback font source '" + source + "' does not exist; skipped");
    }
  }
}

void probe(Chain& c, Entry& e) {
  if (e.probed) return;
  e.probed = true;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(e.path.c_str());  // mapped, not read
  hb_face_t* face = blob ? hb_face_create(blob, 0) : nullptr;
  if (face && hb_face_get_glyph_count(face) > 0) {
    e.coverage.reset(hb_set_create());
    hb_face_collect_unicodes(face, e.coverage.get());
    e.colour = hb_ot_color_has_png(face) || hb_ot_color_has_layers(face);
    e.usable = !hb_set_is_empty(e.coverage.get());
  }
  if (face) hb_face_destroy(face);
  if (blob) hb_blob_destroy(blob);
  if (!e.usable) tell(c, e.path, "Fallback font '" + e.path + "' cannot be read; skipped");
}

bool covers(const Entry& e, std::span<const char32_t> cps) {
  for (char32_t cp : cps)
    if (!hb_set_has(e.coverage.get(), cp)) return false;
  return true;
}

Ref<Font> fontOf(Entry& e) {
  if (!e.font.get()) e.font = Font::OnDisk(e.path);
  return e.font;
}

}  // namespace

void FontFallback::setSources(std::vector<std::string> paths) {
  Chain& c = chain();
  std::lock_guard lock(c.mutex);
  c.provider = nullptr;
  c.sources = std::move(paths);
  c.expanded = false;
}

void FontFallback::setSourceProvider(Provider provider) {
  Chain& c = chain();
  std::lock_guard lock(c.mutex);
  c.provider = std::move(provider);
  c.sources.clear();
  c.entries.clear();
  c.expanded = !c.provider;
}

std::vector<std::string> FontFallback::sources() {
  Chain& c = chain();
  std::lock_guard lock(c.mutex);
  if (c.provider) expand(c);
  return c.sources;
}

Ref<Font> FontFallback::fontFor(std::span<const char32_t> codepoints, bool preferColour) {
  Chain& c = chain();
  std::lock_guard lock(c.mutex);
  expand(c);
  // Colour fonts first for an emoji cluster, then (or otherwise) every font in order. The
  // colour pass probes the whole chain once: whether a font has colour glyphs is only known
  // after opening it.
  for (int pass = preferColour ? 0 : 1; pass < 2; ++pass)
    for (Entry& e : c.entries) {
      probe(c, e);
      if (!e.usable || (pass == 0 && !e.colour)) continue;
      if (covers(e, codepoints)) {
        if (auto f = fontOf(e); f.get()) return f;
      }
    }
  return {};
}

Ref<Font> FontFallback::first() {
  Chain& c = chain();
  std::lock_guard lock(c.mutex);
  expand(c);
  for (Entry& e : c.entries) {
    probe(c, e);
    if (e.usable)
      if (auto f = fontOf(e); f.get()) return f;
  }
  return {};
}

size_t FontFallback::size() {
  Chain& c = chain();
  std::lock_guard lock(c.mutex);
  expand(c);
  return c.entries.size();
}

}  // namespace vantrel
