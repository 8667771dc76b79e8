/*
 * Keeps a table from file suffix to reader, guarded by a mutex and matched without regard to case
 * because both suffixes and paths are lowered.
 */
#include "engine/assets/asset_readers.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace vantrel {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct Readers {
  std::mutex mutex;
  std::map<std::string, AssetReader> bySuffix;
};

// Built on first use, so readers can be registered from static initialisers in any order.
Readers& readers() {
  static Readers r;
  return r;
}

}  // namespace

void registerAssetReader(std::string suffix, AssetReader reader) {
  Readers& r = readers();
  std::lock_guard lock(r.mutex);
  r.bySuffix[lower(suffix)] = std::move(reader);
}

// The longest matching suffix wins: for "x.tmpl.json", ".tmpl.json" beats ".json". An empty suffix
// never matches, and null means no reader fits.
const AssetReader* findAssetReader(std::string_view path) {
  Readers& r = readers();
  const std::string p = lower(path);
  std::lock_guard lock(r.mutex);
  const AssetReader* best = nullptr;
  size_t bestLen = 0;
  for (const auto& [suffix, reader] : r.bySuffix) {
    if (suffix.size() > bestLen && p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0) {
      best = &reader;
      bestLen = suffix.size();
    }
  }
  return best;  // map nodes are stable; entries are only replaced, never erased
}

}  // namespace vantrel
