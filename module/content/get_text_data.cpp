/*
 * Rebuilds the preview after the user edits its texts. EditText hides the replay button and starts
 * ReSpamCard, which opens the waiting dialog, destroys the old theme and particles, instantiates
 * the theme again after a short wait and then writes the new texts from the JSON into whichever
 * kinds of theme are present. Sound and the closing of the dialog come last.
 */
#include "module/content/get_text_data.h"

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "module/beatsync/particle_data.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/content/text_data.h"
#include "module/content/theme_loader.h"
#include "module/content/theme_music_handle.h"
#include "module/content/theme_parts.h"
#include "module/preview/preview_controller.h"
#include "module/published.h"

namespace vantrel {

VANTREL_REGISTER(getTextData) {
  t.op("EditText", &getTextData::EditText);
  t.op("SlideshowEnableDisable1", &getTextData::SlideshowEnableDisable1);
  t.op("ReSpamCard", &getTextData::ReSpamCard);
}

namespace {

}  // namespace

void getTextData::EditText(std::string json) {
  // ReSpamCard waits in scaled time, so a time scale of zero left by a paused preview would hold
  // it at that wait with the dialog open.
  Player::current().timeScale = 1;
  guarded("ErrorText : ", [&] {
    PreviewController& pc = preview();
    if (!pc.ReplayButton) throw NullReferenceException("ReplayButton is not set");
    pc.ReplayButton->SetActive(false);
    StartCoroutine("ReSpamCard", ReSpamCard(json));
  });
}

void getTextData::SlideshowEnableDisable1() {
  if (!content::slideshowTemplatePresent()) return;
  const std::array<Ref<GameObject>, 3> groups = content::slideshowTransitionObjects();
  showOrientation(groups, currentOrientation, [](const Ref<GameObject>& g, size_t) -> GameObject& {
    if (!g) throw NullReferenceException("a slideshow transition group is missing");
    return *g;
  });
}

// Takes the JSON by value because the routine goes on after EditText has returned; a reference to
// the caller's string would dangle after the wait.
Routine getTextData::ReSpamCard(std::string json) {
  // Steps up to the new theme instance: if one of them fails nothing later can run, so the
  // host's modal dialog is closed here rather than left open for good.
  try {
    appState().ShowWaitingDailog("Please wait! Rendering Preview.");
    ThemeMusicHandle& music = published<ThemeMusicHandle>("no music player");
    if (!music.audioSourceMp3) throw NullReferenceException("the music player has no audio source");
    music.audioSourceMp3->Stop();
    PreviewController& pc = preview();
    if (pc.ThemeLoadObj) Destroy(pc.ThemeLoadObj);
    if (pc.particleGameObj) Destroy(pc.particleGameObj);
  } catch (...) {
    logLine("EditText respawn failed: " + currentExceptionMessage() + "; closing the waiting dialog");
    if (dontDestroyScript::instance) dontDestroyScript::instance->CloseWaitingDailog();
    co_return;
  }
  co_await WaitForSeconds(0.1f);
  try {
    // Looks the preview and app state up again, since either may have gone during the wait.
    content::instantiateInto(preview().ThemeLoadObj, appState().instantiateObj, "Theme");
  } catch (...) {
    logLine("EditText respawn failed: " + currentExceptionMessage() + "; closing the waiting dialog");
    if (dontDestroyScript::instance) dontDestroyScript::instance->CloseWaitingDailog();
    co_return;
  }

  // These references may be kept from here on because the routine doesn't suspend again.
  PreviewController& pc = preview();
  dontDestroyScript& state = appState();
  // Each of the three sections has its own guard, so a failure in one is logged and the others
  // still run.
  guarded("EditText SlideManager ;", [&] {
    // Particles removed, or none chosen, leave the slideshow as it is without them: it still
    // shows the group of its orientation and restarts.
    if (content::slideshowTemplatePresent()) {
      if (!state.IsParticleRemove && state.instatiateParticle)
        content::instantiateInto(pc.particleGameObj, state.instatiateParticle, "Particle");
      SlideshowEnableDisable1();
      content::restartSlideshowTiming(state, static_cast<int>(pc.Card_GetImages.size()));
    }
  });
  guarded("EditText VideoImageLoop Theme :", [&] {
    if (content::photoThemePresent()) {
      // The data is parsed afresh before each of the three calls, so whatever one call does to
      // pc.data doesn't reach the next.
      pc.data = TextData::fromJson(json);
      content::setPhotoThemeNames(pc.data);
      pc.data = TextData::fromJson(json);
      content::setPhotoThemeDays(pc.data);
      pc.data = TextData::fromJson(json);
      content::setPhotoThemeMonths(pc.data);
    }
  });
  guarded("EditText ParticleData Ex :", [&] {
    if (ParticleData::instance) {
      published<ThemeLoader>("no theme loader").particleEnable();
      pc.data = TextData::fromJson(json);
      const int code = state.ThemeOrientation;
      // Orientation codes start at 1 and the lists at 0, so code 3 uses list 2. With only two
      // lists, code 3 throws here instead of reading past the end.
      ParticleData& record = *ParticleData::instance;
      if (code < 1 || static_cast<size_t>(code) > record.EditableText.size())
        throw std::out_of_range("no editable text list for orientation " + std::to_string(code));
      const std::vector<Ref<Text>>& texts = record.EditableText[static_cast<size_t>(code - 1)]._Text;
      for (size_t k = 0; k < texts.size(); ++k) {
        // Texts and JSON elements are paired by position: text 0 takes element 0. A missing text
        // ends the loop, and those already written keep their new values.
        const std::string& value = pc.data.element(k);
        if (!texts[k]) throw NullReferenceException("editable text " + std::to_string(k) + " is missing");
        texts[k]->text = value;
      }
    }
  });
  pc.PlaySound();
  state.CloseWaitingDailog();
}

}  // namespace vantrel
