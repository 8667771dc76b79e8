// The per-template record of theme and particle templates: where the template keeps its content
// for each orientation, its cameras and its editable texts, and the synchronizers that its
// configurators created.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/reflect.h"
#include "engine/scene2d/camera.h"
#include "engine/scene2d/lights.h"
#include "engine/ui/text.h"
#include "module/beatsync/look_synchronizers.h"
#include "module/beatsync/motion_synchronizers.h"
#include "module/published.h"

namespace vantrel {

/// The editable texts of one orientation, in the order of the user's text list.
struct UserTextList {
  VANTREL_RECORD(UserTextList)

  /// Stored with the template; not read.
  Ref<Text> _PlaceHolder;
  std::vector<Ref<Text>> _Text;
  /// Stored with the template; not read.
  std::vector<Ref<StyledText>> _StyledText;
};

/// Synchronizers of a template instance, one list per class.
struct SynchronizablePlugins {
  VANTREL_RECORD(SynchronizablePlugins)

  std::vector<Ref<SynchronizeParticle>> _SynchronizeParticle;
  std::vector<Ref<SynchronizeColor>> _SynchronizeColors;
  std::vector<Ref<SynchronizeFlare>> _SynchronizeFlare;
  std::vector<Ref<SynchronizeImageFill>> _SynchronizeImageFill;
  std::vector<Ref<SynchronizeLight>> _SynchronizeLight;
  std::vector<Ref<SynchronizeParticleNoice>> _SynchronizeParticleNoice;
  std::vector<Ref<SynchronizeParticleSize>> _SynchronizeParticleSize;
  /// No configurator makes these; only the template fills this list.
  std::vector<Ref<SynchronizeParticleSpwamedSize>> _SynchronizeParticleSpwamedSize;
  std::vector<Ref<SynchronizePosition>> _SynchronizePosition;
  std::vector<Ref<SynchronizeRotation>> _SynchronizeRotation;
  std::vector<Ref<SynchronizeScale>> _SynchronizeScale;
  std::vector<Ref<SynchronizeUiEffectToneMode>> _SynchronizeUiEffectToneMode;
  std::vector<Ref<SynchronizeUIGradient>> _SynchronizeUIGradient;
  std::vector<Ref<SynchronizeVibration>> _SynchronizeVibration;
};

class ParticleData : public RoutineBehaviour, public Published<ParticleData> {
  VANTREL_OBJECT(ParticleData, RoutineBehaviour)
 public:

  /// Synchronizers whose configurator had `_IsAffectedToUserSetting` set.
  SynchronizablePlugins _SynchronizablePlugins;
  /// Orientation roots: code 1 portrait, 2 insta portrait, 3 square.
  Ref<GameObject> _720X1280;
  Ref<GameObject> _720X900;
  Ref<GameObject> _720X720;
  /// Cameras whose render target the loaders set.
  std::vector<Ref<Camera>> _Cameras;
  /// Every synchronizer a configurator created.
  SynchronizablePlugins AllUsedSynchronizablePlugins;
  /// Stored; not read.
  std::vector<Ref<LensFlare>> _LensFlares;
  /// Stored; not read.
  bool IsBlackBackgroundTheme = false;
  /// One entry per orientation code, element code - 1.
  std::vector<UserTextList> EditableText;

  /// Publishes the record.
  void Awake() override;
  /// Copies the user's texts (the preview controller's record) into the texts of the current
  /// orientation.
  void Start() override;
};

}  // namespace vantrel
