/*
 * Drives four independent template behaviours. StopRotation and VideoImageFlip rewrite their
 * object in every LateUpdate, the line follower copies its points in Update, and
 * ColorChangeForTravel acts only when its registered operation is called. None of them shares
 * state with another.
 */
#include "module/animation/scene_behaviours.h"

#include <stdexcept>
#include <string>

#include "engine/core/reflect.h"
#include "module/animation/photo_slots.h"

namespace vantrel {

VANTREL_REGISTER(StopRotation) { t.field("CurPos", &StopRotation::CurPos); }

void StopRotation::Awake() { rotation = transform().rotation(); }

void StopRotation::LateUpdate() {
  transform().setRotation(rotation);
  transform().setPosition(CurPos);
}

VANTREL_REGISTER(VideoImageFlip) { t.field("imgDuplicate", &VideoImageFlip::imgDuplicate); }

void VideoImageFlip::LateUpdate() {
  Image& source = live(imgDuplicate, "imgDuplicate");
  live(GetComponent<Image>(), "UI image of the object").sprite = source.sprite;
}

VANTREL_REGISTER(ColorChangeForTravel) {
  t.field("img", &ColorChangeForTravel::img);
  t.field("imgColor", &ColorChangeForTravel::imgColor);
  t.op("ColorChange", &ColorChangeForTravel::ColorChange);
}

// With three colours, the first call is swallowed and the next ones apply colours 1, 2, 0, 1 and
// so on. The counter starts at 1, so imgColor needs at least two entries once there are images to
// tint; an index outside the list throws before the counter moves.
void ColorChangeForTravel::ColorChange() {
  if (isFirstLoop) {
    isFirstLoop = false;
    return;
  }
  for (const auto& image : img) {
    if (colorCounter < 0 || colorCounter >= static_cast<int>(imgColor.size()))
      throw std::out_of_range("ColorChange: no colour " + std::to_string(colorCounter) + " among " +
                              std::to_string(imgColor.size()));
    live(image, "image to tint").color = imgColor[static_cast<size_t>(colorCounter)];
  }
  // Advanced once per call, outside the loop, so all images of one call share a colour.
  colorCounter = colorCounter + 1;
  if (colorCounter >= static_cast<int>(imgColor.size())) colorCounter = 0;
}

VANTREL_REGISTER(LineRendererPositionUpdater) {
  t.field("Position", &LineRendererPositionUpdater::Position);
}

void LineRendererPositionUpdater::Start() { lr = GetComponent<LineRenderer>(); }

void LineRendererPositionUpdater::Update() {
  for (size_t i = 0; i < Position.size(); ++i)
    live(lr, "LineRenderer").SetPosition(static_cast<int>(i), live(Position[i], "point transform").position());
}

}  // namespace vantrel
