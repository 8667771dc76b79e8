// How a recording made in segments is split into output slots.
#include <gtest/gtest.h>

#include "engine/record/segment_range.h"

namespace vantrel::media {
namespace {

struct Split {
  int64_t expected, keyframe;
  int count;
  std::vector<std::pair<int64_t, int64_t>> ranges;  // (first, end), end -1: on to the end
};

TEST(SegmentRange, SplitsByTheExpectedLengthAlone) {
  const Split cases[] = {
      {90, 30, 1, {{0, -1}}},
      // Whole keyframe intervals, as near to equal as they come.
      {90, 30, 3, {{0, 30}, {30, 60}, {60, -1}}},
      {900, 30, 4, {{0, 210}, {210, 450}, {450, 660}, {660, -1}}},
      {100, 30, 2, {{0, 30}, {30, -1}}},
      // Fewer intervals than segments: runs of slots.
      {60, 30, 3, {{0, 20}, {20, 40}, {40, -1}}},
      {10, 30, 4, {{0, 2}, {2, 5}, {5, 7}, {7, -1}}},
      // Too short for every segment to have a slot.
      {2, 30, 3, {{0, 0}, {0, 1}, {1, -1}}},
      {0, 30, 2, {{0, 0}, {0, 0}}},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.expected << " slots, " << c.count << " segments");
    for (int i = 1; i <= c.count; ++i) {
      const SlotRange r = segmentSlots(c.expected, c.keyframe, i, c.count);
      EXPECT_EQ(r.first, c.ranges[static_cast<size_t>(i - 1)].first) << "segment " << i;
      EXPECT_EQ(r.end, c.ranges[static_cast<size_t>(i - 1)].second) << "segment " << i;
    }
  }
}

TEST(SegmentRange, SegmentsTileTheRecording) {
  for (int64_t expected : {1, 29, 30, 31, 899, 3600, 54000})
    for (int count : {1, 2, 3, 7, 8, 15}) {
      int64_t next = 0;
      for (int i = 1; i <= count; ++i) {
        const SlotRange r = segmentSlots(expected, 30, i, count);
        ASSERT_EQ(r.first, next) << expected << " " << i << "/" << count;
        if (i < count) {
          ASSERT_GE(r.end, r.first);
          next = r.end;
        } else {
          EXPECT_TRUE(r.end < 0 || r.empty());
        }
        if (expected / 30 >= count) EXPECT_EQ(r.first % 30, 0) << "starts on a keyframe of the whole";
      }
    }
}

TEST(SegmentRange, OutOfRangeIndexIsEmpty) {
  EXPECT_TRUE(segmentSlots(90, 30, 0, 3).empty());
  EXPECT_TRUE(segmentSlots(90, 30, 4, 3).empty());
  EXPECT_TRUE(segmentSlots(90, 30, 1, 0).empty());
}

}  // namespace
}  // namespace vantrel::media
