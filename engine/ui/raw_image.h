// Raw images: a texture (often a render texture) drawn in a UI rectangle.
#pragma once

#include "engine/assets/texture.h"
#include "engine/ui/graphic.h"

namespace vantrel {

/// Shows `texture`, which may be a RenderTexture a camera draws into, in its rectangle.
/// `uvRect` is the part of the texture shown, in 0..1 of its width and height.
class RawImage : public Graphic {
  VANTREL_OBJECT(RawImage, Graphic)
 public:
  Ref<Texture> texture;
  Rect uvRect{0, 0, 1, 1};
};

}  // namespace vantrel
