// Asset readers: how a file inside a package becomes an asset object.
//
// Each asset type registers a reader for the file-name suffix its files carry (".png", ".jpg",
// ".ttf", ".clip.json", ".controller.json", ".mat.json", ".rt.json", ...), next to the type itself,
// so that a type's file form lives beside its code. The package loader picks the reader with the
// longest matching suffix. Readers run on the package loader's worker thread: they must not touch
// the world (no GameObjects, no Player), only build the asset.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/object.h"

namespace vantrel {

/// A bad asset file. The message says what is wrong; the loader adds the file (and JSON path).
/// A package load also says which file the fault is in (`origin`): the file asked for, or the
/// one it names whose own load failed, so that a checker can report the fault once, at its file,
/// rather than again for every file that leads to it.
class AssetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  AssetError(const std::string& what, std::string origin) : std::runtime_error(what), origin_(std::move(origin)) {}
  /// The package path of the file at fault; empty when not known.
  const std::string& origin() const { return origin_; }

 private:
  std::string origin_;
};

/// What a reader gets: the file's path in the package, its bytes, and a way to reach other assets
/// of the same package by path (a controller naming its clips, a material naming its textures).
/// `resolve` loads the asset on first use and throws AssetError when it does not exist or fails.
struct AssetSource {
  std::string path;
  std::span<const std::byte> bytes;
  std::function<Ref<Object>(const std::string& path)> resolve;

  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

using AssetReader = std::function<Ref<Object>(const AssetSource&)>;

/// Registers the reader for files ending in `suffix` (compared without case). Registering a
/// suffix again replaces its reader. Call at static-initialisation time or before any load.
void registerAssetReader(std::string suffix, AssetReader reader);
/// The reader for `path` (longest matching suffix), or nullptr when no type claims it.
const AssetReader* findAssetReader(std::string_view path);

}  // namespace vantrel

/// Registers a reader at static-initialisation time:
///   VANTREL_ASSET_READER(clip, ".clip.json", [](const AssetSource& s) -> Ref<Object> { ... });
#define VANTREL_ASSET_READER(tag, suffix, ...)                         \
  namespace {                                                          \
  const bool vantrel_asset_reader_##tag = [] {                         \
    ::vantrel::registerAssetReader(suffix, __VA_ARGS__);               \
    return true;                                                       \
  }();                                                                 \
  }
