/*
 * Looks up the current photo list for the theme's components and paints one photo across a slot
 * and its direct children.
 */
#include "module/animation/photo_slots.h"

#include "module/preview/preview_controller.h"

namespace vantrel {

PreviewController* lastPreviewController() { return PreviewController::instance.get(); }

std::vector<Ref<Sprite>>& photoList() {
  PreviewController* pc = lastPreviewController();
  if (!pc) throw NullReferenceException("Object reference not set to an instance of an object (PreviewController)");
  // Hands out the controller's own list, not a copy, so a change made through the reference is
  // seen by later callers.
  return pc->Card_GetImages;
}

void showInSlot(const Ref<Image>& slot, const Ref<Sprite>& photo) {
  Image& image = live(slot, "photo slot");
  image.sprite = photo;
  Transform& t = image.transform();
  for (int i = 0; i < t.childCount(); ++i) {
    Ref<Transform> child = t.GetChild(i);
    Ref<Image> childImage = child ? child->GetComponent<Image>() : Ref<Image>();
    live(childImage, "UI image of a slot child").sprite = photo;
  }
}

}  // namespace vantrel
