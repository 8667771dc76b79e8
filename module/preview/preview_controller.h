// The controller of the preview scene: owns the live theme (its instance, the particle instance,
// the user's photos and texts), spawns and respawns it, plays, pauses, resumes and replays it,
// and handles the preview screen's controls and the host's panels.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/assets/texture.h"
#include "engine/audio/audio_mixer.h"
#include "engine/core/component.h"
#include "engine/ui/controls.h"
#include "module/content/text_data.h"
#include "module/published.h"

namespace vantrel {

class PreviewController : public RoutineBehaviour, public Published<PreviewController> {
  VANTREL_OBJECT(PreviewController, RoutineBehaviour)
 public:

  Ref<GameObject> ThemeLoadObj;
  Ref<GameObject> particleGameObj;
  std::vector<Ref<Sprite>> Card_GetImages;
  std::vector<std::string> Card_splitPath;
  std::vector<std::string> AssetbundelDetail;
  std::vector<std::string> TempDetail;
  Ref<Animator> _Motion;
  TextData data;
  std::string tempAudiopath;
  Ref<Toggle> mutetoggle;
  Ref<GameObject> ReplayButton;
  Ref<GameObject> resetSoundButton;
  Ref<GameObject> Motionpanelonoffbtn;
  Ref<GameObject> Videodurationpanelonbtn;
  Ref<AudioMixer> audiomixer;

  void Awake() override;
  void Start() override;
  void Update() override;

  // ---- spawning and play state ----
  void InitilizeMovieData();
  void PlayDownloadTheme();
  void GetSelectedImgPath(std::string paths);
  void GetnullImgPath(std::string ignored);
  void StayHere(std::string ignored);
  void ExitFromPreview(std::string ignored);
  void PlaypauseTheme(std::string ignored);
  void replayTheme();
  void PlaySound();
  void PausedSound();
  void SlideshowEnableDisable();
  /// The resume rule: replay at the end of the preview, otherwise play on.
  void resume();

  // ---- controls and host panels ----
  void OpenImageSelection();
  void ArrarengePhotos();
  void OpenThemeSelector();
  void BackThemeSelector();
  void OpenSoundSelection();
  void OpenTextEditor();
  void CreateVideo();
  void SaveVideo(std::string quality);
  void SaveCancle(std::string text);
  void openTheme();
  void MuteUnmute();
  void MuteUnmutetrue(std::string ignored);
  void MuteUnmutefalse(std::string ignored);
  void MotionOnOffPanelOn();
  void VideoDurationPanelOn();
  void ParticlesPanelOn();
  void TransitionsPanelOn();
  void buttonEnableDisable(std::string value);
  void MotionManage(std::string flag);
  void SlideShowDoubleTap();
  void BackToMainScreen();
  void removeParticle(std::string ignored);

  /// Month names, January first.
  static const std::array<std::string, 12> FullMonth;

 private:
  Routine WaitForimageLoad();
  Routine CardSpawn();
  void LoadDwnlTheme();
  /// Respawn step 1: destroys the theme and particle instances.
  void destroyInstances();
  /// Respawn step 2: instantiates the theme template under "Theme".
  void instantiateTheme();
  /// Respawn steps 5.2 to 5.6: the slideshow restart.
  void restartSlideshow();
  /// Respawn steps 3 to 5: the song, the transition object, the slideshow's particle and restart.
  void respawnFromSound();
  /// Respawn steps 1 to 5.
  void respawn();
  bool replayShown() const;

  std::string state;
  float lastClick = 0;
  float interval = 0.3f;
};

/// The object tagged `tag`, or a clear failure naming the tag.
Ref<GameObject> sceneObjectTagged(const std::string& tag);

}  // namespace vantrel
