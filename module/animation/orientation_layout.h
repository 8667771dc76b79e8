// A theme object's placement in each orientation. A photo theme has one set of photo slots, so
// it cannot show a variant per orientation the way slideshows, overlays and frames do; instead
// the objects that must sit elsewhere in the 4:5 and square frames carry an OrientationLayout,
// which places them for the orientation the theme is instantiated in.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace vantrel {

/// Each list is indexed by the orientation code minus one (portrait, insta portrait, square) and
/// holds three entries, or none for a value the layout leaves as the template has it. The
/// values are applied when the object is created, before any animation moves it; a held object
/// (StopRotation on the same object) then holds the place the layout gave it. Lists of another
/// length, or an orientation code without an entry, leave the object as it is and are logged
/// ("Orientation layout ex : ").
class OrientationLayout : public RoutineBehaviour {
  VANTREL_OBJECT(OrientationLayout, RoutineBehaviour)
 public:
  std::vector<Vector2> anchoredPosition;
  std::vector<Vector2> sizeDelta;
  std::vector<Quaternion> localRotation;
  std::vector<Vector3> localScale;

  void Awake() override;
  void Start() override;

  /// Places the object for orientation `code` (1 to 3); throws std::out_of_range, changing
  /// nothing, when a list that is not empty has no entry for it or not three entries.
  void Apply(int code);
};

}  // namespace vantrel
