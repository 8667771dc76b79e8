/*
 * Registers the raw image's texture and `uvRect` by field name.
 */
#include "engine/ui/raw_image.h"

#include "engine/core/reflect.h"

namespace vantrel {

VANTREL_REGISTER(RawImage) {
  t.field("texture", &RawImage::texture);
  t.field("uvRect", &RawImage::uvRect);
}

}  // namespace vantrel
