// The output composition of the export scene: picks the render targets, output surfaces and
// canvases of the chosen orientation and quality, sets the screen resolution and the recording
// size, instantiates the theme again with its frame, overlay and particles, restarts a slideshow
// and starts the recording.
#pragma once

#include "engine/anim/animator.h"
#include "engine/assets/texture.h"
#include "engine/core/component.h"
#include "engine/scene2d/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/raw_image.h"
#include "module/published.h"

namespace vantrel {

/// One row of the composition table: what an orientation code (1 to 3) and a quality (720, 480,
/// 360) use. Indices: quality 0 = 720, 1 = 480, 2 = 360; orientation 0 = portrait, 1 = insta
/// portrait, 2 = square.
struct CompositionRow {
  int width = 0, height = 0;  // recording size
  int quality = 0;
  int orientation = 0;
};
/// False for an orientation code outside 1 to 3 or a quality outside 720, 480 and 360.
bool compositionRow(int orientationCode, int quality, CompositionRow* row);

class CardSpam : public RoutineBehaviour, public Published<CardSpam> {
  VANTREL_OBJECT(CardSpam, RoutineBehaviour)
 public:

  Ref<Animator> _Motion;
  Ref<RenderTexture> _InstaPortrait_720, _InstaPortrait_480, _InstaPortrait_360;
  Ref<RenderTexture> _Portrait_720, _Portrait_480, _Portrait_360;
  Ref<RenderTexture> _Square_720, _Square_480, _Square_360;
  Ref<RenderTexture> _Strechar_720, _Strechar_480, _Strechar_360;
  Ref<Camera> MainCam;
  Ref<Camera> _FinalOutPutCamera;
  Ref<GameObject> _720, _480, _360;
  Ref<RawImage> _PortraitFinalOutPut_720, _PortraitFinalOutPut_480, _PortraitFinalOutPut_360;
  Ref<RawImage> _InstaPortraitFinalOutPut_720, _InstaPortraitFinalOutPut_480, _InstaPortraitFinalOutPut_360;
  Ref<RawImage> _SquareFinalOutPut_720, _SquareFinalOutPut_480, _SquareFinalOutPut_360;
  Ref<RawImage> _Preview_PortraitFinalOutPut, _Preview_InstaPortraitFinalOutPut, _Preview_SquareFinalOutPut;
  Ref<Canvas> _720C, _480C, _360C;
  Ref<Canvas> PreviewCanvas;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  /// Shows the running slideshow's transition group of the current orientation.
  void SlideshowActive();
  Routine LoadThemeData();

  /// The theme camera target of the current orientation and quality (empty outside the table).
  Ref<RenderTexture> themeCameraTarget() const;

 private:
  void compose();
  void restartSlideshow();

  // The screen as the preview had it, before the recording set it to the video's size.
  int screenWidthBefore_ = 0, screenHeightBefore_ = 0;
  bool fullScreenBefore_ = false;
};

}  // namespace vantrel
