// The preview surface: the three off-screen targets the preview camera renders into (one per
// orientation), the raw images that show them, the watermark requests and the start of an export.
#pragma once

#include "engine/assets/texture.h"
#include "engine/core/component.h"
#include "engine/scene2d/camera.h"
#include "engine/ui/raw_image.h"
#include "module/published.h"

namespace vantrel {

/// Width x height of the three preview targets for a screen, portrait first.
struct PreviewTargetSizes {
  int portrait[2];
  int instaPortrait[2];
  int square[2];
};
PreviewTargetSizes previewTargetSizes(int screenWidth, int screenHeight);

class PreviewTexture : public RoutineBehaviour, public Published<PreviewTexture> {
  VANTREL_OBJECT(PreviewTexture, RoutineBehaviour)
 public:

  Ref<Camera> MainCamera;
  Ref<RenderTexture> _myRenderTexture_720X1280;
  Ref<RenderTexture> _myRenderTexture_720X900;
  Ref<RenderTexture> _myRenderTexture_720X720;
  Ref<GameObject> TempObject;
  Ref<RawImage> PreviewProjector_720X1280;
  Ref<RawImage> PreviewProjector_720X900;
  Ref<RawImage> PreviewProjector_720X720;
  Ref<GameObject> WalterMarkObj;

  void Awake() override;
  void Start() override;

  void ModuleLoad();
  void checkAndroidVersion(std::string version);
  void RemoveWatermark();
  void waterMarkDialogClose();
  void CheckWatermarkStatus(std::string flag);
};

}  // namespace vantrel
