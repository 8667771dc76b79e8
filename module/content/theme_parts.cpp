#include "module/content/theme_parts.h"

#include "engine/core/template.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/preview/preview_controller.h"

#include "module/animation/images_loop.h"
#include "module/animation/slide_show_template.h"
#include "module/animation/slide_show_transition.h"
#include "module/animation/video_image_loop.h"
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

void restartSlideshowTiming(dontDestroyScript& app, int photos) {
  app.IsSlideshow = true;
  published<SlideManager>("no slide counter is published").RestartVideoTimeBar();
  published<ImagesLoop>("no slideshow sequencer is published").TotalNoOfImage = photos;
  published<SlideShowTransition>("no slideshow transition is published").RestartAnimation();
  ImagesLoop::instance->RestartSlideshow();
  app.IsSlideshowStarted = true;
  app.IsLoadedAllSlideshowData = true;
}

void instantiateInto(Ref<GameObject>& slot, const Ref<Template>& tmpl, const std::string& tag) {
  slot = Instantiate(tmpl, Vector3{}, Quaternion::identity());
  slot->transform().SetParent(sceneObjectTagged(tag)->transformRef(), false);
}

}  // namespace vantrel::content
