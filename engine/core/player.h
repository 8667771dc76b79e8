// The player: the world of live objects and the frame loop that runs it.
//
// One frame, in order:
//   1. host messages queued since the last frame, in arrival order, each handler to completion;
//      then the device inputs injected since the last frame (pause and focus notifications);
//   2. a scene load requested earlier completes: the old scene's objects (except those kept across
//      scenes) are destroyed, the new scene's objects are created (as wherever a component
//      wakes: its Awake, then the wake hooks of its type);
//   3. Start of every woken, enabled component that has not started;
//   4. Update;                                   (hooks: AfterUpdate)
//   5. routines whose wait is over;
//   6. animation                                 (hooks: Animation)
//   7. LateUpdate;                               (hooks: AfterLateUpdate)
//   8. rendering                                 (hooks: Render; the renderer adds its hook
//                                                 when a player's first camera wakes)
//   9. end-of-frame routines, then capture       (hooks: Capture)
//  10. deferred destruction.                     (hooks: FrameEnd, after it)
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/routine.h"
#include "engine/core/template.h"
#include "engine/core/time.h"

namespace vantrel {

enum class FramePhase { BeforeUpdate, AfterUpdate, Animation, AfterLateUpdate, Render, Capture, FrameEnd };

/// The steps of one frame as step timing sees them (the hooks of a phase count with the step
/// they follow; the AfterLateUpdate hooks, the audio mixer among them, are their own step).
enum class FrameStep {
  Messages,    // 1: host messages and device input
  SceneLoad,   // 2
  Start,       // 3, with the BeforeUpdate hooks
  Update,      // 4, with the AfterUpdate hooks
  Routines,    // 5
  Animation,   // 6
  LateUpdate,  // 7
  Audio,       // the AfterLateUpdate hooks
  Render,      // 8
  EndOfFrame,  // 9: end-of-frame routines
  Capture,     // 9: the Capture hooks
  Destroy,     // 10, with the FrameEnd hooks and list upkeep
};
inline constexpr int kFrameSteps = 12;
const char* frameStepName(FrameStep step);

/// Seconds each step of one frame took on the frame's own thread (CPU time, so work that other
/// threads do for it, a GPU driver's or a decoder's, is not in it) and on the wall clock.
struct FrameStepTimes {
  double cpuSeconds[kFrameSteps] = {};
  double wallSeconds[kFrameSteps] = {};
};

/// A message from the host: object name, operation name, one text argument.
struct HostMessage {
  std::string object;
  std::string operation;
  std::string argument;
};

/// Keys the module reads.
enum class KeyCode { Escape };

class Player {
 public:
  /// A player with a fixed-step clock of 1/60 s when no clock is given. It becomes the current
  /// player; only one exists at a time.
  explicit Player(std::unique_ptr<FrameClock> clock = nullptr);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  static Player& current();
  static Player* currentOrNull();

  // ---- scenes ----
  void registerScene(const std::string& name, Ref<Template> scene);
  bool hasScene(const std::string& name) const;
  /// Requests a scene; it completes at the start of the next frame (step 2). An unknown name is
  /// logged and ignored.
  void LoadScene(const std::string& name);
  /// Like LoadScene; the operation reports done once the new scene's objects exist.
  std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name);
  const std::string& activeSceneName() const { return activeScene_; }

  // ---- frames ----
  /// Runs one frame.
  void frame();
  /// Runs frames until `seconds` of unscaled time have passed.
  void runFor(double seconds);
  const FrameClock& clock() const { return *clock_; }
  /// Step timing: while on, every frame measures its steps (a few clock reads a step).
  void setStepTiming(bool on) { stepTiming_ = on; }
  /// The steps of the last frame run with step timing on.
  const FrameStepTimes& lastFrameSteps() const { return steps_; }

  // ---- host messages and device input (thread-safe) ----
  /// The longest argument a host message may carry; a longer one is refused with a log line and
  /// never delivered (the host sends paths, field lists and JSON texts of a few kilobytes).
  static constexpr size_t kMaxMessageArgumentBytes = 1 << 20;
  /// Queues a host message for the next frame (refused, with a log line, over the limit above).
  void SendMessage(std::string object, std::string operation, std::string argument = {});
  void injectBackKey();
  void injectTap(Vector2 screenPosition);
  void injectPause(bool paused);
  void injectFocus(bool focused);
  /// Delivers the pause and focus notifications queued so far now, between frames (a host whose
  /// frames stop while the app is in the background, so that the components hear of it at once).
  /// Main thread only, never inside a frame.
  void deliverAppEvents();
  /// Forgets the time since the last frame after the frames stood still: the next frame of a
  /// real-time clock advances by one ordinary frame, not by the time away.
  void restartClock() { clock_->restart(); }

  // ---- hooks for engine subsystems ----
  int addPhaseHook(FramePhase phase, std::function<void()> fn);
  void removePhaseHook(int id);
  /// Process-wide: `fn` runs with the player right after a component of `type` (or of a type
  /// derived from it) wakes in it. A layer above the component's own follows it this way (the
  /// renderer attaches to the players that cameras wake in). Add from a static initialiser.
  static void addWakeHook(const TypeInfo& type, void (*fn)(Player&));

  // ---- time ----
  float timeScale = 1.0f;
  double deltaTime() const { return delta_; }
  double unscaledDeltaTime() const { return unscaledDelta_; }
  double time() const { return time_; }
  double unscaledTime() const { return unscaledTime_; }
  int64_t frameCount() const { return frameCount_; }

  // ---- input state of the current frame ----
  bool keyDown(KeyCode k) const { return k == KeyCode::Escape && backKeyDown_; }
  bool mouseButtonDown() const { return tapDown_; }
  Vector2 mousePosition() const { return tapPosition_; }

  // ---- screen (plain settings; rendering reads them) ----
  int screenWidth = 720;
  int screenHeight = 1280;
  bool fullScreen = false;
  int sleepTimeout = -2;

  // ---- the world (used by GameObject, Component, templates) ----
  const std::vector<Ref<GameObject>>& roots() const { return roots_; }
  void addRoot(const Ref<GameObject>& go);
  void removeRoot(GameObject* go);
  /// Wakes and enables what became active under `go` (pre-order); used after activation changes.
  void activateTree(GameObject* go);
  /// Disables what stopped being active under `go`.
  void deactivateTree(GameObject* go);
  void wake(Component* c);
  void enable(Component* c);
  void disable(Component* c);
  void scheduleDestroy(const Ref<Object>& obj);
  void destroyNow(const Ref<Object>& obj);
  void keepAcrossScenes(const Ref<GameObject>& go);

  // ---- routines ----
  RoutineHandle startRoutine(Component& owner, std::string name, Routine r);
  void stopRoutines(const Component* owner, std::string_view name);
  void stopRoutine(const RoutineHandle& h);
  void stopAllRoutines(const Component* owner);

 private:
  struct Hook {
    int id;
    FramePhase phase;
    // Shared, so that a running hook stays alive while hooks are added or removed, without a
    // copy of the function (and its captures) every frame.
    std::shared_ptr<const std::function<void()>> fn;
  };
  struct PendingScene {
    std::string name;
    std::shared_ptr<ManualAsyncOperation> op;
  };

  void runHooks(FramePhase phase);
  void deliverMessages();
  void deliverAppEvents(const std::vector<std::pair<int, bool>>& events);
  void completeSceneLoad();
  void runStarts();
  void runUpdates(bool late);
  void runRoutines(bool endOfFrame);
  void resume(const std::shared_ptr<RoutineState>& s);
  void finishRoutine(RoutineState& s);
  void processDestroys();
  void destroyObjectTree(GameObject* go);
  void destroyComponent(Component* c);
  void compactLists();

  std::unique_ptr<FrameClock> clock_;
  double delta_ = 0, unscaledDelta_ = 0, time_ = 0, unscaledTime_ = 0;
  int64_t frameCount_ = 0;

  std::map<std::string, Ref<Template>> scenes_;
  std::string activeScene_;
  std::vector<PendingScene> pendingScenes_;

  std::vector<Ref<GameObject>> roots_;
  std::vector<Ref<Component>> live_;  // woken components, in waking order
  std::vector<Ref<Object>> destroyQueue_;

  std::vector<std::shared_ptr<RoutineState>> routines_;

  std::vector<Hook> hooks_;
  int nextHookId_ = 1;

  std::mutex inputMutex_;
  std::deque<HostMessage> messages_;
  std::vector<std::pair<int, bool>> appEvents_;  // 0 pause, 1 focus
  bool pendingBack_ = false, pendingTap_ = false;
  Vector2 pendingTapPos_;
  bool backKeyDown_ = false, tapDown_ = false;
  Vector2 tapPosition_;
  bool inFrame_ = false;
  bool stepTiming_ = false;
  FrameStepTimes steps_;
  // Scratch lists kept from frame to frame so that a frame does not allocate them anew.
  std::vector<std::shared_ptr<RoutineState>> due_;
  std::deque<HostMessage> delivering_;
};

/// Scene loading as scripts call it.
struct SceneManager {
  static void LoadScene(const std::string& name) { Player::current().LoadScene(name); }
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name) {
    return Player::current().LoadSceneAsync(name);
  }
  static const std::string& activeSceneName() { return Player::current().activeSceneName(); }
};

/// The screen as scripts see it.
struct Screen {
  /// Sleep timeouts: never dim or sleep, or follow the system setting.
  static constexpr int NeverSleep = -1;
  static constexpr int SystemSetting = -2;
  static int width() { return Player::current().screenWidth; }
  static int height() { return Player::current().screenHeight; }
  static bool fullScreen() { return Player::current().fullScreen; }
  static void setFullScreen(bool on) { Player::current().fullScreen = on; }
  static void SetResolution(int w, int h, bool full);
  static int sleepTimeout() { return Player::current().sleepTimeout; }
  static void setSleepTimeout(int v) { Player::current().sleepTimeout = v; }
};

/// Device input of the current frame.
struct Input {
  static bool GetKeyDown(KeyCode k) { return Player::current().keyDown(k); }
  static bool GetMouseButtonDown(int button) { return button == 0 && Player::current().mouseButtonDown(); }
  static Vector2 mousePosition() { return Player::current().mousePosition(); }
};

}  // namespace vantrel
