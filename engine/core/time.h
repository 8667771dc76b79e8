// Frame time as scripts read it, and the clocks that drive frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace vantrel {

/// The current player's time. Scaled values follow the time scale (0 freezes them).
struct Time {
  static float timeScale();
  static void setTimeScale(float s);
  /// Scaled seconds of this frame.
  static float deltaTime();
  static float unscaledDeltaTime();
  /// Scaled seconds since the player started.
  static float time();
  static double timeAsDouble();
  static float unscaledTime();
  static double unscaledTimeAsDouble();
  /// Frames begun since the player started; 1 during the first frame.
  static int64_t frameCount();
  /// Seconds since start-up on the player's clock (unscaled), like unscaledTime.
  static float realtimeSinceStartup();
};

/// Decides how long each frame lasts.
class FrameClock {
 public:
  virtual ~FrameClock() = default;
  /// Unscaled seconds the next frame advances by.
  virtual double nextFrameSeconds() = 0;
  virtual bool fixedStep() const = 0;
  /// Forgets the time since the last frame (the frames stood still); a fixed step has none.
  virtual void restart() {}
};

/// Every frame advances by the same step: exports and tests, exactly repeatable.
class FixedStepClock : public FrameClock {
 public:
  explicit FixedStepClock(double stepSeconds) : step_(stepSeconds) {}
  double nextFrameSeconds() override { return step_; }
  bool fixedStep() const override { return true; }
  double stepSeconds() const { return step_; }

 private:
  double step_;
};

/// Frames advance by the wall time since the previous frame (capped at a third of a second, so a
/// stall does not jump animations far ahead). The first frame counts as 1/60 s.
class RealTimeClock : public FrameClock {
 public:
  double nextFrameSeconds() override;
  bool fixedStep() const override { return false; }
  void restart() override { started_ = false; }

 private:
  bool started_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace vantrel
