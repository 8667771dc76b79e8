/*
 * Draws numbers from one process-wide generator behind one mutex, so a seed repeats results only
 * if calls come in the same order across threads.
 */
#include "engine/core/random.h"

#include <mutex>
#include <random>

namespace vantrel {
namespace {
std::mutex mutex;
std::mt19937_64& engine() {
  static std::mt19937_64 e(0x5eed);
  return e;
}
}  // namespace

void Random::InitState(uint64_t seed) {
  std::lock_guard<std::mutex> lock(mutex);
  engine().seed(seed);
}

float Random::value() {
  std::lock_guard<std::mutex> lock(mutex);
  // 24 random bits give every float in [0, 1] on an even grid, 1 included.
  return static_cast<float>(engine()() >> 40) / static_cast<float>((1u << 24) - 1);
}

// Must not lock here: value() takes the non-recursive mutex itself.
float Random::Range(float min, float max) { return min + (max - min) * value(); }

int Random::Range(int min, int max) {
  if (max <= min) return min;
  std::lock_guard<std::mutex> lock(mutex);
  // Widened first, since max - min can overflow int: -2000000000 to 2000000000 spans 4000000000.
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
  return static_cast<int>(min + static_cast<int64_t>(engine()() % span));
}

}  // namespace vantrel
