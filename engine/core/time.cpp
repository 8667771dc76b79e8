/*
 * Answers time queries by asking Player::current() afresh on each call, and measures wall time
 * between frames for real-time playback.
 */
#include "engine/core/time.h"

#include "engine/core/player.h"

namespace vantrel {

float Time::timeScale() { return Player::current().timeScale; }
// Negative scales are stored as 0, so a request of -2 freezes scaled time.
void Time::setTimeScale(float s) { Player::current().timeScale = s < 0 ? 0 : s; }
float Time::deltaTime() { return static_cast<float>(Player::current().deltaTime()); }
float Time::unscaledDeltaTime() { return static_cast<float>(Player::current().unscaledDeltaTime()); }
float Time::time() { return static_cast<float>(Player::current().time()); }
double Time::timeAsDouble() { return Player::current().time(); }
float Time::unscaledTime() { return static_cast<float>(Player::current().unscaledTime()); }
double Time::unscaledTimeAsDouble() { return Player::current().unscaledTime(); }
int64_t Time::frameCount() { return Player::current().frameCount(); }
float Time::realtimeSinceStartup() { return static_cast<float>(Player::current().unscaledTime()); }

double RealTimeClock::nextFrameSeconds() {
  auto now = std::chrono::steady_clock::now();
  if (!started_) {
    started_ = true;
    last_ = now;
    return 1.0 / 60.0;
  }
  double s = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  // last_ has already moved to now, so time over the cap is dropped, not carried over: a 2 s stall
  // yields 1/3 s and the next frame measures normally.
  if (s > 1.0 / 3.0) s = 1.0 / 3.0;
  return s;
}

}  // namespace vantrel
