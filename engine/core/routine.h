// Resumable routines: C++20 coroutines owned by a component and resumed by the frame loop.
//
//   Routine Fade() {
//     co_await WaitForSeconds(0.1f);   // scaled time
//     co_await NextFrame();
//     co_await WaitUntilDone(request); // an AsyncOperation
//     co_await OtherRoutine();         // runs nested, resumes here when it ends
//   }
//   StartCoroutine("Fade", Fade());
//
// The first step runs at once inside the start call. A routine ends when its body returns, when
// it is stopped, or when its component is destroyed or its object deactivated; an exception
// thrown inside it is logged and ends that routine only.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace vantrel {

class Object;

/// Something that finishes later (a package load, a scene load, a file read). Polled by the main
/// thread; implementations may finish on a worker thread, so isDone must be thread-safe.
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  virtual bool isDone() const = 0;
  virtual float progress() const { return isDone() ? 1.0f : 0.0f; }
};

/// An operation that finishes when told to (from any thread).
class ManualAsyncOperation : public AsyncOperation {
 public:
  bool isDone() const override;
  void finish();

 private:
  std::atomic<bool> done_{false};
};

enum class WaitKind { None, NextFrame, ScaledSeconds, UnscaledSeconds, EndOfFrame, Async, Predicate };

struct RoutineState;
/// The routine currently being resumed on this thread (nullptr outside routines).
RoutineState* currentRoutine();

/// Return type of routine bodies. Move-only; owns its coroutine until started or awaited.
class [[nodiscard]] Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() const noexcept {}
  };

  struct promise_type {
    std::exception_ptr error;
    std::coroutine_handle<> continuation;
    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  /// Gives up ownership of the coroutine frame (the scheduler takes it).
  Handle release() {
    Handle h = h_;
    h_ = {};
    return h;
  }
  bool valid() const { return static_cast<bool>(h_); }

  // Awaiting a routine runs it nested inside the awaiting one.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
    h_.promise().continuation = parent;
    return h_;
  }
  void await_resume() const {
    if (h_ && h_.promise().error) std::rethrow_exception(h_.promise().error);
  }

 private:
  Handle h_;
};

/// The scheduler's record of one running routine.
struct RoutineState {
  std::weak_ptr<Object> owner;
  std::string name;
  std::coroutine_handle<Routine::promise_type> top;  // the routine's own frame, owned here
  std::coroutine_handle<> resumePoint;  // innermost suspended frame (a nested routine's)
  WaitKind wait = WaitKind::None;
  double until = 0;
  int64_t setFrame = 0;
  std::shared_ptr<AsyncOperation> op;
  std::function<bool()> predicate;
  bool running = false;
  bool finished = false;  // ended by returning, stopping or failing
  ~RoutineState();
  /// Destroys the coroutine frames; safe to call twice.
  void release();
};

/// Handle to a started routine, for stopping it or waiting until it ends.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::shared_ptr<RoutineState> s) : s_(std::move(s)) {}
  bool valid() const { return static_cast<bool>(s_); }
  bool finished() const { return !s_ || s_->finished; }
  const std::shared_ptr<RoutineState>& state() const { return s_; }

  // Awaiting a handle waits until that routine has ended.
  bool await_ready() const noexcept { return finished(); }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}

 private:
  std::shared_ptr<RoutineState> s_;
};

namespace routine_detail {
void suspendOn(std::coroutine_handle<> h, WaitKind kind, double until, std::shared_ptr<AsyncOperation> op,
               std::function<bool()> pred);
}

/// Resumes in the next frame (time scale does not matter).
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};

/// Resumes once this many seconds of scaled time have passed (frozen while the time scale is 0).
struct WaitForSeconds {
  float seconds;
  explicit WaitForSeconds(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};

/// Resumes once this many seconds of unscaled time have passed.
struct WaitForSecondsRealtime {
  float seconds;
  explicit WaitForSecondsRealtime(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};

/// Resumes after this frame has been rendered, before recorders capture it.
struct WaitForEndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};

/// Resumes in the first frame after the operation reports done (at least one frame later).
struct WaitUntilDone {
  std::shared_ptr<AsyncOperation> op;
  explicit WaitUntilDone(std::shared_ptr<AsyncOperation> o) : op(std::move(o)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};

/// Resumes in the first later frame in which the predicate holds.
struct WaitUntil {
  std::function<bool()> predicate;
  explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};

}  // namespace vantrel
