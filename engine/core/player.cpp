/*
 * Drives a world of objects through frames. Messages and input collect in queues under a mutex;
 * frame() takes them in, then runs scene loads, starts, updates, routines, phase hooks and
 * destruction in a fixed order. Components enter the live list when they wake, get their callbacks
 * through hook(), which logs exceptions, and are dropped from the list at the end of a frame once
 * destroyed. Scene loads and scheduled destruction wait in queues for their own step.
 */
#include "engine/core/player.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/core/background.h"
#include "engine/core/log.h"
#include "engine/core/scratch.h"

namespace vantrel {

namespace routine_detail {
// The slot that names the routine now running; resume() sets it and puts the previous value back.
RoutineState*& currentSlot();
}

namespace {
Player* gCurrent = nullptr;

// Waits are given in float seconds and time runs in double: without a little slack a 0.1 s wait
// would end a frame late because 0.1f is slightly more than 0.1.
constexpr double kTimeEpsilon = 1e-6;

// Counts only the calling thread, so work done on other threads does not show up in a step's CPU
// time.
double threadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The steady clock cannot jump back, so differences between marks are never negative.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// Charges the time since the previous mark to a step; does nothing without a target.
class StepMarks {
 public:
  explicit StepMarks(FrameStepTimes* out) : out_(out) {
    if (!out_) return;
    *out_ = {};
    cpu_ = threadCpuSeconds();
    wall_ = wallSeconds();
  }
  // Each mark closes the interval since the last one, so work between two marks belongs to the
  // later mark: in frame(), BeforeUpdate hooks are charged to Start and AfterLateUpdate hooks to
  // Audio.
  void mark(FrameStep step) {
    if (!out_) return;
    const double cpu = threadCpuSeconds(), wall = wallSeconds();
    out_->cpuSeconds[static_cast<int>(step)] += cpu - cpu_;
    out_->wallSeconds[static_cast<int>(step)] += wall - wall_;
    cpu_ = cpu;
    wall_ = wall;
  }

 private:
  FrameStepTimes* out_;
  double cpu_ = 0, wall_ = 0;
};

// Runs one lifecycle hook; a failure is logged and ends that hook only.
template <class F>
void hook(F&& f) {
  try {
    f();
  } catch (...) {
    logLine(currentExceptionMessage());
  }
}
}  // namespace

Player::Player(std::unique_ptr<FrameClock> clock) : clock_(std::move(clock)) {
  // Without a clock, time advances by a fixed 1/60 s per frame.
  if (!clock_) clock_ = std::make_unique<FixedStepClock>(1.0 / 60.0);
  if (gCurrent) {
    std::fprintf(stderr, "only one player may exist at a time\n");
    std::abort();
  }
  gCurrent = this;
}

Player::~Player() {
  // Tear the world down with the usual hooks, then drop whatever is left.
  auto roots = roots_;
  // Walks a copy, because destroyObjectTree() takes each root out of roots_.
  for (auto& r : roots) destroyObjectTree(r.get());
  for (auto& s : routines_) {
    s->finished = true;
    s->release();
  }
  routines_.clear();
  roots_.clear();
  live_.clear();
  destroyQueue_.clear();
  // Cleared last, so OnDestroy hooks run by the teardown can still call current().
  gCurrent = nullptr;
}

Player& Player::current() {
  if (!gCurrent) throw std::logic_error("no player is running");
  return *gCurrent;
}

Player* Player::currentOrNull() { return gCurrent; }

// ---------------------------------------------------------------- scenes

void Player::registerScene(const std::string& name, Ref<Template> scene) { scenes_[name] = std::move(scene); }

bool Player::hasScene(const std::string& name) const { return scenes_.count(name) != 0; }

void Player::LoadScene(const std::string& name) { LoadSceneAsync(name); }

// Only queues the request; the world changes in step 2 of a frame. An unknown name gets an
// operation that is already finished, so a routine waiting on it does not hang.
std::shared_ptr<AsyncOperation> Player::LoadSceneAsync(const std::string& name) {
  auto op = std::make_shared<ManualAsyncOperation>();
  if (!hasScene(name)) {
    logLine("Scene '" + name + "' couldn't be loaded because it is not registered");
    op->finish();
    return op;
  }
  pendingScenes_.push_back({name, op});
  return op;
}

void Player::completeSceneLoad() {
  if (pendingScenes_.empty()) return;
  // The last request wins; every request's operation reports done.
  auto pending = std::move(pendingScenes_);
  // Requests made by hooks during this load land in the emptied list and wait for the next frame.
  pendingScenes_.clear();
  const PendingScene& last = pending.back();

  auto roots = roots_;
  for (auto& r : roots)
    if (!r->keepAcrossScenes_) destroyObjectTree(r.get());
  activeScene_ = last.name;
  // By now the old objects are gone and activeScene_ is set, so a failed load is logged and the
  // new scene keeps its name.
  try {
    InstantiateAll(scenes_[last.name]);
  } catch (...) {
    logLine("Scene '" + last.name + "' failed to load: " + currentExceptionMessage());
  }
  // Finished after the new objects exist; a routine that was waiting since an earlier frame can go
  // on in step 5 of this same frame.
  for (auto& p : pending) p.op->finish();
}

// ---------------------------------------------------------------- frame

void Player::frame() {
  // Fixed step: whatever was handed to other threads in earlier frames has finished before this
  // frame polls for it, so the frame at which a load completes never depends on the machine.
  if (clock_->fixedStep()) BackgroundWork::waitIdle();
  if (inFrame_) throw std::logic_error("frame() called from inside a frame");
  inFrame_ = true;
  // Two clocks run side by side: with a step of 0.02 s and timeScale 0.5, time_ grows by 0.01 and
  // unscaledTime_ by 0.02. A timeScale of 0 halts only time_.
  unscaledDelta_ = clock_->nextFrameSeconds();
  delta_ = unscaledDelta_ * timeScale;
  unscaledTime_ += unscaledDelta_;
  time_ += delta_;
  // Counted before the steps, so waits set during this frame carry the number that runRoutines()
  // compares against.
  ++frameCount_;

  StepMarks marks(stepTiming_ ? &steps_ : nullptr);
  deliverMessages();       // 1
  marks.mark(FrameStep::Messages);
  completeSceneLoad();     // 2
  marks.mark(FrameStep::SceneLoad);
  runHooks(FramePhase::BeforeUpdate);
  runStarts();             // 3
  marks.mark(FrameStep::Start);
  runUpdates(false);       // 4
  runHooks(FramePhase::AfterUpdate);
  marks.mark(FrameStep::Update);
  runRoutines(false);      // 5
  marks.mark(FrameStep::Routines);
  runHooks(FramePhase::Animation);  // 6
  marks.mark(FrameStep::Animation);
  runUpdates(true);        // 7
  marks.mark(FrameStep::LateUpdate);
  runHooks(FramePhase::AfterLateUpdate);
  marks.mark(FrameStep::Audio);
  runHooks(FramePhase::Render);  // 8
  marks.mark(FrameStep::Render);
  runRoutines(true);       // 9
  marks.mark(FrameStep::EndOfFrame);
  runHooks(FramePhase::Capture);
  marks.mark(FrameStep::Capture);
  // Late in the frame, so objects scheduled for destruction earlier in it are still there for
  // rendering and capture.
  processDestroys();       // 10
  runHooks(FramePhase::FrameEnd);
  // The steps above walk live_ and routines_, so finished entries are removed only after them.
  compactLists();
  marks.mark(FrameStep::Destroy);
  // Key and tap flags last one frame; deliverMessages() sets them again from newly injected input.
  backKeyDown_ = false;
  tapDown_ = false;
  inFrame_ = false;
}

const char* frameStepName(FrameStep step) {
  // The order of the names must match the order of the FrameStep values.
  static const char* const kNames[kFrameSteps] = {"messages", "scene load", "start",     "update",
                                                  "routines", "animation",  "late update", "audio",
                                                  "render",   "end of frame", "capture",  "destroy"};
  const int i = static_cast<int>(step);
  return i >= 0 && i < kFrameSteps ? kNames[i] : "?";
}

void Player::runFor(double seconds) {
  // The slack absorbs rounding in the summed steps: if the sum lands a hair under the target, no
  // extra frame runs. Time is unscaled, so timeScale does not change how many frames it takes.
  double end = unscaledTime_ + seconds - 1e-9;
  while (unscaledTime_ < end) frame();
}

void Player::runHooks(FramePhase phase) {
  // Indexed, with the size read again each turn, because a hook may grow the list; one added for
  // the phase now running is called in this same pass.
  for (size_t i = 0; i < hooks_.size(); ++i) {
    if (hooks_[i].phase != phase) continue;
    std::shared_ptr<const std::function<void()>> fn = hooks_[i].fn;  // a hook may add or remove hooks
    hook(*fn);
  }
}

int Player::addPhaseHook(FramePhase phase, std::function<void()> fn) {
  int id = nextHookId_++;
  // Held by shared_ptr so that runHooks() can keep the function alive while it runs, even if it
  // removes itself.
  hooks_.push_back({id, phase, std::make_shared<const std::function<void()>>(std::move(fn))});
  return id;
}

void Player::removePhaseHook(int id) {
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [id](const Hook& h) { return h.id == id; }), hooks_.end());
}

namespace {
struct WakeHook {
  const TypeInfo* type;
  void (*fn)(Player&);
};
// Filled by static initialisers, read on the main thread afterwards.
std::vector<WakeHook>& wakeHooks() {
  // A local static is built on first use, so static initialisers in other source files can add
  // hooks whatever order they run in.
  static std::vector<WakeHook> hooks;
  return hooks;
}
}  // namespace

void Player::addWakeHook(const TypeInfo& type, void (*fn)(Player&)) { wakeHooks().push_back({&type, fn}); }

// ---------------------------------------------------------------- messages and input

void Player::SendMessage(std::string object, std::string operation, std::string argument) {
  // Checked before the message is queued; an argument of exactly the limit is accepted. The names
  // are cut to 64 bytes to keep the log line short.
  if (argument.size() > kMaxMessageArgumentBytes) {
    logLine("Host message " + object.substr(0, 64) + "." + operation.substr(0, 64) + " refused: its argument is " +
            std::to_string(argument.size()) + " bytes, more than " + std::to_string(kMaxMessageArgumentBytes));
    return;
  }
  std::lock_guard<std::mutex> lock(inputMutex_);
  messages_.push_back({std::move(object), std::move(operation), std::move(argument)});
}

void Player::injectBackKey() {
  std::lock_guard<std::mutex> lock(inputMutex_);
  // A flag, not a count: several presses before the next frame arrive as one.
  pendingBack_ = true;
}

void Player::injectTap(Vector2 pos) {
  std::lock_guard<std::mutex> lock(inputMutex_);
  // Only the last tap before the next frame survives, with its position.
  pendingTap_ = true;
  pendingTapPos_ = pos;
}

void Player::injectPause(bool paused) {
  std::lock_guard<std::mutex> lock(inputMutex_);
  // Kind 0 is a pause change and kind 1 a focus change; deliverAppEvents() tells them apart by
  // this number. Unlike taps, these are queued one by one and keep their order.
  appEvents_.push_back({0, paused});
}

void Player::injectFocus(bool focused) {
  std::lock_guard<std::mutex> lock(inputMutex_);
  appEvents_.push_back({1, focused});
}

void Player::deliverMessages() {
  // The queue is swapped with a kept one: a deque made anew allocates even while it is empty.
  std::deque<HostMessage>& msgs = delivering_;
  msgs.clear();
  std::vector<std::pair<int, bool>> events;
  {
    // The lock covers only the exchange of data. Handlers run without it, so they can call
    // SendMessage() themselves; such messages are delivered in the next frame.
    std::lock_guard<std::mutex> lock(inputMutex_);
    msgs.swap(messages_);
    events.swap(appEvents_);
    backKeyDown_ = pendingBack_;
    tapDown_ = pendingTap_;
    // Without a new tap the previous position stays readable, though tapDown_ is false.
    if (pendingTap_) tapPosition_ = pendingTapPos_;
    pendingBack_ = pendingTap_ = false;
  }
  for (const auto& m : msgs) {
    auto go = GameObject::Find(m.object);
    // A message for an object that cannot be found is dropped without a log line.
    if (!go) continue;
    OpArgs args;
    args.text = m.argument;
    // Copied, because an operation may add or remove components on its object.
    auto comps = go->components();
    for (const auto& c : comps) {
      if (!c || c->destroyPending_) continue;
      // Each component that has the operation receives the message, not just the first.
      const OpInfo* op = c->type().findOp(m.operation);
      if (!op) continue;
      hook([&] { op->invoke(*c, args); });
    }
  }
  msgs.clear();
  // Pause and focus events go out after the messages, whichever arrived first.
  deliverAppEvents(events);
}

// Delivers pause and focus changes between frames, without advancing time. Messages, the back key
// and taps stay queued for the next frame.
void Player::deliverAppEvents() {
  if (inFrame_) throw std::logic_error("deliverAppEvents() called from inside a frame");
  std::vector<std::pair<int, bool>> events;
  {
    std::lock_guard<std::mutex> lock(inputMutex_);
    events.swap(appEvents_);
  }
  deliverAppEvents(events);
}

void Player::deliverAppEvents(const std::vector<std::pair<int, bool>>& events) {
  for (const auto& event : events) {
    // Plain copies: clang 14 cannot capture structured bindings in lambdas.
    const auto kind = event.first;
    const auto on = event.second;
    // A copy, since handlers may wake new components and so grow live_. Each entry is still
    // checked just before its call, so one disabled by an earlier handler is skipped.
    auto live = live_;
    for (const auto& c : live) {
      if (!c->isActiveAndEnabled()) continue;
      if (kind == 0) hook([&] { c->OnApplicationPause(on); });
      else hook([&] { c->OnApplicationFocus(on); });
    }
  }
}

// ---------------------------------------------------------------- lifecycle

void Player::addRoot(const Ref<GameObject>& go) {
  go->inWorld_ = true;
  roots_.push_back(go);
}

void Player::removeRoot(GameObject* go) {
  roots_.erase(std::remove_if(roots_.begin(), roots_.end(), [go](const Ref<GameObject>& r) { return r.get() == go; }),
               roots_.end());
  go->inWorld_ = false;
}

void Player::wake(Component* c) {
  if (c->awoken_ || c->isDestroyed()) return;
  // Set before Awake() runs, so activating the object again from inside Awake() cannot wake the
  // component twice.
  c->awoken_ = true;
  live_.push_back(refTo(c));
  hook([&] { c->Awake(); });
  // Wake hooks run after Awake(), even if it threw, and also match components derived from the
  // hook's type.
  for (const WakeHook& h : wakeHooks())
    if (c->type().isA(*h.type)) hook([&] { h.fn(*this); });
}

void Player::enable(Component* c) {
  if (c->enabledCalled_ || c->isDestroyed()) return;
  // This flag pairs the callbacks: OnEnable() is not repeated without an OnDisable() between, and
  // disable() does nothing for a component that was never enabled.
  c->enabledCalled_ = true;
  hook([&] { c->OnEnable(); });
}

void Player::disable(Component* c) {
  if (!c->enabledCalled_) return;
  c->enabledCalled_ = false;
  hook([&] { c->OnDisable(); });
}

void Player::activateTree(GameObject* root) {
  Scratch<GameObject*> orderList;
  std::vector<GameObject*>& order = *orderList;
  // Collected before any callback runs; objects that callbacks add to the tree are not visited by
  // this loop.
  root->collectPreorder(order);
  for (GameObject* g : order) {
    // Asked at each object's turn, so a branch switched off by an earlier Awake() is left asleep.
    if (!g->activeInHierarchy()) continue;
    // A copy: waking or enabling may add components.
    Scratch<Ref<Component>> compList;
    std::vector<Ref<Component>>& comps = *compList;
    comps.assign(g->components_.begin(), g->components_.end());
    for (const auto& c : comps) {
      if (c->isDestroyed() || c->destroyPending_) continue;
      // A disabled component on an active object still wakes; only OnEnable() depends on its own
      // enabled state. Each component gets both callbacks before the next one is woken.
      wake(c.get());
      if (c->isActiveAndEnabled()) enable(c.get());
    }
  }
}

void Player::deactivateTree(GameObject* root) {
  Scratch<GameObject*> orderList;
  std::vector<GameObject*>& order = *orderList;
  root->collectPreorder(order);
  for (GameObject* g : order) {
    // Expects the active state to have changed already: objects that are still active in the
    // hierarchy are left alone.
    if (g->activeInHierarchy()) continue;
    Scratch<Ref<Component>> compList;
    std::vector<Ref<Component>>& comps = *compList;
    comps.assign(g->components_.begin(), g->components_.end());
    for (const auto& c : comps) {
      if (c->isDestroyed()) continue;
      disable(c.get());
      // Routines end here for good; activating the object again does not restart them.
      stopAllRoutines(c.get());
    }
  }
}

void Player::runStarts() {
  // Components woken during a Start get theirs in the same pass.
  for (int pass = 0; pass < 8; ++pass) {
    bool any = false;
    // The size is read again, so components appended during the loop are reached at once. Another
    // pass catches entries enabled after the loop went by them; after eight passes the rest wait
    // for the next frame.
    for (size_t i = 0; i < live_.size(); ++i) {
      Component* c = live_[i].get();
      if (c->started_ || !c->isActiveAndEnabled()) continue;
      c->started_ = true;
      any = true;
      hook([&] { c->Start(); });
    }
    if (!any) break;
  }
}

void Player::runUpdates(bool late) {
  // The count is fixed first, so components woken by an update are not updated in this round.
  size_t n = live_.size();
  for (size_t i = 0; i < n && i < live_.size(); ++i) {
    // A handle copy, because waking components inside the callback can reallocate live_.
    Ref<Component> c = live_[i];
    // A component enabled after step 3 gets no update until a later frame has run its Start().
    if (!c->started_ || !c->isActiveAndEnabled()) continue;
    if (late) hook([&] { c->LateUpdate(); });
    else hook([&] { c->Update(); });
  }
}

// ---------------------------------------------------------------- routines

RoutineHandle Player::startRoutine(Component& owner, std::string name, Routine r) {
  auto s = std::make_shared<RoutineState>();
  s->owner = owner.weak_from_this();
  s->name = std::move(name);
  s->top = r.release();
  // An empty routine gives a handle that is already finished.
  if (!s->top) {
    s->finished = true;
    return RoutineHandle(s);
  }
  s->resumePoint = s->top;
  routines_.push_back(s);
  // The body runs up to its first wait before startRoutine() returns. It is listed first, so that
  // a stop call made from inside the body can find it.
  resume(s);
  return RoutineHandle(s);
}

void Player::resume(const std::shared_ptr<RoutineState>& s) {
  if (s->finished || !s->resumePoint) return;
  RoutineState*& slot = routine_detail::currentSlot();
  // Saved because a routine may start another, which nests one resume() inside the other.
  RoutineState* prev = slot;
  slot = s.get();
  s->running = true;
  // The body is expected to set its next wait; runRoutines() does not resume a routine left at
  // None.
  s->wait = WaitKind::None;
  auto point = s->resumePoint;
  point.resume();
  s->running = false;
  slot = prev;
  // A coroutine must not be destroyed while it is executing. The stop functions therefore only set
  // finished on a running routine, and its release happens here once control is back.
  if (s->finished) {  // stopped while it ran
    s->release();
    return;
  }
  if (s->top.done()) finishRoutine(*s);
}

void Player::finishRoutine(RoutineState& s) {
  s.finished = true;
  // Read before release(), because the error lives in the promise.
  std::exception_ptr err = s.top ? s.top.promise().error : nullptr;
  s.release();
  if (err) {
    try {
      std::rethrow_exception(err);
    } catch (...) {
      logLine(currentExceptionMessage());
    }
  }
}

void Player::runRoutines(bool endOfFrame) {
  std::vector<std::shared_ptr<RoutineState>>& due = due_;
  due.clear();
  for (const auto& s : routines_) {
    if (s->finished) continue;
    // Splits the routines between the two calls in a frame: step 9 takes those waiting for the end
    // of the frame, step 5 takes the others.
    if (endOfFrame != (s->wait == WaitKind::EndOfFrame)) continue;
    due.push_back(s);
  }
  for (const auto& s : due) {
    // A routine resumed earlier in this loop may have stopped this one.
    if (s->finished) continue;
    auto owner = s->owner.lock();
    // Routines do not outlive their owner.
    if (!owner || owner->isDestroyed()) {
      s->finished = true;
      if (!s->running) s->release();
      continue;
    }
    bool ready = false;
    // A wait set in frame 7 can end in frame 8 at the earliest, even for zero seconds or an
    // operation already done. Only EndOfFrame may end in the frame that set it.
    bool later = s->setFrame < frameCount_;
    switch (s->wait) {
      case WaitKind::None: ready = false; break;
      case WaitKind::NextFrame: ready = later; break;
      // Scaled waits stand still while timeScale is 0; unscaled ones go on.
      case WaitKind::ScaledSeconds: ready = later && time_ + kTimeEpsilon >= s->until; break;
      case WaitKind::UnscaledSeconds: ready = later && unscaledTime_ + kTimeEpsilon >= s->until; break;
      case WaitKind::EndOfFrame: ready = true; break;
      // A missing operation counts as done, just as a missing predicate below counts as true.
      case WaitKind::Async: ready = later && (!s->op || s->op->isDone()); break;
      case WaitKind::Predicate: {
        bool ok = false;
        if (later) {
          try {
            ok = !s->predicate || s->predicate();
          } catch (...) {
            // A predicate that throws ends its routine; the other due routines still get their
            // turn.
            logLine(currentExceptionMessage());
            s->finished = true;
            s->release();
            continue;
          }
        }
        ready = ok;
        break;
      }
    }
    if (ready) resume(s);
  }
  due.clear();
}

// Stops all unfinished routines with this name on this owner; the same name on another component
// is untouched.
void Player::stopRoutines(const Component* owner, std::string_view name) {
  for (const auto& s : routines_) {
    if (s->finished || s->name != name) continue;
    auto o = s->owner.lock();
    if (o.get() != owner) continue;
    s->finished = true;
    if (!s->running) s->release();
  }
}

void Player::stopRoutine(const RoutineHandle& h) {
  auto s = h.state();
  // An empty handle or a finished routine is ignored, so stopping twice does no harm.
  if (!s || s->finished) return;
  s->finished = true;
  if (!s->running) s->release();
}

void Player::stopAllRoutines(const Component* owner) {
  for (const auto& s : routines_) {
    if (s->finished || s->owner.lock().get() != owner) continue;
    s->finished = true;
    if (!s->running) s->release();
  }
}

// ---------------------------------------------------------------- destruction

void Player::scheduleDestroy(const Ref<Object>& obj) {
  // Tests get() rather than the handle itself, because a destroyed object's handle is false
  // although its type can still be told.
  if (auto go = obj.as<GameObject>(); go.get()) {
    // A second request for the same object is dropped, so it enters the queue once.
    if (go->destroyPending_) return;
    go->destroyPending_ = true;
  } else if (auto c = obj.as<Component>(); c.get()) {
    if (c->destroyPending_) return;
    if (c.as<Transform>().get()) {
      logLine("Destroying the transform of '" + (c->gameObject().get() ? c->gameObject()->name : std::string()) +
              "' is not allowed; destroy the object instead");
      return;
    }
    c->destroyPending_ = true;
  }
  destroyQueue_.push_back(obj);
}

// Destroys at once, without the queue. Objects that are neither scene objects nor components have
// no hooks and are just marked.
void Player::destroyNow(const Ref<Object>& obj) {
  if (auto go = obj.as<GameObject>(); go.get()) destroyObjectTree(go.get());
  else if (auto c = obj.as<Component>(); c.get()) destroyComponent(c.get());
  else obj.get()->markDestroyed();
}

void Player::processDestroys() {
  // Destruction hooks may destroy more; keep going until the queue is empty.
  for (int pass = 0; pass < 16 && !destroyQueue_.empty(); ++pass) {
    // Emptied before the loop, so destructions scheduled by hooks form the next pass. What is left
    // after 16 passes stays queued for the next frame.
    auto q = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (auto& o : q) destroyNow(o);
  }
}

void Player::destroyComponent(Component* c) {
  if (c->isDestroyed()) return;
  // A transform goes only with its whole object, through destroyObjectTree().
  if (dynamic_cast<Transform*>(c)) return;
  // OnDisable(), the end of its routines and OnDestroy() come before the mark, so handles to the
  // component still test as live inside those hooks. OnDestroy() is skipped if it never woke.
  disable(c);
  stopAllRoutines(c);
  if (c->awoken_) hook([&] { c->OnDestroy(); });
  c->markDestroyed();
  if (auto go = c->gameObject_.lock()) {
    auto& list = go->components_;
    list.erase(std::remove_if(list.begin(), list.end(), [c](const Ref<Component>& x) { return x.get() == c; }),
               list.end());
  }
}

namespace {
void dropDeadFields(Object& obj) {
  // Follows the base links, so fields declared by parent types are covered too.
  for (const TypeInfo* t = &obj.type(); t; t = t->base)
    for (const auto& f : t->fields)
      if (f.dropDead) f.dropDead(TypeInfo::fieldOwnerPtr(f, obj));
}
}  // namespace

void Player::destroyObjectTree(GameObject* root) {
  if (root->isDestroyed()) return;
  // Detaching at the end may drop the last other handle to root; this one keeps it alive until the
  // function returns.
  Ref<GameObject> keep = refTo(root);
  std::vector<GameObject*> order;
  root->collectPreorder(order);
  // Works in whole-tree passes: everything is disabled before the first OnDestroy(), and nothing
  // is marked destroyed until the last one has run, so these hooks can still use other parts of
  // the tree.
  for (GameObject* g : order) {
    for (const auto& c : g->components_) {
      disable(c.get());
      stopAllRoutines(c.get());
    }
  }
  for (GameObject* g : order) {
    for (const auto& c : g->components_)
      if (c->awoken_ && !c->isDestroyed()) hook([&] { c->OnDestroy(); });
  }
  for (GameObject* g : order) {
    for (const auto& c : g->components_) c->markDestroyed();
    g->markDestroyed();
  }
  // Destroyed components keep their fields, but not their references to destroyed objects:
  // those already test as null, and holding them would keep whole destroyed trees alive when
  // their parts point at each other.
  for (GameObject* g : order)
    for (const auto& c : g->components_) dropDeadFields(*c);
  // Detach from the world; the destroyed tree keeps its own structure so that whoever still
  // holds a handle can read it.
  if (auto p = root->parent_.lock()) {
    auto& list = p->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [root](const Ref<GameObject>& c) { return c.get() == root; }),
               list.end());
  } else {
    removeRoot(root);
  }
}

void Player::keepAcrossScenes(const Ref<GameObject>& go) {
  // Only roots can be kept; a child is kept with its root.
  Ref<GameObject> r = go;
  if (r->parent().get()) {
    logLine("DontDestroyOnLoad only works for root objects: '" + go->name + "'");
    return;
  }
  r->keepAcrossScenes_ = true;
}

// Drops only destroyed components; disabled ones stay for when they are enabled again. A routine
// still running is kept until resume() is done with it.
void Player::compactLists() {
  live_.erase(std::remove_if(live_.begin(), live_.end(), [](const Ref<Component>& c) { return c->isDestroyed(); }),
              live_.end());
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                 [](const std::shared_ptr<RoutineState>& s) { return s->finished && !s->running; }),
                  routines_.end());
}

// ---------------------------------------------------------------- screen

void Screen::SetResolution(int w, int h, bool full) {
  Player& p = Player::current();
  // A bad size is logged and the previous settings stay. Good values are only recorded on the
  // player here.
  if (w <= 0 || h <= 0) {
    logLine("Screen.SetResolution: invalid size " + std::to_string(w) + " x " + std::to_string(h));
    return;
  }
  p.screenWidth = w;
  p.screenHeight = h;
  p.fullScreen = full;
}

}  // namespace vantrel
