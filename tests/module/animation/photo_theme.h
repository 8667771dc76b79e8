// A small photo theme built as a template: photo slots with a child image each, a fade layer with
// a child, a background layer, name/day/month texts and a main animation player whose clips call
// the theme's animation events by name, ending with the end step.
//
// Timeline with one second per slot: "Intro" (0.5 s: falseValue, DefaultImagePreview, BGChange),
// then "Photos" looping over the slots (CheckImageCount and BGChange after each photo), "Fade"
// on isFade (1 s, then isVideoFinish) and "Finish" on isFinish (1 s, then stopCaptur).
#pragma once

#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/template.h"
#include "engine/ui/rect_transform.h"
#include "module/animation/test_scene.h"

namespace vantrel::moduletest {

// Builds the theme the animation tests run, entirely in memory and with no files read. The options
// set the slot count, the name count and the photo durations; photoTheme turns them into clips, a
// controller and an object tree joined by string ids. The clips fire events on the Main object,
// those events set flags on its Animator, and the flags choose the next state, so the theme plays
// itself to the end step. VideoImageLoop on the root receives the same photos, fade and finish
// clips to compute the theme length.
struct PhotoThemeOptions {
  // Also sets the length of the looping Photos clip, at one second a slot.
  int slots = 3;
  int nameSlots = 2;
  bool special = false;
  // Seconds per photo, reused from the start when there are more photos than entries; the single 1
  // therefore gives seven photos 7 s.
  std::vector<float> imgLength{1};
};

inline Ref<AnimationClip> clipFrom(const std::string& name, const std::string& json) {
  return AnimationClip::fromJson(Json::parse(json), name);
}

inline Ref<Template> photoTheme(const PhotoThemeOptions& o = {}) {
  const float slotSeconds = 1;
  std::string photoEvents;
  // Counting from 1 puts the events at the end of each slot's second: 1, 2 and 3 for three slots,
  // the last one on the clip's end. CheckImageCount is listed before BGChange so that the
  // background is picked with the new count.
  for (int j = 1; j <= o.slots; ++j) {
    const std::string t = std::to_string(j * slotSeconds);
    photoEvents += std::string(j > 1 ? "," : "") + R"({"time": )" + t + R"(, "function": "CheckImageCount"},)" +
                   R"({"time": )" + t + R"(, "function": "BGChange"})";
  }
  // falseValue has to be listed first. It clears isFinish, which DefaultImagePreview raises when
  // there are no photos, so the reverse order would lose that flag.
  auto intro = clipFrom("intro", R"({"length": 0.5, "events": [{"time": 0, "function": "falseValue"},
      {"time": 0, "function": "DefaultImagePreview"}, {"time": 0, "function": "BGChange"}]})");
  auto photosClip = clipFrom("photos", R"({"length": )" + std::to_string(o.slots * slotSeconds) +
                                           R"(, "loop": true, "events": [)" + photoEvents + "]}");
  auto fade = clipFrom("fade", R"({"length": 1, "events": [{"time": 1, "function": "isVideoFinish"}]})");
  auto finish = clipFrom("finish", R"({"length": 1, "events": [{"time": 1, "function": "stopCaptur"}]})");
  // Finish can be entered from any state, so a theme without photos skips Photos altogether.
  // Photos follows once Intro has played through, and Fade is reachable only from Photos. Fade has
  // no exit of its own and depends on its isVideoFinish event to lead on to Finish.
  auto controller = AnimatorController::fromJson(
      Json::parse(R"({"parameters": ["isLoop", "isFade", "isFinish"], "layers": [{"default": "Intro",
        "states": [{"name": "Intro", "clip": "intro"}, {"name": "Photos", "clip": "photos"},
                   {"name": "Fade", "clip": "fade"}, {"name": "Finish", "clip": "finish"},
                   {"name": "idel"}],
        "transitions": [{"from": "*", "to": "Finish", "conditions": {"isFinish": true}},
                        {"from": "Intro", "to": "Photos", "exitTime": 1},
                        {"from": "Photos", "to": "Fade", "conditions": {"isFade": true}}]}]})"),
      [&](const std::string& p) -> Ref<AnimationClip> {
        if (p == "intro") return intro;
        if (p == "photos") return photosClip;
        if (p == "fade") return fade;
        return finish;
      });

  TemplateBuilder b;
  auto ui = [&](int obj, Json fields = Json::object()) { b.transform(obj, RectTransform::staticType(), fields); };
  int root = b.object("PhotoTheme");
  ui(root, {{"sizeDelta", {720, 1280}}});
  Json slots = Json::array();
  for (int j = 0; j < o.slots; ++j) {
    const std::string id = "slot" + std::to_string(j);
    int s = b.object("Slot" + std::to_string(j), root, id);
    // The anchors span the parent, and the extra 40 makes an untouched slot recognisable, since
    // filling a slot resets its sizeDelta to 0.
    ui(s, {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {40, 40}}});
    b.asset("tpl" + std::to_string(j), photo("T" + std::to_string(j)));
    b.component(s, "Image", {{"sprite", {{"asset", "tpl" + std::to_string(j)}}}});
    // Inner must stay the slot's first child, because the tests read the copied photo from child
    // 0.
    int inner = b.object("Inner", s);
    ui(inner);
    b.component(inner, "Image");
    slots.push_back({{"ref", id}});
  }
  int fadeObj = b.object("Fade", root, "fade");
  ui(fadeObj);
  b.component(fadeObj, "Image");
  int fadeInner = b.object("FadeInner", fadeObj);
  ui(fadeInner);
  b.component(fadeInner, "Image");
  int bg = b.object("Background", root, "bg");
  ui(bg);
  b.component(bg, "Image");
  Json names = Json::array();
  for (int i = 0; i < o.nameSlots; ++i) {
    const std::string id = "name" + std::to_string(i);
    int t = b.object("Name" + std::to_string(i), root, id);
    ui(t);
    b.component(t, "Text", {{"text", "Name " + std::to_string(i)}});
    names.push_back({{"ref", id}});
  }
  int day = b.object("Day", root, "day");
  ui(day);
  b.component(day, "Text", {{"text", "DD"}});
  int month = b.object("Month", root, "month");
  ui(month);
  b.component(month, "Text", {{"text", "MM"}});

  int main = b.object("Main", root, "main");
  b.asset("main.controller", controller);
  b.asset("photos", photosClip);
  b.asset("fade", fade);
  b.asset("finish", finish);
  // The player and the components whose functions the clips name sit on one object. Moving
  // Anim_event elsewhere would part it from the player whose flags it sets.
  b.component(main, "Animator", {{"runtimeAnimatorController", {{"asset", "main.controller"}}}});
  b.component(main, "Anim_event");
  b.component(main, "StopCapturing", {{"IdelAnim", {{"ref", "main"}}}});

  Json lengths = Json::array();
  for (float v : o.imgLength) lengths.push_back(v);
  // The order in anim matters: the length calculation treats entry 0 as the main clip and
  // subtracts entry 1 or 2 as well. The intro is not listed, so its half second is not part of the
  // computed length.
  b.component(root, "VideoImageLoop",
              {{"VideoImg", slots},
               {"MainpreviewAnim", {{"ref", "main"}}},
               {"YourName_BDay_video", names},
               {"Date_Bday_video", Json::array({{{"ref", "day"}}})},
               {"Month_Bday_video", Json::array({{{"ref", "month"}}})},
               {"fadeImg", {{"ref", "fade"}}},
               {"bgImage", {{"ref", "bg"}}},
               {"isSpecialTheme", o.special},
               {"anim", Json::array({{{"asset", "photos"}}, {{"asset", "fade"}}, {{"asset", "finish"}}})},
               {"imgLength", lengths}});
  return b.build();
}

}  // namespace vantrel::moduletest
