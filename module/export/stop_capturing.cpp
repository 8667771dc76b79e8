#include "module/export/stop_capturing.h"

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "engine/core/time.h"
#include "module/animation/photo_slots.h"
#include "module/animation/player_names.h"
#include "module/animation/video_image_loop.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/bridge/host_call.h"
#include "module/export/replay_cam.h"
#include "module/content/theme_music_handle.h"
#include "module/module.h"
#include "module/preview/preview_controller.h"
#include "module/timing/video_preview_time_manager.h"

namespace vantrel {

VANTREL_REGISTER(StopCapturing) {
  t.check([](const StopCapturing& s, const CheckReport& report) {
    requirePlayerNames(s.IdelAnim, "IdelAnim", {"idel"}, {}, "the end of the recording plays \"idel\"", report);
  });
  t.staticField("instance", &StopCapturing::instance);
  t.field("IdelAnim", &StopCapturing::IdelAnim);
  t.field("StopVideo", &StopCapturing::StopVideo);
  t.op("stopCaptur", &StopCapturing::stopCaptur);
}

void StopCapturing::Awake() { publish(); }

void StopCapturing::stopCaptur() {
  // Unguarded: without the background layer nothing else happens.
  live(live(VideoImageLoop::instance, "VideoImageLoop").bgImage, "bgImage").color = Color::white();

  if (SceneManager::activeSceneName() == "CardSlideScene") {
    guarded("Stop Cap", [&] { live(IdelAnim, "IdelAnim").Play("idel"); });
    // Guarded on its own, so that a theme without its idle player still ends its recording.
    guarded("Stop Cap", [&] { live(ReplayCam::instance, "ReplayCam").StopRecording(); });
    return;
  }
  guarded("ex", [&] {
    videoPreviewTimeManager& bar = live(videoPreviewTimeManager::instance, "videoPreviewTimeManager");
    bar.startCalculation = false;
    // The bar clamps to 1, so it shows full for any theme of a second or more.
    live(bar.FillSeekBar, "FillSeekBar").setFillAmount(dontDestroyScript::totalThemeTime);
    live(live(ThemeMusicHandle::instance, "ThemeMusicHandle").audioSourceMp3, "audioSourceMp3").Pause();
    live(live(PreviewController::instance, "PreviewController").ReplayButton, "ReplayButton").SetActive(true);
    callHost("E1 : ", "themeplaypause", {javaBool(false)});
    Time::setTimeScale(0);
  });
}

}  // namespace vantrel
