#include "module/published.h"

#include "engine/audio/audio_source.h"
#include "engine/core/player.h"

#include "module/bridge/dont_destroy_script.h"
#include "module/content/load_overlay_frame.h"
#include "module/content/theme_music_handle.h"
#include "module/export/replay_cam.h"
#include "module/preview/preview_controller.h"

namespace vantrel {

PreviewController& preview() { return published<PreviewController>("no preview controller"); }

ThemeMusicHandle& music() { return published<ThemeMusicHandle>("no music player"); }

const std::vector<std::string>& previewTexts() {
  // The last controller, also once the preview scene is gone: the output scene shows the texts the
  // preview showed, as it shows its photos.
  const PreviewController* last = PreviewController::instance.get();
  if (!last) throw NullReferenceException("no preview controller");
  return last->data.data;
}

AudioSource* spectrumSource() {
  if (SceneManager::activeSceneName() == "MainMenuScene") {
    // A destroyed music player stays readable through its handle but no longer counts.
    const Ref<ThemeMusicHandle>& music = ThemeMusicHandle::instance;
    return music && music->audioSourceMp3 ? music->audioSourceMp3.get() : nullptr;
  }
  return ReplayCam::instance && ReplayCam::instance->microphoneSource ? ReplayCam::instance->microphoneSource.get() : nullptr;
}

void destroyLiveThemeObjects() {
  if (LoadOverlayFrame::instance) {
    if (LoadOverlayFrame::instance->FrameBundleObject) Destroy(LoadOverlayFrame::instance->FrameBundleObject);
    if (LoadOverlayFrame::instance->OverlayBundleObject) Destroy(LoadOverlayFrame::instance->OverlayBundleObject);
  }
  if (PreviewController::instance) {
    if (PreviewController::instance->ThemeLoadObj) Destroy(PreviewController::instance->ThemeLoadObj);
    if (PreviewController::instance->particleGameObj) Destroy(PreviewController::instance->particleGameObj);
  }
}

int currentOrientation() { return appState().ThemeOrientation; }

}  // namespace vantrel
