// Asset packages: zip archives of templates and the assets they use, loaded off the main thread.
//
//   auto request = AssetPackage::LoadFromFileAsync(path);      // throws on an empty path
//   co_await WaitUntilDone(request);
//   Ref<AssetPackage> package = request->package();            // null when it could not be read
//   auto load = package->LoadAssetAsync(name, Template::staticType());
//   co_await WaitUntilDone(load);
//   Ref<Template> t = load->asset().as<Template>();            // null unless it is a template
//   package->Unload(false);                                     // t stays usable
//
// Reading, parsing and decoding run on the asset worker thread; the main thread only polls the
// requests. A failed load is logged once ("AssetPackage: ...") and gives a null result.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/asset_readers.h"
#include "engine/assets/package_archive.h"
#include "engine/assets/package_manifest.h"
#include "engine/core/component.h"
#include "engine/core/routine.h"

namespace vantrel {

class AssetPackage;

/// A package load in flight.
class AssetPackageRequest : public AsyncOperation {
 public:
  bool isDone() const override { return done_.load(std::memory_order_acquire); }
  /// The loaded package, or null when the file could not be opened or read. Throws
  /// std::logic_error while the load is still running.
  Ref<AssetPackage> package() const;
  /// Why the load failed; empty on success or while running.
  std::string error() const;

 private:
  friend class AssetPackage;
  void finish(Ref<AssetPackage> p, std::string error);
  mutable std::mutex mutex_;
  Ref<AssetPackage> package_;
  std::string error_;
  std::atomic<bool> done_{false};
};

/// A load of one named template or asset from a package.
class AssetRequest : public AsyncOperation {
 public:
  bool isDone() const override { return done_.load(std::memory_order_acquire); }
  /// The loaded asset, or null when it does not exist, fails to load or is not of the asked type.
  /// Throws std::logic_error while the load is still running.
  Ref<Object> asset() const;
  std::string error() const;

 private:
  friend class AssetPackage;
  void finish(Ref<Object> a, std::string error);
  mutable std::mutex mutex_;
  Ref<Object> asset_;
  std::string error_;
  std::atomic<bool> done_{false};
};

/// An opened package. Assets are loaded on demand, once each, and shared by every template of
/// the package that names them.
class AssetPackage : public Object {
  VANTREL_OBJECT(AssetPackage, Object)
 public:
  AssetPackage();
  ~AssetPackage() override;

  /// Starts loading the package file at `path` on the asset worker. Throws std::invalid_argument
  /// when `path` is empty; every other failure shows as a finished request without a package.
  static std::shared_ptr<AssetPackageRequest> LoadFromFileAsync(const std::string& path);
  /// Runs `hook` on the asset worker just before it reads a package file: with the file's path
  /// and an empty name before opening it, with the path and the asset's name before loading an
  /// asset from it (empty hook: none). A test seam for what happens to the file between the
  /// request and the read.
  using ReadHook = std::function<void(const std::string& packagePath, const std::string& asset)>;
  static void setBeforeReadHook(ReadHook hook);
  /// The same, synchronously (tools). Null on failure, with the reason in `error`.
  static Ref<AssetPackage> LoadFromFile(const std::string& path, std::string* error = nullptr,
                                        const PackageLimits& limits = {});
  /// A package from bytes in memory (tests, fuzzing). Null on failure, with the reason in `error`.
  static Ref<AssetPackage> LoadFromMemory(std::span<const std::byte> bytes, std::string* error = nullptr,
                                          const PackageLimits& limits = {});

  /// Starts loading the template named `name` in the manifest, or else the file at path `name`.
  /// With a type, an asset of another type gives a null result. Throws std::logic_error once the
  /// package has been unloaded.
  std::shared_ptr<AssetRequest> LoadAssetAsync(const std::string& name);
  std::shared_ptr<AssetRequest> LoadAssetAsync(const std::string& name, const TypeInfo& type);
  /// The same, synchronously. Throws AssetError (with file and JSON path) on failure and
  /// std::logic_error once unloaded.
  Ref<Object> LoadAsset(const std::string& name, const TypeInfo* type = nullptr);

  /// Closes the archive. Templates and assets already taken stay usable; with
  /// `unloadAllLoadedObjects` they are destroyed too. Loads still running finish normally.
  void Unload(bool unloadAllLoadedObjects);
  bool unloaded() const;

  /// Names of the templates the manifest offers, sorted.
  std::vector<std::string> templateNames() const;
  const PackageManifest& manifest() const;
  /// Every file in the package, sorted.
  std::vector<std::string> files() const;
  /// Where the package came from (its file path), for messages.
  const std::string& source() const { return source_; }

  struct State;

 private:
  static Ref<AssetPackage> open(std::unique_ptr<PackageArchive> archive, std::string source);
  std::shared_ptr<State> state_;
  std::string source_;
};

}  // namespace vantrel
