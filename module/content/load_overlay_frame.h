// The overlay and the frame laid over the preview: chosen in the host's screens, loaded from
// asset packages, kept as templates for the output scene, removed on request.
#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/reflect.h"
#include "engine/core/template.h"
#include "module/published.h"

namespace vantrel {

class LoadOverlayFrame : public RoutineBehaviour, public Published<LoadOverlayFrame> {
  VANTREL_OBJECT(LoadOverlayFrame, RoutineBehaviour)
 public:

  std::vector<std::string> OverlayDetail;
  std::vector<std::string> FrameDetail;
  Ref<Template> OverlayBundle;
  Ref<GameObject> OverlayBundleObject;
  Ref<Template> FrameBundle;
  Ref<GameObject> FrameBundleObject;

  void Awake() override;
  /// An overlay or frame whose first load was still running when the scene ended has no
  /// template: it is no longer counted as chosen, so the export goes on without it.
  void OnDestroy() override;

  // ---- preview controls ----
  void OpenOverlay();
  void OpenFrame();

  // ---- host messages ----
  /// Overlay field list (or empty: the previous one).
  void LoadOverlay(std::string fields);
  void destroyOverlay(std::string ignored);
  /// Frame field list (or empty: the previous one).
  void LoadFrame(std::string fields);
  void destroyFrame(std::string ignored);

  Routine LoadOveralyData(std::string templateName, std::string packagePath);
  Routine LoadFrameData(std::string templateName, std::string packagePath);
};

/// On overlay templates: shows the variant of the current orientation.
class OverlayData : public RoutineBehaviour, public Published<OverlayData> {
  VANTREL_OBJECT(OverlayData, RoutineBehaviour)
 public:
  /// One variant per orientation code, element code - 1.
  std::vector<Ref<GameObject>> OverlayObject;

  void Awake() override;
  void Start() override;
};

/// On frame templates: shows the variant of the current orientation.
class FrameData : public RoutineBehaviour, public Published<FrameData> {
  VANTREL_OBJECT(FrameData, RoutineBehaviour)
 public:
  /// One variant per orientation code, element code - 1.
  std::vector<Ref<GameObject>> FrameObject;

  void Awake() override;
  void Start() override;
};

}  // namespace vantrel
