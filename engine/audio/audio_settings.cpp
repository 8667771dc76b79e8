#include "engine/audio/audio_settings.h"

#include <memory>
#include <mutex>

#include "engine/audio/audio_system.h"
#include "engine/core/player.h"

namespace vantrel {

int AudioSettings::outputSampleRate() { return audio::AudioSystem::instance().outputSampleRate(); }

AudioSpeakerMode AudioSettings::speakerMode() { return audio::AudioSystem::instance().speakerMode(); }

namespace {

// The player the hook was installed in, and a token owned by that hook: the token dies with the
// player's hooks, which tells a later attach (even for a new player at the same address) that it
// must install again, and stops a real-time output that nobody drives any more.
Player* gAttached = nullptr;
std::weak_ptr<void> gToken;

}  // namespace

void AudioSettings::attach(Player& player) {
  if (gAttached == &player && !gToken.expired()) return;
  std::shared_ptr<void> token(nullptr, [](void*) { audio::AudioSystem::instance().stopRealtime(); });
  gAttached = &player;
  gToken = token;
  player.addPhaseHook(FramePhase::AfterLateUpdate, [token, &player] {
    auto& system = audio::AudioSystem::instance();
    if (player.clock().fixedStep()) {
      if (system.output() != audio::AudioSystem::Output::FixedStep) system.stopRealtime();
      system.advanceSeconds(player.unscaledDeltaTime());
    } else if (system.output() == audio::AudioSystem::Output::FixedStep) {
      system.startRealtime(true);
    }
  });
}

}  // namespace vantrel
