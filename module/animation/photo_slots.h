// Helpers shared by the photo theme's components: the user's photo list and showing a photo in a
// slot (a UI image whose direct children show the same picture).
#pragma once

#include <string>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/ui/image.h"
#include "module/published.h"

namespace vantrel {

class PreviewController;

/// The last preview controller, also once the preview scene is gone: the output scene reads its
/// photos and texts and keeps its own theme instances in its slots. Null before the first one.
PreviewController* lastPreviewController();

/// The preview controller's photo list (of the last controller, see above); throws NullReferenceException when there is no live
/// preview controller.
std::vector<Ref<Sprite>>& photoList();

/// Shows `photo` in `slot` and in the UI image of each of its direct children, in child order.
/// Throws NullReferenceException for a missing slot or a child without a UI image; the images
/// changed before the failure keep the photo.
void showInSlot(const Ref<Image>& slot, const Ref<Sprite>& photo);

}  // namespace vantrel
