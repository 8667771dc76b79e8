/*
 * Makes another song current and respawns the theme with it. Both song messages first write the
 * path into the app state and then start ReSpmCard, which reloads the music and rebuilds theme and
 * particles from the templates kept there, without opening a package again.
 */
#include "module/content/sound_return.h"

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/content/theme_loader.h"
#include "module/content/theme_music_handle.h"
#include "module/content/theme_parts.h"
#include "module/preview/preview_controller.h"
#include "module/published.h"

namespace vantrel {

VANTREL_REGISTER(SoundReturn) {
  t.op("GetSelectedMusicPath", &SoundReturn::GetSelectedMusicPath);
  t.op("GetNullSong", &SoundReturn::GetNullSong);
  t.op("ResetSound", &SoundReturn::ResetSound);
  t.op("ReSpmCard", &SoundReturn::ReSpmCard);
}

namespace {

}  // namespace

void SoundReturn::GetSelectedMusicPath(std::string path) {
  Player::current().timeScale = 1;
  PreviewController& pc = preview();
  setActive(pc.ReplayButton, false, "ReplayButton");
  dontDestroyScript& state = appState();
  state.audioPath = path;
  dontDestroyScript::SDCardorDefalt = "1";
  state.isSdcardSongSelected = true;
  guarded("exa for music", [&] {
    setActive(pc.ReplayButton, true, "ReplayButton");
    StartCoroutine("ReSpmCard", ReSpmCard());
    // Comes after the coroutine start, so a missing reset button is only logged and does not
    // prevent the respawn.
    setActive(pc.resetSoundButton, true, "resetSoundButton");
  });
}

void SoundReturn::ResetSound() {
  Player::current().timeScale = 1;
  PreviewController& pc = preview();
  setActive(pc.resetSoundButton, false, "resetSoundButton");
  setActive(pc.ReplayButton, false, "ReplayButton");
  dontDestroyScript& state = appState();
  // The theme loader stores this path whenever a theme names a song, so a picked song does not
  // overwrite it.
  state.audioPath = pc.tempAudiopath;
  dontDestroyScript::SDCardorDefalt = "1";
  state.isSdcardSongSelected = true;
  guarded("exa for music", [&] {
    setActive(pc.ReplayButton, true, "ReplayButton");
    StartCoroutine("ReSpmCard", ReSpmCard());
  });
}

// Nothing was chosen, so the preview just continues; no song or theme is touched.
void SoundReturn::GetNullSong(std::string) { preview().resume(); }

Routine SoundReturn::ReSpmCard() {
  co_await WaitForSeconds(0.1f);
  PreviewController& pc = preview();
  dontDestroyScript& state = appState();
  Player::current().timeScale = 1;
  // The old song is stopped before LoadMusic starts the current one.
  music().StopSdcardMusic();
  setActive(pc.ReplayButton, false, "ReplayButton");
  music().LoadMusic();
  guarded("Theme 3 : ", [&] {
    // A failure to destroy the old objects is logged, and the respawn goes on.
    if (pc.ThemeLoadObj) Destroy(pc.ThemeLoadObj);
    if (pc.particleGameObj) Destroy(pc.particleGameObj);
  });
  content::instantiateInto(pc.ThemeLoadObj, state.instantiateObj, "Theme");
  pc.SlideshowEnableDisable();
  // Particles and slideshow timing are restarted only for a theme with a slideshow transition.
  if (content::slideshowTransitionPresent()) {
    // No particle template chosen is the same as no particles: the slideshow still restarts.
    if (!state.IsParticleRemove && state.instatiateParticle) {
      content::instantiateInto(pc.particleGameObj, state.instatiateParticle, "Particle");
      published<ThemeLoader>("no theme loader").particleEnable();
    }
    // The timing is restarted with the number of photos loaded at this moment.
    content::restartSlideshowTiming(state, static_cast<int>(pc.Card_GetImages.size()));
  }
  state.CloseWaitingDailog();
}

}  // namespace vantrel
