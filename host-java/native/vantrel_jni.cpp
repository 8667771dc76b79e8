// The native side of the Java player API (com.vantrel.player.VantrelPlayer): the module's player
// driven from a Java host, with the JNI bridge installed for the module's host calls.
//
// The player's class and the runnable class are bound with RegisterNatives when the library
// loads; a host that renamed them says so in the system properties "vantrel.playerClass" and
// "vantrel.runnableClass" before loading the library.
#include <jni.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/font_fallback.h"
#include "engine/audio/audio_system.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/player.h"
#include "host-java/native/jni_bridge.h"
#include "engine/render/gl_device.h"
#include "engine/render/renderer.h"
#include "module/export/replay_cam.h"
#include "module/module.h"

#if defined(__ANDROID__)
#include <android/native_window_jni.h>
#endif

namespace vantrel {
namespace {

// Both defaults are in the dotted form that System.getProperty hands back too. JNI_OnLoad turns
// the dots into slashes for FindClass, while JniBridge::create receives the dotted name.
constexpr const char* kDefaultPlayerClass = "com.vantrel.player.VantrelPlayer";
constexpr const char* kDefaultRunnableClass = "com.vantrel.player.NativeRunnable";

// A global reference released with its last holder.
struct GlobalRef {
  jobject ref = nullptr;
  // Takes over a reference that NewGlobalRef has already made; a local reference must not be
  // passed, since the destructor deletes it as a global one.
  explicit GlobalRef(jobject r) : ref(r) {}
  // The last holder may let go on another thread than the one that made the reference, for
  // instance inside the log sink. A JNIEnv belongs to one thread, so the current one is asked for
  // here instead of being stored.
  ~GlobalRef() {
    // jniEnv() throws once the JVM is gone. An exception leaving a destructor would end the
    // process, so the reference is given up instead.
    try {
      jniEnv()->DeleteGlobalRef(ref);
    } catch (const JavaException&) {
    }
  }
};

// What exists between a start and its stop. nativeStart builds it, Native::run owns it, and endRun
// takes it apart, also when a start failed halfway and player is still null.
struct Run {
  std::unique_ptr<Player> player;
  std::shared_ptr<JniBridge> bridge;
  // The thread that called nativeStart. mainRun turns away calls from other threads by comparing
  // with it.
  std::thread::id mainThread;
  // The app is in the background (onPause until onResume): frames and sound stand still.
  bool paused = false;
  // The surface drawn into, and its size in pixels (the screen's size while there is none, so
  // that taps map one to one). Main thread only.
  bool hasSurface = false;
  int surfaceWidth = 0, surfaceHeight = 0;
#if defined(__ANDROID__)
  // Comes from ANativeWindow_fromSurface and is released by dropSurface. It stays null when the
  // host passed a window id instead of a Surface.
  ANativeWindow* androidWindow = nullptr;  // held while drawn into
#endif
};

// State of the whole process. runnableClass and loader are set once in JNI_OnLoad and serve run
// after run. The log state has a mutex of its own because the sink can be called on a thread that
// already holds mutex, which is not recursive.
struct Native {
  std::string runnableClass = kDefaultRunnableClass;
  std::shared_ptr<GlobalRef> loader;  // the host's class loader
  std::mutex mutex;                   // guards run (sendMessage comes from any thread)
  std::unique_ptr<Run> run;
  // Taps in screen pixels waiting for a frame: one reaches each frame, so that none is lost and
  // the two taps of a double tap come in frames of their own. Guarded by mutex.
  std::deque<Vector2> taps;
  // The surface's size, and the screen's as the last frame left it, which taps from any thread
  // map between; guarded by mutex (the player's own fields belong to the main thread).
  int tapWidth = 0, tapHeight = 0;
  // Set at start and copied from the player after a frame, so queueTaps can map a point without
  // reading the player from a foreign thread.
  int screenWidth = 0, screenHeight = 0;
  std::mutex logMutex;  // guards listener and logSink
  std::shared_ptr<GlobalRef> listener;
  // A method id is no reference and needs no release. It stays valid because the held listener
  // keeps its class loaded.
  jmethodID onLog = nullptr;
  // Zero means that no sink is registered.
  int logSink = 0;
};

Native& native() {
  static Native* n = new Native();  // lives as long as the process: JVM threads may outlive statics
  return *n;
}

// Leaves a Java exception pending and returns normally. Java sees it when the native method
// returns, so callers have to return right after this.
void throwJava(JNIEnv* env, const char* cls, const std::string& message) {
  // The first failure wins, and JNI forbids most calls, FindClass among them, while an exception
  // is pending.
  if (env->ExceptionCheck()) return;
  jclass c = env->FindClass(cls);
  jmethodID make = c ? env->GetMethodID(c, "<init>", "(Ljava/lang/String;)V") : nullptr;
  // A failed lookup has left its own Java exception pending, and that one reaches the caller
  // instead.
  if (!make) return;
  try {
    jobject e = env->NewObject(c, make, toJavaString(env, message));
    if (e) env->Throw(static_cast<jthrowable>(e));
  } catch (const JavaException&) {
  }
}

// Runs a native entry point: a C++ failure becomes a Java exception, never an unwinding through
// the JVM's frames.
template <typename F>
void entry(JNIEnv* env, const char* what, F&& f) {
  // The body is a lambda, so a return inside it ends just the body. Entry points with a result set
  // a default before calling entry, and that default is returned when the body fails.
  try {
    f();
  } catch (const JavaException& e) {
    throwJava(env, "java/lang/RuntimeException", std::string(what) + ": " + e.what());
  } catch (const std::exception& e) {
    throwJava(env, "java/lang/RuntimeException", std::string(what) + ": " + e.what());
  } catch (...) {
    // Something thrown that is not a std::exception has no message to pass on, but it must still
    // be stopped here.
    throwJava(env, "java/lang/RuntimeException", std::string(what) + ": unknown failure");
  }
}

std::string text(JNIEnv* env, jstring s) { return fromJavaString(env, s); }

// The run of the calling thread, or a Java IllegalStateException and nullptr.
Run* mainRun(JNIEnv* env, const char* what) {
  Native& n = native();
  // The lock covers the lookup alone. The returned pointer stays good afterwards because
  // nativeStop, which takes the run away, passes this same thread check and so cannot run beside
  // the caller.
  std::lock_guard lock(n.mutex);
  if (!n.run) {
    throwJava(env, "java/lang/IllegalStateException", std::string(what) + ": the player is not started");
    return nullptr;
  }
  if (n.run->mainThread != std::this_thread::get_id()) {
    throwJava(env, "java/lang/IllegalStateException",
              std::string(what) + ": must be called on the thread that started the player");
    return nullptr;
  }
  return n.run.get();
}

// Does nothing without a surface, so it can be called freely before a new attach, on destruction
// and at the end of a run.
void dropSurface(Run& run) {
  if (!run.hasSurface) return;
  // The device lets go of the window first; releasing it earlier could free a window that is still
  // being drawn into.
  if (gpu::Device* d = gpu::Device::get()) d->detachNativeWindow();
  Renderer::setPresentToWindow(false);
#if defined(__ANDROID__)
  if (run.androidWindow) ANativeWindow_release(run.androidWindow);
  run.androidWindow = nullptr;
#endif
  run.hasSurface = false;
  // Falls back to the player's screen size, so the player must still exist for a useful value. The
  // size that taps use is separate and is left to the caller.
  run.surfaceWidth = run.player ? run.player->screenWidth : 0;
  run.surfaceHeight = run.player ? run.player->screenHeight : 0;
}

// Locks the mutex itself, so it must not be called with the mutex held, for instance from within
// withRun.
void setTapSize(int w, int h) {
  std::lock_guard lock(native().mutex);
  native().tapWidth = w;
  native().tapHeight = h;
}

// Takes a run that Native::run no longer holds, or never held, so other threads cannot reach the
// player while it is destroyed. The order of the steps matters.
void endRun(std::unique_ptr<Run> run) {
  if (!run) return;
  dropSurface(*run);
  {
    std::lock_guard lock(native().mutex);
    // Taps left waiting would otherwise be injected into the first frames of the next run.
    native().taps.clear();
  }
  // The pause belongs to the shared audio system, not to the run: stopping while in the background
  // would leave the next run silent.
  audio::AudioSystem::instance().setOutputPaused(false);
  // The player goes while the bridge is still installed, so code that runs during its destruction
  // can still make host calls.
  run->player.reset();
  setJavaBridge(nullptr);
  module::resetState();
  Renderer::setDrawOnlyWhenWatched(false);
  ReplayCam::recordMicrophoneSetting.reset();
  run->bridge.reset();
}

// ---- VantrelPlayer's natives ----

void JNICALL nativeStart(JNIEnv* env, jclass, jint width, jint height, jstring dataDir, jdouble fixedStep,
                         jboolean drawOnlyWhenWatched, jint songInRecording, jstring playerClass, jstring activityField,
                         jstring bridgeClass, jobjectArray fallbackFonts, jboolean nativeSurface) {
  entry(env, "VantrelPlayer.start", [&] {
    Native& n = native();
    {
      // Held for the check alone. Starting the module below runs without the lock, since
      // setTapSize and endRun take it themselves.
      std::lock_guard lock(n.mutex);
      if (n.run) {
        throwJava(env, "java/lang/IllegalStateException", "VantrelPlayer.start: the player is already running");
        return;
      }
    }
    if (width <= 0 || height <= 0) {
      throwJava(env, "java/lang/IllegalArgumentException", "VantrelPlayer.start: the screen size must be positive");
      return;
    }
    // Just these three names are required. The font array may be null, and an empty data directory
    // is accepted further down.
    if (!playerClass || !activityField || !bridgeClass) {
      throwJava(env, "java/lang/IllegalArgumentException", "VantrelPlayer.start: a class or field name is null");
      return;
    }
    // Like the checks above, this comes before the class names, data path and fonts are touched,
    // so a refused start leaves those as they were.
    if (nativeSurface) {
      std::string error;
      if (!gpu::Device::useNativeWindows(&error)) {
        throwJava(env, "java/lang/IllegalStateException", "VantrelPlayer.start: no surfaces can be drawn into: " + error);
        return;
      }
    }
    // Filled in before the module starts, so host calls made by its first scenes already find the
    // host's names.
    HostClassNames& names = hostClassNames();
    names.playerClass = text(env, playerClass);
    names.activityField = text(env, activityField);
    names.bridgeClass = text(env, bridgeClass);
    const std::string dir = text(env, dataDir);
    // An empty directory keeps the path the application already has.
    if (!dir.empty()) Application::setPersistentDataPath(dir);
    std::vector<std::string> fonts;
    const jsize fontCount = fallbackFonts ? env->GetArrayLength(fallbackFonts) : 0;
    for (jsize i = 0; i < fontCount; ++i) {
      auto path = static_cast<jstring>(env->GetObjectArrayElement(fallbackFonts, i));
      if (path) fonts.push_back(text(env, path));
      // Local references otherwise live until the native method returns, and a long font list
      // could fill the JVM's table of them.
      env->DeleteLocalRef(path);
    }
    FontFallback::setSources(std::move(fonts));

    auto run = std::make_unique<Run>();
    run->mainThread = std::this_thread::get_id();
    module::resetState();
    // A null loader is allowed and makes the bridge use JNI's own class lookup.
    run->bridge = JniBridge::create(env, n.loader ? n.loader->ref : nullptr, n.runnableClass);
    // Installed before the player exists, because module::start may already call into Java.
    setJavaBridge(run->bridge);
    // At process exit the module's statics go after the JVM may be gone: leave its references.
    static const bool exitHook = (std::atexit([] { setJavaVm(nullptr); }), true);
    (void)exitHook;
    // From here on a failure has global state to undo. The handler takes it down with endRun and
    // rethrows, and entry turns the failure into a Java exception.
    try {
      std::unique_ptr<FrameClock> clock;
      // A step of 0.02 gives a FixedStepClock of 0.02; zero, a negative number or NaN fails the
      // comparison and gives the real-time clock.
      if (fixedStep > 0) clock = std::make_unique<FixedStepClock>(fixedStep);
      else clock = std::make_unique<RealTimeClock>();
      run->player = std::make_unique<Player>(std::move(clock));
      run->player->screenWidth = width;
      run->player->screenHeight = height;
      // There is no surface yet, so the surface size equals the screen size: with 1280 by 720 for
      // both, a tap at (100, 50) keeps its coordinates.
      run->surfaceWidth = width;
      run->surfaceHeight = height;
      setTapSize(width, height);
      {
        std::lock_guard lock(n.mutex);
        n.screenWidth = width;
        n.screenHeight = height;
      }
      Renderer::setDrawOnlyWhenWatched(drawOnlyWhenWatched);
      // One integer carries three cases: negative leaves the setting unset, 0 sets it to false,
      // and a positive value sets it to true.
      if (songInRecording >= 0) ReplayCam::recordMicrophoneSetting = songInRecording != 0;
      else ReplayCam::recordMicrophoneSetting.reset();
      module::registerScenes(*run->player);
      module::start(*run->player);
    } catch (...) {
      endRun(std::move(run));
      throw;
    }
    // The run becomes visible at this point. Until then other entry points find none, so a
    // sendMessage that arrives while the module starts gets an IllegalStateException.
    std::lock_guard lock(n.mutex);
    n.run = std::move(run);
  });
}

void JNICALL nativeStop(JNIEnv* env, jclass) {
  entry(env, "VantrelPlayer.stop", [&] {
    if (!mainRun(env, "VantrelPlayer.stop")) return;
    // Moved out under the lock and ended after it is released, because endRun locks the same
    // mutex. From the move on, other threads find the player not started.
    std::unique_ptr<Run> run;
    {
      std::lock_guard lock(native().mutex);
      run = std::move(native().run);
    }
    endRun(std::move(run));
  });
}

void JNICALL nativeFrame(JNIEnv* env, jclass) {
  entry(env, "VantrelPlayer.frame", [&] {
    Run* run = mainRun(env, "VantrelPlayer.frame");
    // Returns before the queue is touched, so taps that arrive during a pause wait for the first
    // frames after the resume.
    if (!run || run->paused) return;
    {
      // Released before frame() runs: the frame may call host code that comes back through
      // sendMessage or onTap, which need this mutex.
      std::lock_guard lock(native().mutex);
      if (!native().taps.empty()) {
        run->player->injectTap(native().taps.front());
        native().taps.pop_front();
      }
    }
    run->player->frame();
    // The frame may have changed the screen size, so the copy used for mapping taps is renewed
    // after it.
    std::lock_guard lock(native().mutex);
    native().screenWidth = run->player->screenWidth;
    native().screenHeight = run->player->screenHeight;
  });
}

jlong JNICALL nativeFrameCount(JNIEnv* env, jclass) {
  jlong n = 0;
  entry(env, "VantrelPlayer.frameCount", [&] {
    if (Run* run = mainRun(env, "VantrelPlayer.frameCount")) n = run->player->frameCount();
  });
  return n;
}

// ---- the app's lifecycle ----

void JNICALL nativeOnPause(JNIEnv* env, jclass) {
  entry(env, "VantrelPlayer.onPause", [&] {
    Run* run = mainRun(env, "VantrelPlayer.onPause");
    // A repeated onPause is ignored, so the module gets one pause event for one change.
    if (!run || run->paused) return;
    run->paused = true;
    audio::AudioSystem::instance().setOutputPaused(true);
    run->player->injectPause(true);
    // Delivered at once, because nativeFrame does nothing while paused and the event would
    // otherwise wait until after the resume.
    run->player->deliverAppEvents();
  });
}

void JNICALL nativeOnResume(JNIEnv* env, jclass) {
  entry(env, "VantrelPlayer.onResume", [&] {
    Run* run = mainRun(env, "VantrelPlayer.onResume");
    if (!run || !run->paused) return;
    run->paused = false;
    // Restarted before the module hears of the resume, and so before the next frame asks for the
    // time.
    run->player->restartClock();
    audio::AudioSystem::instance().setOutputPaused(false);
    run->player->injectPause(false);
    run->player->deliverAppEvents();
  });
}

void JNICALL nativeOnFocusChanged(JNIEnv* env, jclass, jboolean focused) {
  entry(env, "VantrelPlayer.onFocusChanged", [&] {
    Run* run = mainRun(env, "VantrelPlayer.onFocusChanged");
    if (!run) return;
    // Unlike pause and resume, repeated values are passed on, and a change is delivered even while
    // the app is paused.
    run->player->injectFocus(focused);
    run->player->deliverAppEvents();
  });
}

jboolean JNICALL nativeIsPaused(JNIEnv* env, jclass) {
  bool paused = false;
  entry(env, "VantrelPlayer.isPaused", [&] {
    if (Run* run = mainRun(env, "VantrelPlayer.isPaused")) paused = run->paused;
  });
  return paused;
}

// ---- input (from any thread) ----

// Runs `f` with the run, or throws IllegalStateException when the player is not started.
template <typename F>
void withRun(JNIEnv* env, const char* what, F&& f) {
  Native& n = native();
  // Held for as long as f runs, so nativeStop cannot take the run away under a call from another
  // thread. In return f must be short and must not lock the mutex again, which rules out mainRun
  // and setTapSize.
  std::lock_guard lock(n.mutex);
  if (!n.run) {
    throwJava(env, "java/lang/IllegalStateException", std::string(what) + ": the player is not started");
    return;
  }
  f(n);
}

void JNICALL nativeOnBackPressed(JNIEnv* env, jclass) {
  entry(env, "VantrelPlayer.onBackPressed",
        [&] { withRun(env, "VantrelPlayer.onBackPressed", [](Native& n) { n.run->player->injectBackKey(); }); });
}

// Queues `count` taps at a point of the surface; false when it falls outside the screen.
bool queueTaps(JNIEnv* env, const char* what, jfloat x, jfloat y, int count) {
  bool taken = false;
  entry(env, what, [&] {
    withRun(env, what, [&](Native& n) {
      float sx = 0, sy = 0;
      if (!gpu::windowToScreen(x, y, n.screenWidth, n.screenHeight, n.tapWidth, n.tapHeight, &sx, &sy))
        return;
      // A host that sends taps faster than it runs frames gets them one frame each, up to a
      // second's worth; older ones go first.
      constexpr size_t kMaxWaitingTaps = 64;
      // The limit is checked before each push. With 63 taps waiting, a double tap brings the queue
      // to 64, then drops the oldest to fit its second tap, so 64 remain.
      for (int i = 0; i < count; ++i) {
        if (n.taps.size() >= kMaxWaitingTaps) n.taps.pop_front();
        n.taps.push_back({sx, sy});
      }
      taken = true;
    });
  });
  return taken;
}

jboolean JNICALL nativeOnTap(JNIEnv* env, jclass, jfloat x, jfloat y) {
  return queueTaps(env, "VantrelPlayer.onTap", x, y, 1);
}

// Both taps are queued under one lock, so a tap from another thread cannot land between them.
jboolean JNICALL nativeOnDoubleTap(JNIEnv* env, jclass, jfloat x, jfloat y) {
  return queueTaps(env, "VantrelPlayer.onDoubleTap", x, y, 2);
}

// ---- the surface ----

bool attachSurface(JNIEnv* env, Run& run, uintptr_t window, jint width, jint height, const char* what) {
  if (width <= 0 || height <= 0) {
    throwJava(env, "java/lang/IllegalArgumentException", std::string(what) + ": the surface size must be positive");
    return false;
  }
  gpu::Device* device = gpu::Device::get();
  if (!device) {
    throwJava(env, "java/lang/IllegalStateException", std::string(what) + ": no graphics device: " + gpu::Device::failure());
    return false;
  }
  // The old surface goes once the size and the device have been checked: a bad size leaves it in
  // place, while a failed attach below leaves the run without a surface.
  dropSurface(run);
  std::string error;
  if (!device->attachNativeWindow(window, &error)) {
    throwJava(env, "java/lang/IllegalStateException", std::string(what) + ": " + error);
    return false;
  }
  // Switched on after the attach has succeeded, so the renderer is not told to present without a
  // window.
  Renderer::setPresentToWindow(true);
  run.hasSurface = true;
  run.surfaceWidth = width;
  run.surfaceHeight = height;
  setTapSize(width, height);
  return true;
}

void JNICALL nativeSetSurface(JNIEnv* env, jclass, jlong window, jint width, jint height) {
  entry(env, "VantrelPlayer.setSurface", [&] {
    if (Run* run = mainRun(env, "VantrelPlayer.setSurface"))
      attachSurface(env, *run, static_cast<uintptr_t>(window), width, height, "VantrelPlayer.setSurface");
  });
}

void JNICALL nativeSetSurfaceObject(JNIEnv* env, jclass, jobject surface, jint width, jint height) {
  entry(env, "VantrelPlayer.setSurface", [&] {
    Run* run = mainRun(env, "VantrelPlayer.setSurface");
    if (!run) return;
    if (!surface) {
      throwJava(env, "java/lang/IllegalArgumentException", "VantrelPlayer.setSurface: the surface is null");
      return;
    }
#if defined(__ANDROID__)
    // Returns a window with a reference that this code must release, either here on failure or
    // later in dropSurface.
    ANativeWindow* window = ANativeWindow_fromSurface(env, surface);
    if (!window) {
      throwJava(env, "java/lang/IllegalArgumentException", "VantrelPlayer.setSurface: the surface has no native window");
      return;
    }
    // The window is stored after the attach, because attachSurface calls dropSurface, which
    // releases the previous window and sets the field to null.
    if (attachSurface(env, *run, reinterpret_cast<uintptr_t>(window), width, height, "VantrelPlayer.setSurface"))
      run->androidWindow = window;
    else
      ANativeWindow_release(window);
#else
    (void)width;
    (void)height;
    throwJava(env, "java/lang/UnsupportedOperationException",
              "VantrelPlayer.setSurface: an android.view.Surface needs the Android build of the library; "
              "pass a native window id instead");
#endif
  });
}

void JNICALL nativeSurfaceChanged(JNIEnv* env, jclass, jint width, jint height) {
  entry(env, "VantrelPlayer.surfaceChanged", [&] {
    Run* run = mainRun(env, "VantrelPlayer.surfaceChanged");
    if (!run) return;
    if (width <= 0 || height <= 0) {
      throwJava(env, "java/lang/IllegalArgumentException", "VantrelPlayer.surfaceChanged: the size must be positive");
      return;
    }
    if (!run->hasSurface) {
      throwJava(env, "java/lang/IllegalStateException", "VantrelPlayer.surfaceChanged: there is no surface");
      return;
    }
    // Changes the recorded size and the tap mapping alone; the window stays attached and the
    // player's screen size is untouched.
    run->surfaceWidth = width;
    run->surfaceHeight = height;
    setTapSize(width, height);
  });
}

void JNICALL nativeSurfaceDestroyed(JNIEnv* env, jclass) {
  entry(env, "VantrelPlayer.surfaceDestroyed", [&] {
    Run* run = mainRun(env, "VantrelPlayer.surfaceDestroyed");
    if (!run) return;
    dropSurface(*run);
    // Has to follow dropSurface, which has just put the screen size into these fields. Taps then
    // map one to one again.
    setTapSize(run->surfaceWidth, run->surfaceHeight);
  });
}

jdouble JNICALL nativeUnscaledTime(JNIEnv* env, jclass) {
  double t = 0;
  entry(env, "VantrelPlayer.unscaledTime", [&] {
    if (Run* run = mainRun(env, "VantrelPlayer.unscaledTime")) t = run->player->unscaledTime();
  });
  return t;
}

void JNICALL nativeSendMessage(JNIEnv* env, jclass, jstring object, jstring operation, jstring argument) {
  entry(env, "VantrelPlayer.sendMessage", [&] {
    if (!object || !operation) {
      throwJava(env, "java/lang/IllegalArgumentException",
                "VantrelPlayer.sendMessage: the object and the operation must not be null");
      return;
    }
    // Converted before the lock is taken, so other threads do not wait for JNI work.
    std::string o = text(env, object), op = text(env, operation), a = text(env, argument);
    Native& n = native();
    // Kept through SendMessage, so the player cannot be stopped in the middle of the call.
    std::lock_guard lock(n.mutex);
    if (!n.run) {
      throwJava(env, "java/lang/IllegalStateException", "VantrelPlayer.sendMessage: the player is not started");
      return;
    }
    n.run->player->SendMessage(std::move(o), std::move(op), std::move(a));
  });
}

// A null listener removes the current one. A single sink serves one listener after another, since
// it looks up the current listener for every line.
void JNICALL nativeSetLogListener(JNIEnv* env, jclass, jobject listener) {
  entry(env, "VantrelPlayer.setLogListener", [&] {
    Native& n = native();
    std::shared_ptr<GlobalRef> held;
    jmethodID onLog = nullptr;
    if (listener) {
      jclass cls = env->GetObjectClass(listener);
      onLog = env->GetMethodID(cls, "onLog", "(Ljava/lang/String;)V");
      // A listener without a fitting onLog ends the call here, before anything is stored, so the
      // previous listener stays in use.
      throwIfJavaException(env);
      // The parameter is a local reference that dies when this call returns, while the sink needs
      // the listener later and on other threads.
      held = std::make_shared<GlobalRef>(env->NewGlobalRef(listener));
    }
    std::lock_guard lock(n.logMutex);
    n.listener = held;
    n.onLog = onLog;
    if (held && !n.logSink) {
      n.logSink = addLogSink([](const std::string& line) {
        Native& nn = native();
        std::shared_ptr<GlobalRef> l;
        jmethodID m = nullptr;
        {
          // The copy keeps the listener alive through the call even if it is replaced meanwhile.
          // Calling it outside the lock lets onLog itself call setLogListener.
          std::lock_guard lock(nn.logMutex);
          l = nn.listener;
          m = nn.onLog;
        }
        if (!l) return;
        try {
          JNIEnv* e = jniEnv();
          if (e->ExceptionCheck()) return;  // a Java exception is on its way up this thread
          // A native thread attached to the JVM does not return to Java between lines, so the
          // string made for each line would pile up without a frame to free it.
          if (e->PushLocalFrame(4) != 0) return;
          e->CallVoidMethod(l->ref, m, toJavaString(e, line));
          e->ExceptionClear();  // the listener's own failure is not the module's
          e->PopLocalFrame(nullptr);
        } catch (const JavaException&) {
        }
      });
    } else if (!held && n.logSink) {
      removeLogSink(n.logSink);
      // Back to zero, so that the next listener registers a sink again.
      n.logSink = 0;
    }
  });
}

// Not wrapped in entry, because runNative itself turns a C++ failure into a Java exception.
void JNICALL nativeRunnableRun(JNIEnv* env, jclass, jlong handle) { JniBridge::runNative(env, handle); }

std::string property(JNIEnv* env, const char* name, const char* fallback) {
  jclass system = env->FindClass("java/lang/System");
  jmethodID get = system ? env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;")
                         : nullptr;
  if (!get) {
    // The failed lookup left an exception pending, which would block the JNI calls that follow in
    // JNI_OnLoad.
    env->ExceptionClear();
    return fallback;
  }
  auto value = static_cast<jstring>(env->CallStaticObjectMethod(system, get, toJavaString(env, name)));
  // An unset property comes back as null, the usual case; a refused read shows up as an exception.
  // Both give the fallback.
  if (env->ExceptionCheck() || !value) {
    env->ExceptionClear();
    return fallback;
  }
  return fromJavaString(env, value);
}

// FindClass wants com/vantrel/player/VantrelPlayer where Java code writes
// com.vantrel.player.VantrelPlayer. The name is taken by value, so the caller's dotted text is
// kept.
std::string slashes(std::string name) {
  for (char& c : name)
    if (c == '.') c = '/';
  return name;
}

}  // namespace
}  // namespace vantrel

using namespace vantrel;

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
  // Comes before the rest because jniEnv(), and with it the release of a GlobalRef, depends on it.
  setJavaVm(vm);
  try {
    Native& n = native();
    const std::string playerClass = property(env, "vantrel.playerClass", kDefaultPlayerClass);
    n.runnableClass = property(env, "vantrel.runnableClass", kDefaultRunnableClass);

    // During JNI_OnLoad FindClass looks through the loader of the class that loads the library, so
    // the host's own classes are found here.
    jclass player = env->FindClass(slashes(playerClass).c_str());
    throwIfJavaException(env);
    // Each row ties a Java method name and signature to a function. "(FF)Z" means two floats in
    // and a boolean out. A changed parameter has to change in the Java declaration, the signature
    // and the C++ function together, or binding fails or arguments are misread.
    static const JNINativeMethod playerMethods[] = {
        {const_cast<char*>("nativeStart"),
         const_cast<char*>(
             "(IILjava/lang/String;DZILjava/lang/String;Ljava/lang/String;Ljava/lang/String;[Ljava/lang/String;Z)V"),
         reinterpret_cast<void*>(nativeStart)},
        {const_cast<char*>("frameCount"), const_cast<char*>("()J"), reinterpret_cast<void*>(nativeFrameCount)},
        {const_cast<char*>("onPause"), const_cast<char*>("()V"), reinterpret_cast<void*>(nativeOnPause)},
        {const_cast<char*>("onResume"), const_cast<char*>("()V"), reinterpret_cast<void*>(nativeOnResume)},
        {const_cast<char*>("onFocusChanged"), const_cast<char*>("(Z)V"), reinterpret_cast<void*>(nativeOnFocusChanged)},
        {const_cast<char*>("isPaused"), const_cast<char*>("()Z"), reinterpret_cast<void*>(nativeIsPaused)},
        {const_cast<char*>("onBackPressed"), const_cast<char*>("()V"), reinterpret_cast<void*>(nativeOnBackPressed)},
        {const_cast<char*>("onTap"), const_cast<char*>("(FF)Z"), reinterpret_cast<void*>(nativeOnTap)},
        {const_cast<char*>("onDoubleTap"), const_cast<char*>("(FF)Z"), reinterpret_cast<void*>(nativeOnDoubleTap)},
        {const_cast<char*>("setSurface"), const_cast<char*>("(JII)V"), reinterpret_cast<void*>(nativeSetSurface)},
        {const_cast<char*>("nativeSetSurfaceObject"), const_cast<char*>("(Ljava/lang/Object;II)V"),
         reinterpret_cast<void*>(nativeSetSurfaceObject)},
        {const_cast<char*>("surfaceChanged"), const_cast<char*>("(II)V"), reinterpret_cast<void*>(nativeSurfaceChanged)},
        {const_cast<char*>("surfaceDestroyed"), const_cast<char*>("()V"), reinterpret_cast<void*>(nativeSurfaceDestroyed)},
        {const_cast<char*>("stop"), const_cast<char*>("()V"), reinterpret_cast<void*>(nativeStop)},
        {const_cast<char*>("frame"), const_cast<char*>("()V"), reinterpret_cast<void*>(nativeFrame)},
        {const_cast<char*>("unscaledTime"), const_cast<char*>("()D"), reinterpret_cast<void*>(nativeUnscaledTime)},
        {const_cast<char*>("sendMessage"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(nativeSendMessage)},
        {const_cast<char*>("setLogListener"), const_cast<char*>("(Lcom/vantrel/player/VantrelPlayer$LogListener;)V"),
         reinterpret_cast<void*>(nativeSetLogListener)},
    };
    if (env->RegisterNatives(player, playerMethods, sizeof playerMethods / sizeof playerMethods[0]) != 0)
      throwIfJavaException(env);

    jclass runnable = env->FindClass(slashes(n.runnableClass).c_str());
    throwIfJavaException(env);
    static const JNINativeMethod runnableMethods[] = {
        {const_cast<char*>("runNative"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(nativeRunnableRun)}};
    if (env->RegisterNatives(runnable, runnableMethods, 1) != 0) throwIfJavaException(env);

    // The loader that found the player's class finds the host's classes from any thread.
    jclass classClass = env->FindClass("java/lang/Class");
    // getClassLoader is a method of java.lang.Class, so it is looked up there and then called on
    // the player's class object.
    jmethodID getLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    jobject loader = env->CallObjectMethod(player, getLoader);
    throwIfJavaException(env);
    // The loader is null for classes of the JVM's boot loader; n.loader then stays empty and
    // nativeStart passes null on.
    if (loader) n.loader = std::make_shared<GlobalRef>(env->NewGlobalRef(loader));
  } catch (const JavaException& e) {
    logLine(std::string("vantrel_jni: the library cannot bind its Java classes: ") + e.what());
    // A JavaException means the pending Java one was already cleared, so a new error can be raised
    // for the code loading the library. JNI_ERR makes the load fail.
    throwJava(env, "java/lang/UnsatisfiedLinkError", std::string("vantrel_jni: ") + e.what());
    return JNI_ERR;
  }
  return JNI_VERSION_1_6;
}

// From here on jniEnv() throws, so a GlobalRef that is released later leaves its reference alone.
extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) { setJavaVm(nullptr); }
