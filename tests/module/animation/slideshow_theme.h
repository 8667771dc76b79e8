// A small slideshow theme built as a template: three orientation transition objects, three
// transition slides of two images each, and a transition player with "Image 0" to "Image 3",
// states "0" and "Repeat", whose clips call SetNextImage and RepeatAnimation by name.
//
// State "0" fills slide 0; "Image 1" leads to "T1" (fills slide 1), "Image 2" to "T2" (slide 2);
// "Repeat" starts the groups over and fills slide 0, and "Image 1" leads from it to "T1" again.
#pragma once

#include "engine/anim/animator.h"
#include "engine/core/template.h"
#include "module/animation/photo_theme.h"

namespace vantrel::moduletest {

inline Ref<Template> slideshowTheme() {
  auto fill = clipFrom("fill", R"({"length": 0.1, "events": [{"time": 0, "function": "SetNextImage", "int": 7}]})");
  auto repeat = clipFrom("repeat", R"({"length": 0.1, "events": [{"time": 0, "function": "RepeatAnimation"},
      {"time": 0, "function": "SetNextImage"}]})");
  auto controller = AnimatorController::fromJson(
      Json::parse(R"({"parameters": ["Image 0", "Image 1", "Image 2", "Image 3"], "layers": [{"default": "0",
        "states": [{"name": "0", "clip": "fill"}, {"name": "T1", "clip": "fill"}, {"name": "T2", "clip": "fill"},
                   {"name": "Repeat", "clip": "repeat"}],
        "transitions": [{"from": "0", "to": "T1", "conditions": {"Image 1": true}},
                        {"from": "T1", "to": "T2", "conditions": {"Image 2": true}},
                        {"from": "Repeat", "to": "T1", "conditions": {"Image 1": true}}]}]})"),
      [&](const std::string& p) { return p == "fill" ? fill : repeat; });

  TemplateBuilder b;
  auto ui = [&](int obj) { b.transform(obj, RectTransform::staticType()); };
  int root = b.object("SlideshowTheme");
  ui(root);
  for (const char* o : {"portrait", "insta", "square"}) ui(b.object(o, root, o));
  int driver = b.object("Transition", root, "driver");
  Json groups = Json::array();
  for (int s = 0; s < 3; ++s) {
    int slide = b.object("Slide" + std::to_string(s), driver);
    ui(slide);
    Json images = Json::array();
    for (const char* part : {"A", "B"}) {
      const std::string id = "s" + std::to_string(s) + part;
      int img = b.object(part, slide, id);
      ui(img);
      b.component(img, "Image");
      images.push_back({{"ref", id}});
    }
    groups.push_back({{"ImageList", images}});
  }
  b.asset("transition.controller", controller);
  b.component(driver, "Animator", {{"runtimeAnimatorController", {{"asset", "transition.controller"}}}});
  b.component(driver, "SlideShowTransition", {{"ImageList", groups}, {"_Animator", {{"ref", "driver"}}}, {"TotalNoOfImage", 3}});
  b.component(driver, "ImagesLoop", {{"_MySlideShowManager", {{"ref", "driver"}}}});
  b.component(root, "SlideShowTemplate",
              {{"Portrait_Transaction", {{"ref", "portrait"}}},
               {"InstaPortrait_Transaction", {{"ref", "insta"}}},
               {"Square_Transaction", {{"ref", "square"}}}});
  return b.build();
}

}  // namespace vantrel::moduletest
