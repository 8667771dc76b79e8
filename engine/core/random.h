// The engine's one source of randomness: seedable, so runs and tests repeat exactly.
#pragma once

#include <cstdint>

namespace vantrel {

struct Random {
  static void InitState(uint64_t seed);
  /// Uniform in [0, 1].
  static float value();
  /// Uniform in [min, max] for floats.
  static float Range(float min, float max);
  /// Uniform in [min, max) for integers (min when max <= min).
  static int Range(int min, int max);
};

}  // namespace vantrel
