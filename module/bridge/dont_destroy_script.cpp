/*
 * Keeps the app-wide state alive across scene loads and passes requests for dialogs, toasts, the
 * clipboard and the final video to the Android host. The first instance publishes itself in Awake;
 * a later one destroys its own object and leaves the first one's state untouched. Toast and
 * clipboard requests store their text under uiTextMutex_ and post a step to the UI thread, which
 * reads it back under the same lock. FinalAddAudio marks an answer as awaited before it calls the
 * host, and AudioLoad accepts a success answer only while that mark is set.
 */
#include "module/bridge/dont_destroy_script.h"

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "module/bridge/audio_load.h"
#include "module/bridge/host_call.h"
#include "module/module.h"
#include "module/published.h"

namespace vantrel {

// These values belong to no instance, so creating a new object does not reset them. resetStatics
// repeats the same defaults; keep the two in step.
std::string dontDestroyScript::SDCardorDefalt = "0";
float dontDestroyScript::VideoMinutes = 0;
float dontDestroyScript::VideoSeconds = 0;
float dontDestroyScript::totalThemeTime = 0;

VANTREL_REGISTER(dontDestroyScript) {
  t.staticField("instance", &dontDestroyScript::instance);
  t.staticField("SDCardorDefalt", &dontDestroyScript::SDCardorDefalt);
  t.staticField("VideoMinutes", &dontDestroyScript::VideoMinutes);
  t.staticField("VideoSeconds", &dontDestroyScript::VideoSeconds);
  t.staticField("totalThemeTime", &dontDestroyScript::totalThemeTime);
  t.field("isSplashLoad", &dontDestroyScript::isSplashLoad);
  t.field("videoOutputPath", &dontDestroyScript::videoOutputPath);
  t.field("videoDir", &dontDestroyScript::videoDir);
  t.field("userFileName", &dontDestroyScript::userFileName);
  t.field("audioPath", &dontDestroyScript::audioPath);
  t.field("instantiateObj", &dontDestroyScript::instantiateObj);
  t.field("instatiateParticle", &dontDestroyScript::instatiateParticle);
  t.field("isSdcardSongSelected", &dontDestroyScript::isSdcardSongSelected);
  t.field("isDailogOpen", &dontDestroyScript::isDailogOpen);
  t.field("isGotoPlayer", &dontDestroyScript::isGotoPlayer);
  t.field("FinalAudioClip", &dontDestroyScript::FinalAudioClip);
  t.field("Duration", &dontDestroyScript::Duration);
  t.field("IsLoadedAllSlideshowData", &dontDestroyScript::IsLoadedAllSlideshowData);
  t.field("IsSlideshowStarted", &dontDestroyScript::IsSlideshowStarted);
  t.field("IsSlideshow", &dontDestroyScript::IsSlideshow);
  t.field("SlideshowVideoLength", &dontDestroyScript::SlideshowVideoLength);
  t.field("startProgress", &dontDestroyScript::startProgress);
  t.field("IsMotionOn", &dontDestroyScript::IsMotionOn);
  t.field("IsParticleRemove", &dontDestroyScript::IsParticleRemove);
  t.field("androidVertion", &dontDestroyScript::androidVertion);
  t.field("isWaterMarkRemove", &dontDestroyScript::isWaterMarkRemove);
  t.field("qualitySelect", &dontDestroyScript::qualitySelect);
  t.field("ThemeOrientation", &dontDestroyScript::ThemeOrientation);
  t.field("IsFrame", &dontDestroyScript::IsFrame);
  t.field("isOverlay", &dontDestroyScript::isOverlay);
  t.op("ShowWaitingDailog", &dontDestroyScript::ShowWaitingDailog);
  t.op("CloseWaitingDailog", &dontDestroyScript::CloseWaitingDailog);
  t.op("showToastOnUiThread", &dontDestroyScript::showToastOnUiThread);
  t.op("ToAndroidClipBoard", &dontDestroyScript::ToAndroidClipBoard);
}

dontDestroyScript& appState() {
  return published<dontDestroyScript>("no app state");
}

namespace {
// Initialising this constant is what registers the reset step; nothing reads its value.
const bool kReset = module::addResetStep([] { dontDestroyScript::resetStatics(); });
}

void dontDestroyScript::resetStatics() {
  // The published instance has to be cleared too, or the next Awake would take its own object for
  // a duplicate and destroy it.
  instance = {};
  SDCardorDefalt = "0";
  VideoMinutes = VideoSeconds = totalThemeTime = 0;
}

void dontDestroyScript::Awake() {
  Screen::setSleepTimeout(Screen::NeverSleep);
  if (runningInHostApp()) {
    // The activity handles, for toasts and the clipboard. A host that cannot give them leaves
    // them null (a logged line) rather than leaving the run without its app state.
    guarded("dontDestroyScript activity : ", [&] {
      // Each handle is obtained from the one before it, so a failure part way leaves the later
      // ones unset.
      const HostClassNames& names = hostClassNames();
      playerClass = findJavaClass(names.playerClass);
      currentActivity = asJavaObject(playerClass->getStatic(names.activityField), "currentActivity");
      context = asJavaObject(currentActivity->call("getApplicationContext", {}), "context");
    });
  }
  // Destroy does not leave the method, so the return is needed to keep a duplicate from publishing
  // itself over the first instance.
  if (instance) {
    Destroy(gameObject());
    return;
  }
  isDailogOpen = false;
  isGotoPlayer = false;
  publish();
  isSplashLoad = 0;
  isSdcardSongSelected = false;
  DontDestroyOnLoad(gameObject());
}

void dontDestroyScript::ShowWaitingDailog(std::string text) {
  logLine("ShowWaitingDailog Call");
  isDailogOpen = true;
  callHost("ShowDailog call method : ", "ShowDailog", {javaString(text)});
}

void dontDestroyScript::CloseWaitingDailog() {
  logLine("CloseWaitingDailog Call");
  isDailogOpen = false;
  callHost("CloseDailog call : ", "CloseDailog");
}

void dontDestroyScript::showToastOnUiThread(std::string text) {
  {
    // The lock ends before the Java call. On the UI thread runOnUiThread runs the step
    // immediately, and toastStep takes the same mutex, so holding it any longer would deadlock.
    std::lock_guard lock(uiTextMutex_);
    toastString = std::move(text);
  }
  // The handle is null outside the host app, so a toast request there throws, whereas
  // ToAndroidClipBoard returns quietly.
  if (!currentActivity) throw NullReferenceException();
  // The step may run after this method has returned, so the runnable carries a Ref instead of a
  // bare this.
  Ref<dontDestroyScript> self = refTo(this);
  currentActivity->call("runOnUiThread", {javaBridge()->makeRunnable([self] { self->toastStep(); })});
}

void dontDestroyScript::toastStep() {
  std::string text;
  {
    std::lock_guard lock(uiTextMutex_);
    // Copied when the step runs, not when it was posted, so the step shows the text stored most
    // recently.
    text = toastString;
  }
  // Runs on the UI thread because an Android toast needs a thread with a looper.
  auto toastClass = findJavaClass("android.widget.Toast");
  JavaValue length = toastClass->getStatic("LENGTH_SHORT");
  auto toast = asJavaObject(
      toastClass->callStatic("makeText", {context ? JavaValue(context) : JavaValue{}, javaString(text), length}),
      "toast");
  toast->call("show", {});
}

void dontDestroyScript::ToAndroidClipBoard(std::string text) {
  if (!runningInHostApp()) return;
  {
    std::lock_guard lock(uiTextMutex_);
    input = std::move(text);
  }
  if (!currentActivity) throw NullReferenceException();
  Ref<dontDestroyScript> self = refTo(this);
  currentActivity->call("runOnUiThread", {javaBridge()->makeRunnable([self] { self->clipboardStep(); })});
}

void dontDestroyScript::clipboardStep() {
  std::string text;
  {
    // The text is copied out so that no lock is held during the Java calls below or in
    // showToastOnUiThread, which takes the same mutex.
    std::lock_guard lock(uiTextMutex_);
    text = input;
  }
  JavaValue service = findJavaClass("android.content.Context")->getStatic("CLIPBOARD_SERVICE");
  auto clipboard = asJavaObject(currentActivity->call("getSystemService", {service}), "clipboard");
  JavaValue clip = findJavaClass("android.content.ClipData")->callStatic("newPlainText", {javaString("norvik"), javaString(text)});
  clipboard->call("setPrimaryClip", {clip});
  // Confirms the copy by showing the copied text. This is already the UI thread, so the toast step
  // runs before the call returns.
  showToastOnUiThread(text);
}

// The strings are taken by value because they must outlast the wait; references could dangle by
// the time the coroutine resumes. FinalAddAudio never suspends and can take references.
Routine dontDestroyScript::AddAudio(std::string songPath, std::string videoDirectory, std::string videoFileName,
                                    std::string songSource) {
  co_await WaitForSeconds(0.1f);
  FinalAddAudio(songPath, videoDirectory, videoFileName, songSource);
}

void dontDestroyScript::FinalAddAudio(const std::string& songPath, const std::string& videoDirectory,
                                      const std::string& videoFileName, const std::string& songSource) {
  // AudioLoad::returnToPreview appends this name to videoDir when it reports the finished file, so
  // it must be stored before the host can answer.
  videoOutputPath = videoFileName;
  isSdcardSongSelected = false;
  // Set before the call because the answer may arrive before callHost returns, and addAudioSuccess
  // ignores an answer that finds the flag false.
  AudioLoad::answerAwaited = true;
  callHost("E1 : ", "createVideo",
           {javaString(songPath), javaString(videoDirectory), javaString(videoFileName), javaString(songSource)});
}

}  // namespace vantrel
