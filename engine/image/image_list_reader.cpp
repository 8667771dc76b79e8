#include "engine/image/image_list_reader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>

namespace vantrel {
namespace {
std::atomic<int> gWorkers{0};

// One photo; a failure to decode it at all (out of memory) is that photo's failure, on a worker
// thread or the caller's.
DecodedImage readPhoto(const std::string& path, int maxSize, bool pack) {
  try {
    DecodedImage image = ImageLoader::Read(path, maxSize);
    // A photo the encoder cannot pack stays unpacked: it still shows.
    if (pack && image.ok()) ImageLoader::Pack(image);
    return image;
  } catch (const std::exception& e) {
    DecodedImage image;
    image.error = "ImageLoader: \"" + path + "\": " + e.what();
    return image;
  }
}
}  // namespace

int ImageListReader::defaultWorkers() {
  if (int w = gWorkers.load(); w > 0) return w;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kMaxWorkers);
}

void ImageListReader::setDefaultWorkers(int workers) { gWorkers = std::max(0, workers); }

ImageListReader::ImageListReader(std::vector<std::string> paths, int maxSize, int workers)
    : ImageListReader(std::move(paths), maxSize, false, workers) {}

ImageListReader::ImageListReader(std::vector<std::string> paths, int maxSize, bool pack, int workers)
    : paths_(std::move(paths)), maxSize_(maxSize), pack_(pack), results_(paths_.size()) {
  if (workers <= 0) workers = defaultWorkers();
  const size_t threads = std::min(static_cast<size_t>(workers), paths_.size());
  if (threads < 2) return;  // nothing to overlap: takeNext() decodes in place
  threads_.reserve(threads);
  try {
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started do the work (none: takeNext() does it).
  }
}

ImageListReader::~ImageListReader() {
  stop();
  for (std::thread& t : threads_) t.join();
}

void ImageListReader::work() {
  // Photos are handed out in list order, so the one the caller waits for is always the oldest
  // one in progress.
  for (;;) {
    size_t i;
    {
      std::lock_guard lock(mutex_);
      if (stopped_ || nextToStart_ >= paths_.size()) return;
      i = nextToStart_++;
    }
    DecodedImage image = readPhoto(paths_[i], maxSize_, pack_);
    {
      std::lock_guard lock(mutex_);
      results_[i] = std::move(image);
    }
    done_.notify_all();
  }
}

std::optional<DecodedImage> ImageListReader::takeNext() {
  const size_t i = nextToTake_;
  if (i >= paths_.size()) return std::nullopt;
  if (threads_.empty()) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return std::nullopt;
    }
    ++nextToTake_;
    return readPhoto(paths_[i], maxSize_, pack_);
  }
  std::unique_lock lock(mutex_);
  if (stopped_) return std::nullopt;
  done_.wait(lock, [&] { return results_[i].has_value(); });
  ++nextToTake_;
  std::optional<DecodedImage> out = std::move(results_[i]);
  results_[i].reset();
  return out;
}

void ImageListReader::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
}

}  // namespace vantrel
