// The preview layout: sizes the backdrop and the three projections from the control canvas and
// the height of the system navigation bar, places the side controls, and shows the projection
// of the current orientation.
#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "module/published.h"

namespace vantrel {

class screenResolutionManage : public RoutineBehaviour, public Published<screenResolutionManage> {
  VANTREL_OBJECT(screenResolutionManage, RoutineBehaviour)
 public:

  Ref<Canvas> _ControlCanvas;
  Ref<RectTransform> _PreviewBack;
  std::vector<Ref<GameObject>> _RightSideObject;
  std::vector<Ref<GameObject>> _LeftSideObject;

  void Awake() override;
  void Start() override;

  void checkNavigation();
  void NavigationHeigth(std::string height);
  void CalculatePreview(int navigationBarHeight);
  void setTexture();

  int Newsize = 0;
};

class WaterMark : public RoutineBehaviour, public Published<WaterMark> {
  VANTREL_OBJECT(WaterMark, RoutineBehaviour)
 public:
  Ref<GameObject> _Random;

  void Awake() override;
  void Start() override;
};

}  // namespace vantrel
