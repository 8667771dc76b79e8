// How a recording made in several parts is split: each part (segment) encodes a range of the
// output slots, and the ranges follow from the expected length alone, so every process that
// makes a part of the same recording agrees on them.
#pragma once

#include <cstdint>

namespace vantrel::media {

/// Output slots [first, end); end < 0: to the end of the recording.
struct SlotRange {
  int64_t first = 0;
  int64_t end = -1;
  bool empty() const { return end >= 0 && end <= first; }
};

/// The slots of segment `index` (1 to `count`) of a recording expected to span `expectedSlots`
/// slots, with a keyframe every `keyframeSlots`. The expected slots are split into `count` nearly
/// equal runs of whole keyframe intervals, so each segment starts where the whole recording would
/// have a keyframe; with fewer intervals than segments, into nearly equal runs of slots. The last
/// segment runs on to the end, however long the recording turns out. A segment of a recording too
/// short for `count` parts is empty.
SlotRange segmentSlots(int64_t expectedSlots, int64_t keyframeSlots, int index, int count);

}  // namespace vantrel::media
