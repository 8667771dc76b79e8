#include "engine/record/recording_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/core/player.h"

namespace vantrel::media {

namespace {

// The unscaled time of the player the clock was made under. When that player is gone the time
// stays where it was last read, so a clock that outlives its player freezes instead of jumping.
RecordingClock::TimeSourceNs playerTimeSource(Player* player) {
  auto last = std::make_shared<int64_t>(0);
  return [player, last] {
    if (Player::currentOrNull() == player) *last = std::llround(player->unscaledTime() * 1e9);
    return *last;
  };
}

}  // namespace

int64_t RecordingClock::steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

RecordingClock::RecordingClock() {
  Player* player = Player::currentOrNull();
  if (player && player->clock().fixedStep()) {
    source_ = playerTimeSource(player);
    followsFrameClock_ = true;
  } else {
    source_ = &RecordingClock::steadyNowNs;
  }
  origin_ = source_();
}

RecordingClock::RecordingClock(TimeSourceNs source, bool followsFrameClock)
    : source_(std::move(source)), followsFrameClock_(followsFrameClock) {
  origin_ = source_();
}

int64_t RecordingClock::runningLocked(int64_t now) const {
  int64_t end = paused_ ? pausedAt_ : now;
  int64_t t = std::max<int64_t>(0, end - origin_ - pausedTotal_);
  last_ = std::max(last_, t);
  return last_;
}

int64_t RecordingClock::timestampNs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runningLocked(source_());
}

bool RecordingClock::paused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paused_;
}

void RecordingClock::setPaused(bool paused) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (paused == paused_) return;
  int64_t now = source_();
  if (paused) {
    runningLocked(now);
    pausedAt_ = now;
  } else {
    pausedTotal_ += std::max<int64_t>(0, now - pausedAt_);
  }
  paused_ = paused;
}

}  // namespace vantrel::media
