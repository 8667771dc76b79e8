#include "engine/record/segment_range.h"

#include <algorithm>

namespace vantrel::media {

SlotRange segmentSlots(int64_t expectedSlots, int64_t keyframeSlots, int index, int count) {
  if (count < 1 || index < 1 || index > count) return {0, 0};
  expectedSlots = std::max<int64_t>(0, expectedSlots);
  keyframeSlots = std::max<int64_t>(1, keyframeSlots);
  const int64_t intervals = expectedSlots / keyframeSlots;
  auto boundary = [&](int64_t i) {
    if (intervals >= count) return i * intervals / count * keyframeSlots;
    return i * expectedSlots / count;
  };
  SlotRange r;
  r.first = boundary(index - 1);
  r.end = index == count ? -1 : boundary(index);
  // The last one is empty too when the ones before it have taken every expected slot.
  if (index == count && r.first >= expectedSlots && index > 1) r.end = r.first;
  return r;
}

}  // namespace vantrel::media
