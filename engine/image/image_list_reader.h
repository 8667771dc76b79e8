// Decodes a list of image files on worker threads and hands the results back in list order.
//
// A photo list is read the way a single loop would read it, only faster: the caller takes the
// results one by one, 0, 1, 2 ..., each as soon as it (and everything before it) is decoded, and
// may stop at any point; photos after that point that were not started are not read at all, and
// the ones already being decoded are thrown away. Workers log nothing and create no objects, so
// whatever the caller logs and builds comes out exactly as from a sequential loop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/image/image_loader.h"

namespace vantrel {

class ImageListReader {
 public:
  /// Starts decoding `paths` (each scaled to fit `maxSize`) on up to `workers` threads
  /// (0: defaultWorkers()). One path, or one worker, decodes on the calling thread in takeNext().
  ImageListReader(std::vector<std::string> paths, int maxSize, int workers = 0);
  /// As above; with `pack`, each photo is also packed on its worker (ImageLoader::Pack), so
  /// that what waits to be taken is compressed.
  ImageListReader(std::vector<std::string> paths, int maxSize, bool pack, int workers = 0);
  /// Stops handing out photos and waits for the ones being decoded.
  ~ImageListReader();
  ImageListReader(const ImageListReader&) = delete;
  ImageListReader& operator=(const ImageListReader&) = delete;

  size_t size() const { return paths_.size(); }
  /// The next photo in list order, waiting until it is decoded; nothing once all were taken or
  /// after stop().
  std::optional<DecodedImage> takeNext();
  /// No photo after those taken so far is started.
  void stop();

  /// Worker threads a list uses by default: the processor's cores, at most kMaxWorkers.
  static int defaultWorkers();
  /// Sets the workers of later lists (0: back to the processor's count); for measurements.
  static void setDefaultWorkers(int workers);
  static constexpr int kMaxWorkers = 8;

 private:
  void work();

  const std::vector<std::string> paths_;
  const int maxSize_;
  const bool pack_ = false;
  std::vector<std::optional<DecodedImage>> results_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable done_;
  size_t nextToStart_ = 0;  // guarded by mutex_
  size_t nextToTake_ = 0;   // the caller's thread only
  bool stopped_ = false;    // guarded by mutex_
};

}  // namespace vantrel
