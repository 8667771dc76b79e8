// The geometry of UI images, apart from drawing: the part of a filled image that shows and the
// rectangle a picture takes when it keeps its aspect. Pure functions of their arguments (no
// graphics device), in the image's unit square or its rectangle.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/image.h"

namespace vantrel {

/// The part of the unit square a filled image shows: `pts` in unit coordinates, `idx` three
/// indices per triangle. Horizontal and Vertical fills give a rectangle (four points); the
/// radial fills a fan whose first point is the centre of the sweep, then the outline in sweep
/// order. An amount of 0 or less gives nothing. `origin` is read as Image::fillOrigin documents
/// (radial origins wrap modulo 4). Both lists are replaced.
void fillShape(FillMethod method, int origin, bool clockwise, float amount, std::vector<Vector2>& pts,
               std::vector<uint32_t>& idx);

/// fillShape with the image's own fill settings.
inline void fillShape(const Image& img, std::vector<Vector2>& pts, std::vector<uint32_t>& idx) {
  fillShape(img.fillMethod, img.fillOrigin, img.fillClockwise, img.fillAmount(), pts, idx);
}

/// The rectangle inside `r` that a picture of `pictureSize` fills when it keeps its aspect: as
/// large as fits, the spare width or height shared out by `pivot` (0 all of it after the
/// picture, 1 all before, 0.5 centred). `r` unchanged when the picture or the rectangle has no
/// height.
Rect preserveAspectRect(Rect r, Vector2 pictureSize, Vector2 pivot);

}  // namespace vantrel
