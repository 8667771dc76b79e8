#include "module/animation/photo_slots.h"

#include "module/preview/preview_controller.h"

namespace vantrel {

std::vector<Ref<Sprite>>& photoList() { return live(PreviewController::instance, "PreviewController").Card_GetImages; }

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
