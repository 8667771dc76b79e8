/*
 * Reaches into the running theme through the published singletons, so the content components need
 * not know its classes. The presence checks test those singletons and return false when one is
 * unset, while the setters and the slideshow restart go through published, which fails with the
 * given message. Callers therefore check presence first or expect the failure. The text count
 * instead searches the two instances held by the preview controller, including their inactive
 * children.
 */
#include "module/content/theme_parts.h"

#include <algorithm>

#include "engine/core/template.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/preview/preview_controller.h"

#include "module/animation/images_loop.h"
#include "module/animation/slide_show_template.h"
#include "module/animation/slide_show_transition.h"
#include "module/animation/video_image_loop.h"
#include "module/beatsync/particle_data.h"
#include "module/timing/slide_manager.h"
#include "module/published.h"

namespace vantrel::content {

bool slideshowTemplatePresent() { return static_cast<bool>(SlideShowTemplate::instance); }
bool slideshowTransitionPresent() { return static_cast<bool>(SlideShowTransition::instance); }

std::array<Ref<GameObject>, 3> slideshowTransitionObjects() {
  SlideShowTemplate& s = published<SlideShowTemplate>("no slideshow template is published");
  return {s.Portrait_Transaction, s.InstaPortrait_Transaction, s.Square_Transaction};
}

bool photoThemePresent() { return static_cast<bool>(VideoImageLoop::instance); }

void setPhotoThemeNames(const TextData& record) {
  auto& texts = published<VideoImageLoop>("no photo theme is published").YourName_BDay_video;
  for (size_t k = 0; k < texts.size(); ++k) {
    const std::string& value = record.element(k);
    if (!texts[k]) throw NullReferenceException("name text " + std::to_string(k) + " is missing");
    texts[k]->text = value;
  }
}

void setPhotoThemeDays(const TextData& record) {
  for (auto& t : published<VideoImageLoop>("no photo theme is published").Date_Bday_video) {
    if (!t) throw NullReferenceException("a day text is missing");
    t->text = record.Bdate;
  }
}

void setPhotoThemeMonths(const TextData& record) {
  for (auto& t : published<VideoImageLoop>("no photo theme is published").Month_Bday_video) {
    if (!t) throw NullReferenceException("a month text is missing");
    t->text = record.Bmonth;
  }
}

// The order matters when a piece is missing: a failure part way leaves IsSlideshow set but does
// not set the two flags at the end, so they are raised here only after every restart has run.
void restartSlideshowTiming(dontDestroyScript& app, int photos) {
  app.IsSlideshow = true;
  published<SlideManager>("no slide counter is published").RestartVideoTimeBar();
  published<ImagesLoop>("no slideshow sequencer is published").TotalNoOfImage = photos;
  published<SlideShowTransition>("no slideshow transition is published").RestartAnimation();
  // The sequencer was already checked when its photo count was set, and it must have that count
  // before it restarts.
  ImagesLoop::instance->RestartSlideshow();
  app.IsSlideshowStarted = true;
  app.IsLoadedAllSlideshowData = true;
}

// The orientation code is 1-based: code 2 reads EditableText[1]. Without an app state the code is
// 0, which skips every template record, so only the name texts count. A record with fewer entries
// than the code is skipped too.
size_t userTextPlaces() {
  const PreviewController* pc = PreviewController::instance.get();
  if (!pc) return 0;
  const int code = dontDestroyScript::instance ? dontDestroyScript::instance->ThemeOrientation : 0;
  size_t most = 0;
  // Either part may be unset, for instance when no particle effect is loaded.
  for (const Ref<GameObject>* part : {&pc->ThemeLoadObj, &pc->particleGameObj}) {
    if (!*part) continue;
    for (const Ref<VideoImageLoop>& loop : (*part)->GetComponentsInChildren<VideoImageLoop>(true))
      most = std::max(most, loop->YourName_BDay_video.size());
    for (const Ref<ParticleData>& record : (*part)->GetComponentsInChildren<ParticleData>(true))
      if (code >= 1 && static_cast<size_t>(code) <= record->EditableText.size())
        most = std::max(most, record->EditableText[static_cast<size_t>(code - 1)]._Text.size());
  }
  return most;
}

void instantiateInto(Ref<GameObject>& slot, const Ref<Template>& tmpl, const std::string& tag) {
  slot = Instantiate(tmpl, Vector3{}, Quaternion::identity());
  slot->transform().SetParent(sceneObjectTagged(tag)->transformRef(), false);
}

}  // namespace vantrel::content
