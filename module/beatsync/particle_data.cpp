/*
 * Publishes a template's record and puts the user's edited texts into the template's text objects.
 * Awake publishes the record; Start then takes the texts from previewTexts() and the orientation
 * from the published dontDestroyScript, and writes them by position into the matching EditableText
 * entry.
 */
#include "module/beatsync/particle_data.h"

#include <algorithm>

#include "engine/core/log.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/module.h"
#include "module/published.h"

namespace vantrel {

VANTREL_REGISTER_RECORD(UserTextList) {
  t.field("_PlaceHolder", &UserTextList::_PlaceHolder);
  t.field("_Text", &UserTextList::_Text);
  t.field("_StyledText", &UserTextList::_StyledText);
}

VANTREL_REGISTER_RECORD(SynchronizablePlugins) {
  using P = SynchronizablePlugins;
  t.field("_SynchronizeParticle", &P::_SynchronizeParticle);
  t.field("_SynchronizeColors", &P::_SynchronizeColors);
  t.field("_SynchronizeFlare", &P::_SynchronizeFlare);
  t.field("_SynchronizeImageFill", &P::_SynchronizeImageFill);
  t.field("_SynchronizeLight", &P::_SynchronizeLight);
  t.field("_SynchronizeParticleNoice", &P::_SynchronizeParticleNoice);
  t.field("_SynchronizeParticleSize", &P::_SynchronizeParticleSize);
  t.field("_SynchronizeParticleSpwamedSize", &P::_SynchronizeParticleSpwamedSize);
  t.field("_SynchronizePosition", &P::_SynchronizePosition);
  t.field("_SynchronizeRotation", &P::_SynchronizeRotation);
  t.field("_SynchronizeScale", &P::_SynchronizeScale);
  t.field("_SynchronizeUiEffectToneMode", &P::_SynchronizeUiEffectToneMode);
  t.field("_SynchronizeUIGradient", &P::_SynchronizeUIGradient);
  t.field("_SynchronizeVibration", &P::_SynchronizeVibration);
}

VANTREL_REGISTER(ParticleData) {
  t.staticField("instance", &ParticleData::instance);
  t.field("_SynchronizablePlugins", &ParticleData::_SynchronizablePlugins);
  t.field("_720X1280", &ParticleData::_720X1280);
  t.field("_720X900", &ParticleData::_720X900);
  t.field("_720X720", &ParticleData::_720X720);
  t.field("_Cameras", &ParticleData::_Cameras);
  t.field("AllUsedSynchronizablePlugins", &ParticleData::AllUsedSynchronizablePlugins);
  t.field("_LensFlares", &ParticleData::_LensFlares);
  t.field("IsBlackBackgroundTheme", &ParticleData::IsBlackBackgroundTheme);
  t.field("EditableText", &ParticleData::EditableText);
}

void ParticleData::Awake() { publish(); }

void ParticleData::Start() {
  // The exception for a bad orientation is raised inside this guard, together with any failure to
  // find the app state.
  guarded(" BW Theme s1 ex: ", [&] {
    const std::vector<std::string>& edited = previewTexts();
    // With no edits the template keeps its own texts, and the app state is not needed at all.
    if (edited.empty()) return;
    const int code = published<dontDestroyScript>("no app state").ThemeOrientation;
    // The lower bound is tested first, so a zero or negative code never reaches the unsigned cast.
    // With three lists, codes 1 to 3 pass, while 0 and 4 throw.
    if (code < 1 || static_cast<size_t>(code) > EditableText.size())
      throw std::out_of_range("no editable text list for orientation " + std::to_string(code));
    const std::vector<Ref<Text>>& texts = EditableText[static_cast<size_t>(code - 1)]._Text;
    // Pairs texts only as far as both lists go: five edits for three texts write three, and two
    // edits leave the third text as the template had it.
    const size_t n = std::min(edited.size(), texts.size());
    for (size_t i = 0; i < n; ++i) texts[i]->text = edited[i];
  });
}

}  // namespace vantrel
