// The recording clock: timestamps for recorded frames and audio buffers, in nanoseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace vantrel::media {

/// A clock that starts at zero when created and runs in real time, except while paused: paused
/// intervals are left out, so a recording paused and resumed has no gap in its timeline.
///
/// Under a fixed-step player (exports, tests) it reads the player's unscaled time instead of the
/// wall clock, so an offline recording has exact timestamps however fast the machine renders.
/// That reading happens on the main thread, which is where a fixed-step run renders its audio
/// too. With a real-time player it reads std::chrono::steady_clock. Safe to use from any thread.
class RecordingClock {
 public:
  /// A source of monotonic time in nanoseconds (any origin).
  using TimeSourceNs = std::function<int64_t()>;

  /// Starts now, on the current player's unscaled time when that player runs a fixed step, else
  /// on the wall clock.
  RecordingClock();
  /// Starts now on `source` (tests, hosts with a clock of their own).
  explicit RecordingClock(TimeSourceNs source, bool followsFrameClock = false);

  RecordingClock(const RecordingClock&) = delete;
  RecordingClock& operator=(const RecordingClock&) = delete;

  /// Nanoseconds of running time since creation, paused intervals excluded. Never decreases.
  int64_t timestampNs() const;

  bool paused() const;
  /// Pausing freezes the timestamp; unpausing lets it run on from where it stopped.
  void setPaused(bool paused);

  /// True when the clock reads a fixed-step player's time: inputs then wait for the encoder
  /// rather than drop frames, since nothing forces the run to keep up with the wall clock.
  bool followsFrameClock() const { return followsFrameClock_; }

  /// The wall-clock source in nanoseconds.
  static int64_t steadyNowNs();

 private:
  int64_t runningLocked(int64_t now) const;

  TimeSourceNs source_;
  bool followsFrameClock_ = false;
  mutable std::mutex mutex_;
  int64_t origin_ = 0;
  int64_t pausedTotal_ = 0;  // ns spent paused before the current pause
  int64_t pausedAt_ = 0;     // source time at which the current pause began
  bool paused_ = false;
  mutable int64_t last_ = 0;  // last timestamp handed out (keeps readings monotonic)
};

}  // namespace vantrel::media
