// Small behaviours that theme templates attach to their objects: holding an object still under
// moving parents, mirroring one image into another, stepping images through a colour list on an
// animation cue, and making a line follow a list of points.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/scene2d/line_renderer.h"
#include "engine/ui/image.h"

namespace vantrel {

/// Holds the world rotation it was created with and the world position `CurPos`.
class StopRotation : public RoutineBehaviour {
  VANTREL_OBJECT(StopRotation, RoutineBehaviour)
 public:
  Vector3 CurPos;

  void Awake() override;
  void LateUpdate() override;

 private:
  Quaternion rotation;
};

/// The UI image on the same object shows the picture that `imgDuplicate` shows.
class VideoImageFlip : public RoutineBehaviour {
  VANTREL_OBJECT(VideoImageFlip, RoutineBehaviour)
 public:
  Ref<Image> imgDuplicate;

  void LateUpdate() override;
};

/// Steps `img` through `imgColor` each time the animation calls ColorChange; the first call
/// after creation changes nothing (colour 0 is the template's own starting colour).
class ColorChangeForTravel : public RoutineBehaviour {
  VANTREL_OBJECT(ColorChangeForTravel, RoutineBehaviour)
 public:
  std::vector<Ref<Image>> img;
  std::vector<Color> imgColor;

  void ColorChange();

  int counter() const { return colorCounter; }

 private:
  bool isFirstLoop = true;
  int colorCounter = 1;
};

/// Line point i follows the world position of `Position`[i].
class LineRendererPositionUpdater : public RoutineBehaviour {
  VANTREL_OBJECT(LineRendererPositionUpdater, RoutineBehaviour)
 public:
  std::vector<Ref<Transform>> Position;

  void Start() override;
  void Update() override;

 private:
  Ref<LineRenderer> lr;
};

}  // namespace vantrel
