// The app state: the host's choices and the facts that cross scenes, kept in one component that
// lives for the whole run (published in `instance`, kept across scene loads, duplicates discarded).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/core/component.h"
#include "engine/core/template.h"
#include "engine/host/java_bridge.h"
#include "module/published.h"

namespace vantrel {

class dontDestroyScript : public RoutineBehaviour, public Published<dontDestroyScript> {
  VANTREL_OBJECT(dontDestroyScript, RoutineBehaviour)
 public:

  int isSplashLoad = 0;
  std::string videoOutputPath;
  std::string videoDir;
  std::string userFileName = "Vantrel";
  std::string audioPath;
  Ref<Template> instantiateObj;
  Ref<Template> instatiateParticle;
  static std::string SDCardorDefalt;
  static float VideoMinutes;
  static float VideoSeconds;
  static float totalThemeTime;
  bool isSdcardSongSelected = false;
  bool isDailogOpen = false;
  bool isGotoPlayer = false;
  Ref<AudioClip> FinalAudioClip;
  float Duration = 0;
  bool IsLoadedAllSlideshowData = false;
  bool IsSlideshowStarted = false;
  bool IsSlideshow = false;
  float SlideshowVideoLength = 0;
  bool startProgress = false;
  bool IsMotionOn = false;
  bool IsParticleRemove = false;
  int androidVertion = 0;
  bool isWaterMarkRemove = false;
  int qualitySelect = 720;
  int ThemeOrientation = 1;
  bool IsFrame = false;
  bool isOverlay = false;

  void Awake() override;

  void ShowWaitingDailog(std::string text);
  void CloseWaitingDailog();
  void showToastOnUiThread(std::string text);
  void ToAndroidClipBoard(std::string text);
  /// After 0.1 s of scaled time asks the host to mux the song into the video.
  Routine AddAudio(std::string songPath, std::string videoDirectory, std::string videoFileName, std::string songSource);
  void FinalAddAudio(const std::string& songPath, const std::string& videoDirectory, const std::string& videoFileName,
                     const std::string& songSource);

  /// Resets the class-level fields to their start-of-run values (a new run in the same process).
  static void resetStatics();

 private:
  void toastStep();
  void clipboardStep();

  std::string toastString;
  std::string input;
  std::shared_ptr<JavaObject> currentActivity;
  std::shared_ptr<JavaClass> playerClass;
  std::shared_ptr<JavaObject> context;
  // The toast and clipboard steps read these texts on the host's UI thread.
  std::mutex uiTextMutex_;
};

/// The live app state; throws NullReferenceException when there is none.
dontDestroyScript& appState();

}  // namespace vantrel
