/*
 * Runs the slideshow as a countdown of TotalDuration. While dontDestroyScript reports the
 * slideshow as started, each Update compares the remaining time with NextTimeToChangeSlide, lets
 * changeSlide_ switch an animator boolean when it is reached, and calls ImagesLoop once nothing
 * remains. TotalDuration must be set before RestartAnimation, which derives the first threshold
 * from it.
 */
#include "module/animation/slide_show_transition.h"

#include <string>

#include "engine/core/reflect.h"
#include "engine/core/time.h"
#include "module/animation/images_loop.h"
#include "module/animation/photo_slots.h"
#include "module/animation/player_names.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/module.h"

namespace vantrel {

namespace {
float perPhotoDuration() { return live(dontDestroyScript::instance, "dontDestroyScript").Duration; }
}  // namespace

VANTREL_REGISTER_RECORD(ImagesList) { t.field("ImageList", &ImagesList::ImageList); }

VANTREL_REGISTER(SlideShowTransition) {
  t.check([](const SlideShowTransition& s, const CheckReport& report) {
    std::vector<std::string> bools;
    // The upper bound is inclusive, as in setAllImageBools: N = 3 requires the four names "Image
    // 0" to "Image 3".
    for (int i = 0; i <= s.TotalNoOfImage; ++i) bools.push_back("Image " + std::to_string(i));
    requirePlayerNames(s._Animator, "_Animator", {"Repeat"}, bools,
                       "the slideshow plays \"Repeat\" and sets \"Image 0\" to \"Image N\" (N = TotalNoOfImage)", report);
  });
  t.staticField("instance", &SlideShowTransition::instance);
  t.field("ImageList", &SlideShowTransition::ImageList);
  t.field("_Animator", &SlideShowTransition::_Animator);
  t.field("TotalNoOfImage", &SlideShowTransition::TotalNoOfImage);
  t.field("Duration", &SlideShowTransition::Duration);
  t.field("CurrentDuration", &SlideShowTransition::CurrentDuration);
  t.field("CurrentSlide", &SlideShowTransition::CurrentSlide);
  t.field("TotalDuration", &SlideShowTransition::TotalDuration);
  t.field("NextTimeToChangeSlide", &SlideShowTransition::NextTimeToChangeSlide);
  t.op("RestartAnimation", &SlideShowTransition::RestartAnimation);
  t.op("ResetDuration", &SlideShowTransition::ResetDuration);
}

void SlideShowTransition::Awake() {
  publish();
  // A missing dontDestroyScript is tolerated here, unlike in perPhotoDuration; CurrentDuration
  // then keeps its value.
  if (dontDestroyScript::instance) CurrentDuration = dontDestroyScript::instance->Duration;
}

void SlideShowTransition::setAllImageBools(bool value) {
  Animator& player = live(_Animator, "_Animator");
  for (int i = 0; i <= TotalNoOfImage; ++i) player.SetBool("Image " + std::to_string(i), value);
}

void SlideShowTransition::RestartAnimation() {
  Time::setTimeScale(1);
  const float d = perPhotoDuration();
  CurrentDuration = d;
  VideoDuration = TotalDuration;
  CurrentSlide = 1;
  // The first change is due one photo duration after the start: a total of 12 with 3 per photo
  // gives 9, and later changes come at 6, 3 and 0.
  NextTimeToChangeSlide = TotalDuration - d;
  setAllImageBools(false);
}

void SlideShowTransition::ResetDuration() { CurrentDuration = perPhotoDuration(); }

void SlideShowTransition::Update() {
  const Ref<dontDestroyScript>& app = dontDestroyScript::instance;
  if (!app || !app->IsSlideshowStarted) return;
  if (TotalDuration <= 0) {
    // Stays at the end: this repeats every frame and the end acts once.
    live(GetComponent<ImagesLoop>(), "ImagesLoop").SlideShowOver();
    return;
  }
  // changeSlide is a latch that allows one change per crossing. changeSlide_ lowers the threshold
  // by one photo duration, so a following frame finds the remaining time above it again and rearms
  // the latch.
  if (TotalDuration <= NextTimeToChangeSlide) {
    if (!changeSlide) {
      changeSlide = true;
      changeSlide_();
    }
    if (!resetDuration) {
      resetDuration = true;
      ResetDuration();
    }
  } else {
    changeSlide = false;
  }
  TotalDuration = TotalDuration - Time::deltaTime();
}

void SlideShowTransition::changeSlide_() {
  const float d = perPhotoDuration();
  Animator& player = live(_Animator, "_Animator");
  // With N = 3 the changes switch on "Image 1", then "Image 2"; the third plays "Repeat", clears
  // the booleans and starts again at 1. "Image N" is therefore not switched on here.
  if (CurrentSlide == TotalNoOfImage) {
    player.Play("Repeat");
    setAllImageBools(false);
    CurrentSlide = 1;
  } else {
    player.SetBool("Image " + std::to_string(CurrentSlide), true);
    CurrentSlide = CurrentSlide + 1;
  }
  NextTimeToChangeSlide = NextTimeToChangeSlide - d;
}

}  // namespace vantrel
