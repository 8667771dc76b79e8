// Where the subject of a photo probably is, so that a crop can keep it in view.
#pragma once

#include <cstdint>

#include "engine/core/math.h"

namespace vantrel {

/// An estimate of the point a photo is about, 0..1 over the picture from its bottom left (as
/// Texture::focus). The picture is cut into a coarse grid; each cell scores by how far its mean
/// colour lies from the picture's typical colour (the median over the cells) and by how much more
/// edge it has than a typical cell, so that a uniform texture counts as background. The focus is
/// the score-weighted centre of the cells scoring at least half the best. A picture with nothing
/// standing out gives the centre. `rgba` holds w x h pixels, rows top to bottom; reads at most a
/// few tens of thousands of them.
Vector2 estimateFocus(const uint8_t* rgba, int w, int h);

}  // namespace vantrel
