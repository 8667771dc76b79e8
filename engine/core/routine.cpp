/*
 * Implements the suspending half of routines: each awaitable records in the current RoutineState
 * which frame to resume and what it waits for, then returns control to whoever resumed it. The
 * current state is per thread and must be set before a routine's body waits. Frames are owned by a
 * Routine until released, and by the RoutineState's top handle after that.
 */
#include "engine/core/routine.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/player.h"

namespace vantrel {
namespace {
thread_local RoutineState* tlCurrent = nullptr;
}

namespace routine_detail {
RoutineState*& currentSlot() { return tlCurrent; }
}  // namespace routine_detail

RoutineState* currentRoutine() { return tlCurrent; }

bool ManualAsyncOperation::isDone() const { return done_.load(); }
void ManualAsyncOperation::finish() { done_.store(true); }

// The frame held so far is destroyed first, and o is emptied so that its destructor does not
// destroy the same frame again.
Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (h_) h_.destroy();
    h_ = o.h_;
    o.h_ = {};
  }
  return *this;
}

Routine::~Routine() {
  if (h_) h_.destroy();
}

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
  // A nested routine hands control back to the routine that awaited it; the outermost one
  // stays suspended at its end so that the scheduler can read its outcome.
  if (auto c = h.promise().continuation) return c;
  return std::noop_coroutine();
}

RoutineState::~RoutineState() { release(); }

void RoutineState::release() {
  // Destroying the outermost frame destroys the nested routines it is awaiting with it.
  if (top) {
    // top is cleared before destroy() because destructors of the frame's locals may run code that
    // comes back here; it then finds nothing left to destroy.
    auto t = top;
    top = {};
    t.destroy();
  }
  resumePoint = {};
  op.reset();
  predicate = nullptr;
}

namespace routine_detail {
void suspendOn(std::coroutine_handle<> h, WaitKind kind, double until, std::shared_ptr<AsyncOperation> op,
               std::function<bool()> pred) {
  RoutineState* s = tlCurrent;
  if (!s) {
    std::fprintf(stderr, "routine waited outside the scheduler\n");
    std::abort();
  }
  // h may belong to a nested routine, so it is kept apart from top: resuming uses the innermost
  // frame, destroying the outermost.
  s->resumePoint = h;
  s->wait = kind;
  s->until = until;
  s->setFrame = Player::current().frameCount();
  s->op = std::move(op);
  s->predicate = std::move(pred);
}
}  // namespace routine_detail

void RoutineHandle::await_suspend(std::coroutine_handle<> h) {
  auto s = s_;
  // The predicate holds its own shared pointer, so the awaited state outlives the handle.
  routine_detail::suspendOn(h, WaitKind::Predicate, 0, nullptr, [s] { return !s || s->finished; });
}

void NextFrame::await_suspend(std::coroutine_handle<> h) const {
  routine_detail::suspendOn(h, WaitKind::NextFrame, 0, nullptr, nullptr);
}

void WaitForSeconds::await_suspend(std::coroutine_handle<> h) const {
  // Stores an absolute deadline: waiting 0.5 at time 12 gives until 12.5.
  routine_detail::suspendOn(h, WaitKind::ScaledSeconds, Player::current().time() + seconds, nullptr, nullptr);
}

void WaitForSecondsRealtime::await_suspend(std::coroutine_handle<> h) const {
  routine_detail::suspendOn(h, WaitKind::UnscaledSeconds, Player::current().unscaledTime() + seconds, nullptr,
                            nullptr);
}

void WaitForEndOfFrame::await_suspend(std::coroutine_handle<> h) const {
  routine_detail::suspendOn(h, WaitKind::EndOfFrame, 0, nullptr, nullptr);
}

void WaitUntilDone::await_suspend(std::coroutine_handle<> h) const {
  routine_detail::suspendOn(h, WaitKind::Async, 0, op, nullptr);
}

void WaitUntil::await_suspend(std::coroutine_handle<> h) const {
  routine_detail::suspendOn(h, WaitKind::Predicate, 0, nullptr, predicate);
}

}  // namespace vantrel
