#include "engine/anim/animator.h"

#include "engine/core/scratch.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"

namespace vantrel {

VANTREL_REGISTER(Animator) {
  t.field("runtimeAnimatorController", &Animator::runtimeAnimatorController);
  t.field("speed", &Animator::speed);
}

namespace {

// Frame time runs in double while clip and event times are floats; without a little slack an
// event at 1 s would fire a frame late after sixty steps of 1/60 s.
constexpr double kTimeEpsilon = 1e-6;
// A looping clip far shorter than a frame fires at most this many passes of events per frame.
constexpr double kMaxPassesPerFrame = 1000;

// The players of one Player's world, advanced in the animation slot in the order they woke.
struct PlayerList {
  std::vector<std::weak_ptr<Object>> players;
};

// The Player the hook was installed in and the list that hook owns: the list dies with the
// Player's hooks, which tells a later attach (even for a new Player at the same address) to
// install the hook again.
Player* gAttached = nullptr;
std::weak_ptr<PlayerList> gList;

std::shared_ptr<PlayerList> attach(Player& player) {
  if (gAttached == &player)
    if (auto list = gList.lock()) return list;
  auto list = std::make_shared<PlayerList>();
  gAttached = &player;
  gList = list;
  PlayerList* raw = list.get();
  player.addPhaseHook(FramePhase::Animation, [list, raw, &player] {
    const double dt = player.deltaTime();
    // Players woken by an event join the list during the loop and start next frame.
    const size_t n = raw->players.size();
    for (size_t i = 0; i < n && i < raw->players.size(); ++i) {
      auto o = raw->players[i].lock();
      if (!o || o->isDestroyed()) continue;
      try {
        static_cast<Animator*>(o.get())->advanceSeconds(dt);
      } catch (...) {
        logLine(currentExceptionMessage());
      }
    }
    auto& v = raw->players;
    v.erase(std::remove_if(v.begin(), v.end(),
                           [](const std::weak_ptr<Object>& w) {
                             auto o = w.lock();
                             return !o || o->isDestroyed();
                           }),
            v.end());
  });
  return list;
}

// Whether an exit time is met by moving from normalized time `prevN` to `curN`.
bool exitReached(double prevN, double curN, double exit, bool loops, bool inclusive) {
  if (!loops || exit >= 1) return curN + kTimeEpsilon >= exit;
  // In a looping state an exit time below 1 is met each pass, when k + exit is crossed.
  double a = prevN - exit - (inclusive ? 2 * kTimeEpsilon : 0), b = curN - exit;
  return b + kTimeEpsilon >= 0 && std::floor(b + kTimeEpsilon) > std::floor(a + kTimeEpsilon);
}

}  // namespace

std::string Animator::who() const {
  auto go = gameObject();
  return "Animator on '" + (go.get() ? go->name : std::string("?")) + "'";
}

void Animator::Awake() {
  ensureBound();
  attach(Player::current())->players.push_back(weak_from_this());
}

bool Animator::ensureBound() {
  const AnimatorController* c = runtimeAnimatorController.get();
  if (c == bound_) return c != nullptr;
  bound_ = c;
  boundRef_ = runtimeAnimatorController;
  ++bindGeneration_;
  bindings_.clear();
  silentEvents_.clear();
  params_.clear();
  layers_.clear();
  if (!c) return false;
  for (const auto& p : c->parameters) params_.push_back(p.defaultValue ? 1 : 0);
  layers_.resize(c->layers.size());
  for (size_t i = 0; i < c->layers.size(); ++i) {
    const AnimatorLayer& l = c->layers[i];
    if (l.states.empty()) continue;
    int d = l.defaultState >= 0 && l.defaultState < static_cast<int>(l.states.size()) ? l.defaultState : 0;
    enter(i, d, 0);
  }
  return true;
}

void Animator::enter(size_t layer, int state, double seconds) {
  LayerRun& run = layers_[layer];
  run.state = state;
  run.seconds = seconds;
  run.fresh = true;
  run.dirty = true;
  ++run.entries;
}

// ---------------------------------------------------------------- scripting interface

void Animator::Play(std::string_view stateName, int layer, std::optional<float> normalizedTime) {
  if (!ensureBound()) {
    logLine(who() + ": Play(\"" + std::string(stateName) + "\") without a controller");
    return;
  }
  const auto& layers = bound_->layers;
  int li = -1, si = -1;
  if (layer < 0) {
    for (size_t i = 0; i < layers.size() && si < 0; ++i)
      if ((si = layers[i].findState(stateName)) >= 0) li = static_cast<int>(i);
  } else if (layer < static_cast<int>(layers.size())) {
    li = layer;
    si = layers[li].findState(stateName);
  } else {
    logLine(who() + ": Play(\"" + std::string(stateName) + "\"): no layer " + std::to_string(layer));
    return;
  }
  if (si < 0) {
    logLine(who() + ": Play(\"" + std::string(stateName) + "\"): no such state " +
            (layer < 0 ? std::string("in any layer") : "in layer " + std::to_string(layer)));
    return;
  }
  if (!normalizedTime && layers_[li].state == si) return;
  float nt = normalizedTime.value_or(0.0f);
  if (!(nt >= 0)) nt = 0;  // negative or NaN: from the start
  enter(li, si, static_cast<double>(nt) * layers[li].states[si].lengthSeconds());
}

void Animator::SetBool(std::string_view name, bool value) {
  int i = ensureBound() ? bound_->findParameter(name) : -1;
  if (i < 0) {
    logLine(who() + ": SetBool: no parameter \"" + std::string(name) + "\"");
    return;
  }
  params_[i] = value ? 1 : 0;
}

bool Animator::GetBool(std::string_view name) {
  int i = ensureBound() ? bound_->findParameter(name) : -1;
  if (i < 0) {
    logLine(who() + ": GetBool: no parameter \"" + std::string(name) + "\"");
    return false;
  }
  return params_[i] != 0;
}

int Animator::layerCount() {
  ensureBound();
  return static_cast<int>(layers_.size());
}

std::string_view Animator::currentStateName(int layer) {
  if (!ensureBound() || layer < 0 || layer >= static_cast<int>(layers_.size()) || layers_[layer].state < 0) return {};
  return bound_->layers[layer].states[layers_[layer].state].name;
}

double Animator::stateSeconds(int layer) {
  if (!ensureBound() || layer < 0 || layer >= static_cast<int>(layers_.size())) return 0;
  return layers_[layer].seconds;
}

double Animator::normalizedTime(int layer) {
  if (!ensureBound() || layer < 0 || layer >= static_cast<int>(layers_.size()) || layers_[layer].state < 0) return 0;
  double len = bound_->layers[layer].states[layers_[layer].state].lengthSeconds();
  const LayerRun& run = layers_[layer];
  return len > 0 ? run.seconds / len : (run.seconds > 0 ? 1.0 : 0.0);
}

// Deferred to the next write: Rebind may be called from a setter that a write is running.
void Animator::Rebind() { rebindPending_ = true; }

// ---------------------------------------------------------------- playback

bool Animator::stillRunning(uint32_t bindGeneration) const {
  return bindGeneration_ == bindGeneration && isActiveAndEnabled();
}

void Animator::advanceSeconds(double scaledSeconds) {
  if (!isActiveAndEnabled() || !ensureBound()) return;
  // Events run user code that may replace the controller; keep this one (and its clips) alive
  // until the advance is over.
  Ref<AnimatorController> keep = boundRef_;
  const uint32_t generation = bindGeneration_;
  double rate = scaledSeconds * static_cast<double>(speed);
  if (!(rate > 0)) rate = 0;

  for (size_t li = 0; li < layers_.size(); ++li) {
    if (layers_[li].state < 0) continue;
    const AnimatorState& st = keep->layers[li].states[layers_[li].state];
    const double step = rate * st.speed;
    const double prev = layers_[li].seconds;
    const bool inclusive = layers_[li].fresh;
    const uint32_t entries = layers_[li].entries;
    if (step > 0) {
      LayerRun& run = layers_[li];
      run.seconds += step;
      run.fresh = false;
      run.dirty = true;
      if (st.clip.get() && !st.clip->events.empty() &&
          !fireEvents(li, *st.clip, st.loops(), prev, prev + step, inclusive))
        return;
    }
    // A frozen player takes no transitions; one that an event sent elsewhere takes none either.
    if (rate > 0 && layers_[li].entries == entries) takeTransition(li, prev, inclusive);
    if (layers_[li].dirty) {
      writePose(li);
      if (!stillRunning(generation)) return;
    }
  }
}

bool Animator::fireEvents(size_t layer, const AnimationClip& clip, bool loops, double from, double to,
                          bool inclusive) {
  const uint32_t generation = bindGeneration_;
  const uint32_t entries = layers_[layer].entries;
  const double len = clip.length;
  // Returns 0 to stop the player, 1 to stop this layer's events, 2 to go on.
  auto fireIfCrossed = [&](const AnimationEvent& e, double at, double hi) -> int {
    bool crossed = (inclusive ? at >= from - kTimeEpsilon : at > from + kTimeEpsilon) && at <= hi + kTimeEpsilon;
    if (!crossed) return 2;
    dispatch(e);
    if (!stillRunning(generation)) return 0;
    return layers_[layer].entries == entries ? 2 : 1;
  };

  if (!loops || len <= 0) {
    const double hi = std::min(to, len);
    for (const auto& e : clip.events) {
      if (e.time > len) continue;
      int r = fireIfCrossed(e, e.time, hi);
      if (r != 2) return r == 1;
    }
    return true;
  }
  double k0 = std::max(0.0, std::floor((from - kTimeEpsilon) / len));
  const double k1 = std::floor((to + kTimeEpsilon) / len);
  k0 = std::max(k0, k1 - kMaxPassesPerFrame);
  for (double k = k0; k <= k1; ++k) {
    for (const auto& e : clip.events) {
      if (e.time > len) continue;
      int r = fireIfCrossed(e, k * len + e.time, to);
      if (r != 2) return r == 1;
    }
  }
  return true;
}

void Animator::dispatch(const AnimationEvent& e) {
  // The delivery rule of host messages: every live component of the object whose type registered
  // the operation; a failure in one is logged and the others still get the call.
  auto go = gameObject();
  if (!go) return;
  OpArgs args{e.stringParameter, e.intParameter, e.floatParameter};
  bool received = false;
  Scratch<Ref<Component>> receivers;
  go->GetComponents(*receivers);
  for (const auto& c : *receivers) {
    if (!c) continue;
    const OpInfo* op = c->type().findOp(e.function);
    if (!op) continue;
    received = true;
    try {
      op->invoke(*c, args);
    } catch (...) {
      logLine(currentExceptionMessage());
    }
  }
  if (!received && std::find(silentEvents_.begin(), silentEvents_.end(), e.function) == silentEvents_.end()) {
    silentEvents_.push_back(e.function);
    logLine(who() + ": animation event \"" + e.function + "\" has no receiver");
  }
}

void Animator::takeTransition(size_t layer, double prevSeconds, bool inclusive) {
  const AnimatorLayer& l = bound_->layers[layer];
  LayerRun& run = layers_[layer];
  const AnimatorState& st = l.states[run.state];
  const double len = st.lengthSeconds();
  const bool loops = st.loops() && len > 0;
  const double prevN = len > 0 ? prevSeconds / len : (prevSeconds > 0 ? 1.0 : 0.0);
  const double curN = len > 0 ? run.seconds / len : (run.seconds > 0 ? 1.0 : 0.0);

  auto holds = [&](const AnimatorTransition& t) {
    for (const auto& c : t.conditions)
      if (c.parameter < 0 || c.parameter >= static_cast<int>(params_.size()) || (params_[c.parameter] != 0) != c.value)
        return false;
    return !t.exitTime || exitReached(prevN, curN, *t.exitTime, loops, inclusive);
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& t : l.transitions) {
      if (pass == 0 ? t.from != AnimatorTransition::kAnyState || t.to == run.state : t.from != run.state) continue;
      if (t.to < 0 || t.to >= static_cast<int>(l.states.size()) || !holds(t)) continue;
      enter(layer, t.to, 0);
      return;
    }
  }
}

anim_detail::ClipBindings& Animator::bindingsFor(const AnimationClip& clip) {
  for (auto& b : bindings_)
    if (b.clip == &clip) return b;
  anim_detail::ClipBindings b;
  b.clip = &clip;
  b.curves.reserve(clip.curves.size());
  for (const auto& c : clip.curves) b.curves.emplace_back(c);
  bindings_.push_back(std::move(b));
  return bindings_.back();
}

void Animator::writePose(size_t layer) {
  LayerRun& run = layers_[layer];
  run.dirty = false;
  const AnimatorState& st = bound_->layers[layer].states[run.state];
  if (!st.clip.get() || st.clip->curves.empty()) return;
  auto go = gameObject();
  if (!go) return;
  const AnimationClip& clip = *st.clip;
  const double len = clip.length;
  const double t = st.loops() && len > 0 ? std::fmod(run.seconds, len) : std::min(run.seconds, len);
  const uint32_t generation = bindGeneration_;
  if (rebindPending_) {
    bindings_.clear();
    rebindPending_ = false;
  }
  auto& b = bindingsFor(clip);
  for (size_t i = 0; i < b.curves.size(); ++i) {
    b.curves[i].apply(*go, static_cast<float>(t), clip);
    // Writing the active flag or an enabled flag runs lifecycle hooks, which may stop us.
    if (!stillRunning(generation)) return;
  }
}

}  // namespace vantrel
