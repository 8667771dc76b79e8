/*
 * Checks that an empty Player can run one frame and counts it.
 */
#include <gtest/gtest.h>
#include "engine/core/player.h"
TEST(Smoke, PlayerRuns) { vantrel::Player p; p.frame(); EXPECT_EQ(p.frameCount(), 1); }
