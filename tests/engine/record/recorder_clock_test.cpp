// [Media][RecordingClock][Bitrate] the recording clock and the bitrate table.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/player.h"
#include "engine/record/device_capabilities.h"
#include "engine/record/recording_clock.h"

namespace vantrel::media {
namespace {

// Checks the recording clock against a hand-moved time source and under two kinds of player, then
// the bitrate chosen for a quality and device. A clock built without a source takes its time from
// the player's frame clock under a fixed step but not under a real-time one, so those tests create
// the Player first. In each case readings start from the clock's creation, leave out paused time
// and never decrease.
TEST(RecordingClock, ExcludesPausedIntervalsAndNeverRunsBackwards) {
  int64_t now = 1'000'000'000;  // any origin
  RecordingClock clock([&] { return now; });
  EXPECT_EQ(clock.timestampNs(), 0);
  EXPECT_FALSE(clock.paused());
  now += 5'000'000;
  EXPECT_EQ(clock.timestampNs(), 5'000'000);

  clock.setPaused(true);
  now += 1'000'000'000;
  EXPECT_TRUE(clock.paused());
  EXPECT_EQ(clock.timestampNs(), 5'000'000);
  clock.setPaused(true);  // a second pause changes nothing
  now += 1'000'000'000;
  EXPECT_EQ(clock.timestampNs(), 5'000'000);

  clock.setPaused(false);
  // Two seconds have passed since the first pause. Had the second setPaused(true) restarted the
  // interval, only one would be taken off and this would read 1,005,000,000.
  EXPECT_EQ(clock.timestampNs(), 5'000'000);
  now += 2'000'000;
  EXPECT_EQ(clock.timestampNs(), 7'000'000);
  clock.setPaused(false);  // unpausing a running clock changes nothing
  EXPECT_EQ(clock.timestampNs(), 7'000'000);

  now -= 1'000'000;  // a source that steps back does not take the clock with it
  EXPECT_EQ(clock.timestampNs(), 7'000'000);
}

TEST(RecordingClock, ReadsTheUnscaledTimeOfAFixedStepPlayer) {
  Player player(std::make_unique<FixedStepClock>(1.0 / 30));
  player.timeScale = 0;  // scaled time frozen: the clock must not care
  // Advances the player before the clock exists, so the zero reading below is relative to the
  // clock's creation.
  player.frame();
  RecordingClock clock;
  EXPECT_TRUE(clock.followsFrameClock());
  EXPECT_EQ(clock.timestampNs(), 0);
  for (int i = 0; i < 3; ++i) player.frame();
  EXPECT_NEAR(clock.timestampNs(), 3.0 / 30 * 1e9, 2);
  clock.setPaused(true);
  for (int i = 0; i < 60; ++i) player.frame();
  clock.setPaused(false);
  player.frame();
  // Three frames before the pause and one after make 4 / 30 s, about 133,333,333 ns; the 60 paused
  // frames add nothing. The 2 ns tolerance absorbs rounding.
  EXPECT_NEAR(clock.timestampNs(), 4.0 / 30 * 1e9, 2);
}

TEST(RecordingClock, UsesTheWallClockUnderARealTimePlayer) {
  Player player(std::make_unique<RealTimeClock>());
  RecordingClock clock;
  EXPECT_FALSE(clock.followsFrameClock());
  int64_t a = clock.timestampNs();
  int64_t b = clock.timestampNs();
  // Two quick readings may be equal, so only a step backwards fails.
  EXPECT_GE(b, a);
}

TEST(RecordingBitrate, FollowsTheQualityAndTheDevice) {
  struct Case {
    int quality;
    DeviceCapabilities device;
    int expected;
  };
  const DeviceCapabilities gyro{true, 0}, level31{false, 31}, level30{false, 30}, plain{false, 0};
  // A gyroscope or shader level 31 selects the lower rates; level 30 without a gyroscope does not.
  // Qualities outside 720, 480 and 360 return the bitrate passed in, 5961600, even with a
  // gyroscope.
  const Case cases[] = {
      {720, gyro, 2502895},    {480, gyro, 1689457},    {360, gyro, 844727},
      {720, level31, 2502895}, {480, level31, 1689457}, {360, level31, 844727},
      {720, level30, 6000000}, {480, level30, 4000000}, {360, level30, 2000000},
      {720, plain, 6000000},   {1080, gyro, 5961600},   {0, plain, 5961600},
  };
  for (const Case& c : cases)
    EXPECT_EQ(recordingBitrate(c.quality, 5961600, c.device), c.expected)
        << "quality " << c.quality << " gyroscope " << c.device.hasGyroscope << " level " << c.device.graphicsShaderLevel;
}

}  // namespace
}  // namespace vantrel::media
