// The photo theme's bridge between its fixed animation and the user's material: puts the photos
// into the theme's slots, works out how long the theme runs with them, fills the name, day and
// month texts, and pauses or resumes the theme's main animation player.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/anim/animation_clip.h"
#include "engine/anim/animator.h"
#include "engine/core/component.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "module/published.h"

namespace vantrel {

class VideoImageLoop : public RoutineBehaviour, public Published<VideoImageLoop> {
  VANTREL_OBJECT(VideoImageLoop, RoutineBehaviour)
 public:

  /// The photo slots in slot order; each slot's direct children show the same photo.
  std::vector<Ref<Image>> VideoImg;
  /// Main animation player; parameters "isLoop", "isFade", "isFinish".
  Ref<Animator> MainpreviewAnim;
  std::vector<Ref<Text>> YourName_BDay_video;
  std::vector<Ref<Text>> Date_Bday_video;
  std::vector<Ref<Text>> Month_Bday_video;
  /// Selected photos not yet shown in a slot.
  int remImage = 0;
  /// The fade layer; its direct children show the same picture.
  Ref<Image> fadeImg;
  /// The background layer.
  Ref<Image> bgImage;
  /// Repeats the photos until every slot is filled.
  bool isSpecialTheme = false;
  /// The timeline's clips: 0 main photo clip, 1 second clip, 2 fade clip.
  std::vector<Ref<AnimationClip>> anim;
  /// Display time of one photo; photo k uses entry k modulo the count.
  std::vector<float> imgLength;

  void Awake() override;
  void Start() override;

  void ThemeAnimPause();
  void ThemeAnimPlay();
  /// Photos into slots.
  void loadImage1();
  /// Computes and publishes the theme length (adds to the running total).
  void UpdateAnimClipTimes();
  /// The guarded variant for theme animations and scene bindings.
  void UpdateAnimClipTimes2();

  /// Accumulated theme length in seconds (for inspection).
  float totalTime() const { return TotalTime; }

 private:
  void fillNames();
  void fillDays();
  void fillMonths();
  /// Publishes the length: app-state times, the preview seek bar, the log line.
  void publish(float minutes, float seconds);

  std::array<std::string, 12> FullMonth{"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  float TotalTime = 0;
  int initilizeIndex = 0;
};

/// "{0:00}:{1:00}" of two floats: each rounded to a whole number (halves away from zero) and
/// written with at least two digits.
std::string formatMinutesSeconds(float minutes, float seconds);

}  // namespace vantrel
