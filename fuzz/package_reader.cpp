// Fuzz target for the package reader: any bytes as a package, then every file in it loaded
// through the asset readers (templates, images, materials, sprites, render textures, fonts).
// A failed load is fine; a crash, a leak or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/assets/asset_package.h"
#include "engine/core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    vantrel::setLogToStderr(false);
    return true;
  }();
  (void)quiet;
  vantrel::PackageLimits limits;
  limits.maxEntries = 256;
  limits.maxEntryBytes = 4 << 20;
  limits.maxTotalBytes = 16 << 20;
  std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  vantrel::Ref<vantrel::AssetPackage> package = vantrel::AssetPackage::LoadFromMemory(bytes, nullptr, limits);
  if (!package.get()) return 0;
  for (const auto& name : package->templateNames()) {
    try {
      package->LoadAsset(name);
    } catch (const std::exception&) {
    }
  }
  for (const auto& file : package->files()) {
    try {
      package->LoadAsset(file);
    } catch (const std::exception&) {
    }
  }
  package->Unload(false);
  return 0;
}
