// UI images: a sprite drawn in a rectangle, whole or partly filled.
#pragma once

#include <utility>

#include "engine/assets/texture.h"
#include "engine/core/field_codec.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image_fit.h"

namespace vantrel {

enum class ImageType { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
/// How a filled image grows with its fill amount: across, upwards, or sweeping round a corner
/// (a quarter turn), an edge (half a turn) or the centre (a full turn).
enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };

template <>
struct EnumNames<ImageType> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, ImageType> v[] = {{"Simple", ImageType::Simple},
                                                          {"Sliced", ImageType::Sliced},
                                                          {"Tiled", ImageType::Tiled},
                                                          {"Filled", ImageType::Filled}};
    return v;
  }
};

template <>
struct EnumNames<FillMethod> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, FillMethod> v[] = {{"Horizontal", FillMethod::Horizontal},
                                                           {"Vertical", FillMethod::Vertical},
                                                           {"Radial90", FillMethod::Radial90},
                                                           {"Radial180", FillMethod::Radial180},
                                                           {"Radial360", FillMethod::Radial360}};
    return v;
  }
};

/// A UI image. With `imageType` Filled only the part given by `fillAmount` (0 nothing, 1 all) is
/// drawn, growing by `fillMethod` from `fillOrigin`, the edge or corner the fill starts at:
/// Horizontal 0 left, 1 right; Vertical 0 bottom, 1 top; Radial90 corners 0 bottom-left,
/// 1 top-left, 2 top-right, 3 bottom-right; Radial180 and Radial360 edges 0 bottom, 1 left,
/// 2 top, 3 right.
///
/// `fit` says how the picture meets the rectangle (see ImageFit): stretched over it by default,
/// or covering it with the overflow cropped around the focal point, or contained in it whole.
/// `preserveAspect` on a stretched image is the same as Contain.
class Image : public Graphic {
  VANTREL_OBJECT(Image, Graphic)
 public:
  /// The picture; a plain rectangle of `color` when empty.
  Ref<Sprite> sprite;
  /// Called "type" in templates.
  ImageType imageType = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Radial360;
  int fillOrigin = 0;
  bool fillClockwise = true;
  bool preserveAspect = false;
  ImageFit fit = ImageFit::Stretch;

  float fillAmount() const { return fillAmount_; }
  /// Stores `v` clamped to 0..1 (a value that is not a number stores 0).
  void setFillAmount(float v);

  /// The point of the picture (0..1 from its bottom left) a cover crop keeps in view. Until it is
  /// set, the picture's own focus is used (Texture::focus: the centre, or a photo's estimated
  /// subject) and this reads the centre.
  Vector2 focalPoint() const { return hasFocalPoint_ ? focalPoint_ : Vector2{0.5f, 0.5f}; }
  /// Stores `v` with each part clamped to 0..1 (not a number: 0.5).
  void setFocalPoint(Vector2 v);
  bool hasFocalPoint() const { return hasFocalPoint_; }

  /// The sprite the renderer drew last (not a template field). In real time a photo whose pixels
  /// are not made yet is not waited for: this one shows until they are.
  Ref<Sprite> drawnSprite;

 private:
  float fillAmount_ = 1;
  Vector2 focalPoint_{0.5f, 0.5f};
  bool hasFocalPoint_ = false;
};

}  // namespace vantrel
