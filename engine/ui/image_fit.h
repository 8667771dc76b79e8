// How a UI image lays its picture into its rectangle: stretched over it (the default), covering
// it with the overflow cropped, or contained in it whole. Pure geometry, usable without a GL
// device.
#pragma once

#include <utility>

#include "engine/core/field_codec.h"
#include "engine/core/math.h"

namespace vantrel {

class Image;
class RectTransform;
class Sprite;

/// Stretch: the picture takes the rectangle, distorted when their aspects differ.
/// Cover: the picture keeps its aspect and covers the whole rectangle; what overflows is cropped,
/// keeping the focal point as near the middle as the picture allows.
/// Contain: the picture keeps its aspect and shows whole inside the rectangle, placed by the
/// rectangle's pivot; the rest of the rectangle stays empty.
enum class ImageFit { Stretch = 0, Cover = 1, Contain = 2 };

template <>
struct EnumNames<ImageFit> {
  static constexpr bool defined = true;
  static const auto& names() {
    static const std::pair<const char*, ImageFit> v[] = {
        {"Stretch", ImageFit::Stretch}, {"Cover", ImageFit::Cover}, {"Contain", ImageFit::Contain}};
    return v;
  }
};

/// Where a picture is drawn and which part of its texture shows there.
struct PictureFit {
  Rect rect;  // in the rectangle's own units
  Rect uv;    // texture coordinates, (0, 0) at the bottom left
};

/// Lays a picture of `pictureSize` (its aspect is what counts), showing texture coordinates `uv`,
/// into `box` by `fit`. `focus` (0..1 over the picture, from its bottom left) is the point a
/// cover crop keeps in view: the crop window is centred on it and then moved back inside the
/// picture. `pivot` (0..1 over the box) places a contained picture. A picture or box without
/// area is stretched.
PictureFit fitPicture(ImageFit fit, Rect box, Vector2 pivot, Rect uv, Vector2 pictureSize, Vector2 focus);

/// The fit of `image`'s sprite in `rt`'s rectangle, as the renderer draws it: `fit`, or Contain
/// for a stretched image with `preserveAspect`; the image's focal point when its template set
/// one, else the texture's own (a photo's estimated subject), else the centre.
PictureFit fitImage(const Image& image, const RectTransform& rt);
/// The same for `sprite` shown by `image` in place of its own.
PictureFit fitImage(const Image& image, const RectTransform& rt, const Sprite* sprite);

}  // namespace vantrel
