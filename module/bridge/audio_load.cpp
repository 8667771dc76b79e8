#include "module/bridge/audio_load.h"

#include <malloc.h>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/bridge/host_call.h"
#include "module/module.h"
#include "module/published.h"

namespace vantrel {

std::atomic<bool> AudioLoad::answerAwaited{false};

VANTREL_REGISTER(AudioLoad) {
  t.staticField("instance", &AudioLoad::instance);
  t.op("addAudioSuccess", &AudioLoad::addAudioSuccess);
  t.op("addAudioFail", &AudioLoad::addAudioFail);
}

VANTREL_REGISTER(MemoryOptimize) {}

namespace {
const bool kReset = module::addResetStep([] {
  AudioLoad::answerAwaited = false;
});
}

void AudioLoad::Start() {
  if (instance) {
    Destroy(gameObject());
    return;
  }
  publish();
  DontDestroyOnLoad(gameObject());
}

void AudioLoad::addAudioSuccess(std::string) {
  // A second answer would reload the preview under the user again and drop their overlay and
  // frame choice for the next export.
  if (!answerAwaited.exchange(false)) {
    logLine("addAudioSuccess without a video waiting for it; ignored");
    return;
  }
  logLine("audio adddddd success");
  StartCoroutine("returnToPreview", returnToPreview());
}

Routine AudioLoad::returnToPreview() {
  co_await WaitForSeconds(0.5f);
  dontDestroyScript& app = published<dontDestroyScript>();
  callHost("refrass : ", "RefressGellary", {javaString(app.videoDir + app.videoOutputPath)});
  co_await WaitForSeconds(1.0f);
  app.isGotoPlayer = true;
  app.isWaterMarkRemove = false;
  app.IsFrame = false;
  app.isOverlay = false;
  guarded("ZOD destroy bundle  ex : ", [] { destroyLiveThemeObjects(); });
  co_await WaitUntilDone(SceneManager::LoadSceneAsync("MainMenuScene"));
}

void AudioLoad::addAudioFail(std::string) {
  logLine("Faild to load audio");
  logLine("Faild to load audio");
}

void MemoryOptimize::CleanMomory() {
  // Objects are freed as soon as nothing holds them and packages are not cached once unloaded,
  // so what is left to do is hand the freed heap back to the system.
  guarded("Failed To Clean Memory === ", [] { malloc_trim(0); });
}

}  // namespace vantrel
