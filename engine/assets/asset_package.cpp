/*
 * Opens package archives, loads the assets in them on demand and runs the asynchronous forms of
 * both on one worker thread. An asynchronous call queues a job that runs the synchronous version,
 * turns exceptions into an error text and finishes the request the caller polls. Asset loads go
 * through the package's shared state, which caches each result by path and lets a reader load
 * further files recursively. Unloading drops the archive and the cache, after which new loads are
 * refused.
 */
#include "engine/assets/asset_package.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "engine/core/background.h"

#include "engine/assets/asset_readers.h"
#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"

namespace vantrel {

VANTREL_REGISTER(AssetPackage) {}

namespace {

/// The one background thread that reads packages, in the order loads were started.
class AssetWorker {
 public:
  static AssetWorker& instance() {
    static AssetWorker w;
    return w;
  }
  void post(std::function<void()> job) {
    // Counted before the job is queued, so the matching end in run cannot come first.
    BackgroundWork::begin();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      // The thread starts with the first job; doing so under the lock keeps two posters from both
      // starting it.
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
  }
  // Jobs still queued are run before the join returns, because run leaves its loop only once the
  // queue is empty.
  ~AssetWorker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, nothing left
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs without the mutex, so other threads, or the job itself, can post meanwhile. An
      // exception escaping here would end the process.
      job();  // jobs catch their own failures
      BackgroundWork::end();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::thread thread_;
  bool stop_ = false;
};

std::mutex gHookMutex;
AssetPackage::ReadHook gBeforeRead;

// The hook is copied under the lock and called outside it, so a hook that blocks or installs
// another hook does not deadlock.
void runReadHook(const std::string& packagePath, const std::string& asset) {
  AssetPackage::ReadHook hook;
  {
    std::lock_guard lock(gHookMutex);
    hook = gBeforeRead;
  }
  if (hook) hook(packagePath, asset);
}

// File name without folder and extension: "ui/menu.tmpl.json" gives "menu". The longer suffix is
// tried first, since ".json" alone would leave "menu.tmpl". A name whose only dot comes first,
// such as ".cfg", is kept whole.
std::string stem(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const char* suffix : {".tmpl.json", ".json"}) {
    std::string s(suffix);
    if (base.size() > s.size() && base.compare(base.size() - s.size(), s.size(), s) == 0)
      return base.substr(0, base.size() - s.size());
  }
  auto dot = base.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

}  // namespace

struct AssetPackage::State {
  std::mutex mutex;                        // guards archive, unloaded, loaded
  std::shared_ptr<PackageArchive> archive;
  bool unloaded = false;
  std::map<std::string, Ref<Object>> loaded;
  // The manifest and file list are filled in by open before the package is handed out and not
  // changed afterwards, so they are read without a lock.
  PackageManifest manifest;
  std::vector<std::string> files;

  // Loads are serialised per package; a load may recurse into the assets it names.
  std::recursive_mutex loadMutex;
  // Paths being read at this moment, from the outermost load down to the innermost.
  std::set<std::string> loading;
  // The last failed read (its message and the file at fault), under loadMutex: a read that fails
  // because a file it names failed ends its message with that file's message.
  std::string lastFailure;
  std::string lastFailureOrigin;

  // The load mutex is taken first and held throughout; the state mutex is held only for short
  // lookups, so unloading or asking for the unloaded state never waits for a read to finish.
  Ref<Object> loadPath(const std::string& path) {
    std::lock_guard loadLock(loadMutex);
    std::shared_ptr<PackageArchive> a;
    {
      std::lock_guard lock(mutex);
      if (auto it = loaded.find(path); it != loaded.end()) return it->second;
      // This copy keeps the archive alive for the read even if Unload drops the package's own
      // reference meanwhile.
      a = archive;
    }
    if (!a) throw std::logic_error("the package has been unloaded");
    if (!a->contains(path)) throw AssetError("no file \"" + path + "\" in the package");
    // Finished assets were returned from the cache above, so a path found here is still being read
    // further up the stack. If A names B and B names A, the second request for A stops here
    // instead of recursing without end.
    if (loading.count(path)) throw AssetError(path + ": refers to itself");
    const AssetReader* reader = findAssetReader(path);
    if (!reader) throw AssetError(path + ": no asset type reads this kind of file");
    loading.insert(path);
    // Removes the path on every way out, exceptions included; otherwise a failed asset would be
    // taken for a cycle on the next try.
    struct Done {
      std::set<std::string>& s;
      const std::string& p;
      ~Done() { s.erase(p); }
    } done{loading, path};
    Ref<Object> obj;
    // Forgets failures of earlier loads, so that only one from a file read during this load can
    // count as the cause.
    lastFailure.clear();
    // Finds the file to blame. If B fails with "B: bad" while A is being read, A's message "A: B:
    // bad" ends with B's, so the origin stays B. A message that does not end that way makes the
    // current path the origin.
    auto failed = [&](std::string message) {
      const bool nested = !lastFailure.empty() && message.size() >= lastFailure.size() &&
                          message.compare(message.size() - lastFailure.size(), lastFailure.size(), lastFailure) == 0;
      std::string origin = nested ? lastFailureOrigin : path;
      lastFailure = message;
      lastFailureOrigin = origin;
      return AssetError(message, origin);
    };
    try {
      std::vector<std::byte> bytes = a->read(path);
      AssetSource src{path, bytes, [this](const std::string& p) { return loadPath(p); }};
      obj = (*reader)(src);
    } catch (const PackageError& e) {
      throw failed(e.what());
    } catch (const std::logic_error&) {
      throw;
    } catch (const std::exception& e) {
      throw failed(path + ": " + e.what());
    }
    if (!obj.get()) throw AssetError(path + ": could not be read");
    if (obj->name.empty()) obj->name = stem(path);
    std::lock_guard lock(mutex);
    // Reached only on success, so a failed load is not cached and the next request reads the file
    // again.
    loaded[path] = obj;
    return obj;
  }
};

// ---------------------------------------------------------------- requests

Ref<AssetPackage> AssetPackageRequest::package() const {
  if (!isDone()) throw std::logic_error("the package load has not finished");
  std::lock_guard lock(mutex_);
  return package_;
}

std::string AssetPackageRequest::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void AssetPackageRequest::finish(Ref<AssetPackage> p, std::string error) {
  {
    std::lock_guard lock(mutex_);
    package_ = std::move(p);
    error_ = std::move(error);
  }
  // Stored last, with release order: a poller that sees done as true through the acquiring load in
  // isDone also finds the result and error in place.
  done_.store(true, std::memory_order_release);
}

Ref<Object> AssetRequest::asset() const {
  if (!isDone()) throw std::logic_error("the asset load has not finished");
  std::lock_guard lock(mutex_);
  return asset_;
}

std::string AssetRequest::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void AssetRequest::finish(Ref<Object> a, std::string error) {
  {
    std::lock_guard lock(mutex_);
    asset_ = std::move(a);
    error_ = std::move(error);
  }
  // As for package requests, the flag must follow the result, or asset() could return null for a
  // load that succeeded.
  done_.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------- package

AssetPackage::AssetPackage() : state_(std::make_shared<State>()) {}
AssetPackage::~AssetPackage() = default;

// Every template path is checked here, so a manifest naming an absent file fails on opening rather
// than at the first load of that template.
Ref<AssetPackage> AssetPackage::open(std::unique_ptr<PackageArchive> archive, std::string source) {
  if (!archive->contains(PackageManifest::kFileName))
    throw AssetError(std::string("no ") + PackageManifest::kFileName + " in the package");
  std::vector<std::byte> bytes = archive->read(PackageManifest::kFileName);
  PackageManifest manifest;
  try {
    manifest = PackageManifest::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const AssetError& e) {
    throw AssetError(std::string(PackageManifest::kFileName) + ": " + e.what());
  }
  for (const auto& [name, path] : manifest.templates)
    if (!archive->contains(path))
      throw AssetError(std::string(PackageManifest::kFileName) + ": templates." + name + ": no file \"" + path +
                       "\" in the package");
  auto p = makeObject<AssetPackage>();
  p->source_ = std::move(source);
  auto slash = p->source_.find_last_of('/');
  p->name = slash == std::string::npos ? p->source_ : p->source_.substr(slash + 1);
  // The entries must be copied out before the archive is moved into the state below.
  p->state_->files = archive->entries();
  p->state_->manifest = std::move(manifest);
  p->state_->archive = std::move(archive);
  return p;
}

// Turns any exception from opening into a null result; `error` is written only on failure.
Ref<AssetPackage> AssetPackage::LoadFromFile(const std::string& path, std::string* error, const PackageLimits& limits) {
  try {
    return open(PackageArchive::OpenFile(path, limits), path);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return {};
  }
}

Ref<AssetPackage> AssetPackage::LoadFromMemory(std::span<const std::byte> bytes, std::string* error,
                                               const PackageLimits& limits) {
  try {
    return open(PackageArchive::OpenMemory(bytes, limits), "(memory)");
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return {};
  }
}

std::shared_ptr<AssetPackageRequest> AssetPackage::LoadFromFileAsync(const std::string& path) {
  if (path.empty()) throw std::invalid_argument("no package path given");
  auto request = std::make_shared<AssetPackageRequest>();
  // The job shares ownership of the request, so the caller may drop its handle before the load
  // ends.
  AssetWorker::instance().post([request, path] {
    runReadHook(path, {});
    std::string error;
    Ref<AssetPackage> p = LoadFromFile(path, &error);
    // Logged before finish, so the reason is already in the log when a poller sees the request
    // done.
    if (!p.get()) logLine("AssetPackage: cannot load \"" + path + "\": " + error);
    request->finish(std::move(p), std::move(error));
  });
  return request;
}

void AssetPackage::setBeforeReadHook(ReadHook hook) {
  std::lock_guard lock(gHookMutex);
  gBeforeRead = std::move(hook);
}

Ref<Object> AssetPackage::LoadAsset(const std::string& name, const TypeInfo* type) {
  std::string path;
  {
    // Unload sets the flag and drops the archive under this same mutex, so the archive is present
    // whenever the flag is false. The lock must end before loadPath, which takes this
    // non-recursive mutex again.
    std::lock_guard lock(state_->mutex);
    if (state_->unloaded) throw std::logic_error("the package \"" + name + "\" comes from has been unloaded");
    auto it = state_->manifest.templates.find(name);
    // Template names win over file paths: a template called "a.json" hides a file of that path.
    if (it != state_->manifest.templates.end()) path = it->second;
    else if (state_->archive->contains(name)) path = name;
  }
  if (path.empty()) throw AssetError("no template or file named \"" + name + "\" in the package");
  Ref<Object> obj = state_->loadPath(path);
  // Checked after loading, so an asset of the wrong type still stays in the cache for a later
  // request with a fitting type.
  if (type && !obj->type().isA(*type))
    throw AssetError("\"" + name + "\" is a " + obj->type().name + ", not a " + type->name);
  return obj;
}

std::shared_ptr<AssetRequest> AssetPackage::LoadAssetAsync(const std::string& name) {
  return LoadAssetAsync(name, Object::staticType());
}

std::shared_ptr<AssetRequest> AssetPackage::LoadAssetAsync(const std::string& name, const TypeInfo& type) {
  // Catches only packages already unloaded at the call. If Unload comes before the job runs,
  // LoadAsset throws there and the request finishes with an error.
  if (unloaded()) throw std::logic_error("the package has been unloaded");
  auto request = std::make_shared<AssetRequest>();
  // The job keeps the package alive until it has run.
  Ref<AssetPackage> self = refTo(this);
  // Only the address is captured, so the type must outlive the queued job.
  const TypeInfo* wanted = &type;
  AssetWorker::instance().post([request, self, name, wanted] {
    runReadHook(self->source(), name);
    Ref<Object> obj;
    std::string error;
    try {
      obj = self->LoadAsset(name, wanted);
    } catch (const std::exception& e) {
      error = e.what();
      logLine("AssetPackage: cannot load \"" + name + "\" from \"" + self->source() + "\": " + error);
    }
    request->finish(std::move(obj), std::move(error));
  });
  return request;
}

void AssetPackage::Unload(bool unloadAllLoadedObjects) {
  std::map<std::string, Ref<Object>> loaded;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->unloaded) return;
    state_->unloaded = true;
    state_->archive.reset();  // a load still running holds its own reference until it ends
    // Swapped out so that the objects are destroyed, and the last references released, after the
    // mutex is free.
    loaded.swap(state_->loaded);
  }
  // Needs a current player; without one the references are merely dropped. A second Unload returns
  // early, so Unload(true) after Unload(false) destroys nothing.
  if (unloadAllLoadedObjects && Player::currentOrNull())
    for (auto& [path, obj] : loaded) Destroy(obj);
}

bool AssetPackage::unloaded() const {
  std::lock_guard lock(state_->mutex);
  return state_->unloaded;
}

std::vector<std::string> AssetPackage::templateNames() const {
  std::vector<std::string> out;
  for (const auto& [name, path] : state_->manifest.templates) out.push_back(name);
  return out;
}

// The reference is good for as long as the package lives, as Unload leaves the manifest in place.
const PackageManifest& AssetPackage::manifest() const { return state_->manifest; }

std::vector<std::string> AssetPackage::files() const { return state_->files; }

}  // namespace vantrel
