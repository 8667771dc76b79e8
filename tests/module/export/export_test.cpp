// The recording file name and the composition table of the output scene.
#include <gtest/gtest.h>

#include "module/content/card_spam.h"
#include "module/export/replay_cam.h"

namespace vantrel {
namespace {

// Checks two pure functions of the export: the recording's file name made from a calendar time,
// and the output size looked up by composition code and quality. at() builds the time from
// ordinary calendar numbers; std::tm counts years from 1900 and months from 0, so 2021 and 3 are
// stored as 121 and 2.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Recordings twelve hours apart to the second once shared a name (a 12-hour clock without AM/PM).
TEST(RecordingFileName, TwentyFourHourClock) {
  EXPECT_EQ(recordingFileName(at(2021, 3, 3, 14, 5, 9)), "Vantrel-030321-140509.mp4");
  EXPECT_EQ(recordingFileName(at(2021, 3, 3, 2, 5, 9)), "Vantrel-030321-020509.mp4") << "02:00 and 14:00 differ";
  // The date digits run day, month, two-digit year: 31 December 2021 becomes 311221, and 9 January
  // 2009 below becomes 090109.
  EXPECT_EQ(recordingFileName(at(2021, 12, 31, 0, 0, 0)), "Vantrel-311221-000000.mp4") << "midnight is 00";
  EXPECT_EQ(recordingFileName(at(2009, 1, 9, 12, 59, 59)), "Vantrel-090109-125959.mp4");
  EXPECT_EQ(recordingFileName(at(2009, 1, 9, 23, 59, 59)), "Vantrel-090109-235959.mp4");
}

TEST(Composition, TableRowsAndOutsiders) {
  struct Case {
    int code, quality, width, height;
  };
  const Case rows[] = {{1, 720, 720, 1280}, {1, 480, 480, 854}, {1, 360, 360, 640},
                       {2, 720, 720, 900},  {2, 480, 480, 600}, {2, 360, 360, 450},
                       {3, 720, 720, 720},  {3, 480, 480, 480}, {3, 360, 360, 360}};
  for (const Case& c : rows) {
    CompositionRow row;
    ASSERT_TRUE(compositionRow(c.code, c.quality, &row)) << c.code << " " << c.quality;
    EXPECT_EQ(row.width, c.width);
    EXPECT_EQ(row.height, c.height);
    // Codes count from 1 and orientations from 0, so code 3 gives orientation 2.
    EXPECT_EQ(row.orientation, c.code - 1);
  }
  // 1080 and 0 are no qualities of the table, and codes 0 and 4 lie just outside it. The row
  // pointer is null, so a refused lookup must not write through it.
  for (auto [code, quality] : {std::pair{1, 1080}, {0, 720}, {4, 480}, {2, 0}})
    EXPECT_FALSE(compositionRow(code, quality, nullptr)) << code << " " << quality;
}

}  // namespace
}  // namespace vantrel
