#include "module/content/theme_parts.h"

#include "engine/core/template.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/preview/preview_controller.h"

#include "module/animation/images_loop.h"
#include "module/animation/slide_show_template.h"
#include "module/animation/slide_show_transition.h"
#include "module/animation/video_image_loop.h"
#include "module/timing/slide_manager.h"

namespace vantrel::content {

bool slideshowTemplatePresent() { return static_cast<bool>(SlideShowTemplate::instance); }
bool slideshowTransitionPresent() { return static_cast<bool>(SlideShowTransition::instance); }

std::array<Ref<GameObject>, 3> slideshowTransitionObjects() {
  if (!SlideShowTemplate::instance) throw NullReferenceException("no slideshow template is published");
  SlideShowTemplate& s = *SlideShowTemplate::instance;
  return {s.Portrait_Transaction, s.InstaPortrait_Transaction, s.Square_Transaction};
}

bool photoThemePresent() { return static_cast<bool>(VideoImageLoop::instance); }

void setPhotoThemeNames(const TextData& record) {
  if (!VideoImageLoop::instance) throw NullReferenceException("no photo theme is published");
  auto& texts = VideoImageLoop::instance->YourName_BDay_video;
  for (size_t k = 0; k < texts.size(); ++k) {
    const std::string& value = record.element(k);
    if (!texts[k]) throw NullReferenceException("name text " + std::to_string(k) + " is missing");
    texts[k]->text = value;
  }
}

void setPhotoThemeDays(const TextData& record) {
  if (!VideoImageLoop::instance) throw NullReferenceException("no photo theme is published");
  for (auto& t : VideoImageLoop::instance->Date_Bday_video) {
    if (!t) throw NullReferenceException("a day text is missing");
    t->text = record.Bdate;
  }
}

void setPhotoThemeMonths(const TextData& record) {
  if (!VideoImageLoop::instance) throw NullReferenceException("no photo theme is published");
  for (auto& t : VideoImageLoop::instance->Month_Bday_video) {
    if (!t) throw NullReferenceException("a month text is missing");
    t->text = record.Bmonth;
  }
}

void restartSlideshowTiming(dontDestroyScript& app, int photos) {
  app.IsSlideshow = true;
  if (!SlideManager::instance) throw NullReferenceException("no slide counter is published");
  SlideManager::instance->RestartVideoTimeBar();
  if (!ImagesLoop::instance) throw NullReferenceException("no slideshow sequencer is published");
  ImagesLoop::instance->TotalNoOfImage = photos;
  if (!SlideShowTransition::instance) throw NullReferenceException("no slideshow transition is published");
  SlideShowTransition::instance->RestartAnimation();
  ImagesLoop::instance->RestartSlideshow();
  app.IsSlideshowStarted = true;
  app.IsLoadedAllSlideshowData = true;
}

void instantiateInto(Ref<GameObject>& slot, const Ref<Template>& tmpl, const std::string& tag) {
  slot = Instantiate(tmpl, Vector3{}, Quaternion::identity());
  slot->transform().SetParent(sceneObjectTagged(tag)->transformRef(), false);
}

}  // namespace vantrel::content
