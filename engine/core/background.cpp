/*
 * Counts work handed to other threads under one mutex and wakes the waiters when the count falls
 * back to zero.
 */
#include "engine/core/background.h"

#include <condition_variable>
#include <mutex>

namespace vantrel {
namespace {
std::mutex mutex;
std::condition_variable idle;
int count = 0;
}  // namespace

void BackgroundWork::begin() {
  std::lock_guard lock(mutex);
  ++count;
}

void BackgroundWork::end() {
  std::lock_guard lock(mutex);
  // An end() without a matching begin() is ignored, so the count cannot go negative.
  if (count > 0 && --count == 0) idle.notify_all();
}

void BackgroundWork::waitIdle() {
  std::unique_lock lock(mutex);
  idle.wait(lock, [] { return count == 0; });
}

int BackgroundWork::running() {
  std::lock_guard lock(mutex);
  return count;
}

}  // namespace vantrel
