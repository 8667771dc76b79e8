/*
 * Applies one entry of each filled list to the object's transform, chosen by the app's
 * ThemeOrientation. Awake does the placing and Start afterwards copies the resulting world
 * position into a StopRotation on the same object, so the placing has to come first.
 */
#include "module/animation/orientation_layout.h"

#include <stdexcept>
#include <string>

#include "engine/core/log.h"
#include "engine/core/reflect.h"
#include "engine/ui/rect_transform.h"
#include "module/animation/scene_behaviours.h"
#include "module/bridge/dont_destroy_script.h"

namespace vantrel {

VANTREL_REGISTER(OrientationLayout) {
  t.field("anchoredPosition", &OrientationLayout::anchoredPosition);
  t.field("sizeDelta", &OrientationLayout::sizeDelta);
  t.field("localRotation", &OrientationLayout::localRotation);
  t.field("localScale", &OrientationLayout::localScale);
}

namespace {

constexpr size_t kOrientations = 3;

template <class T>
void checkEntries(const std::vector<T>& list, const char* what) {
  if (!list.empty() && list.size() != kOrientations)
    throw std::out_of_range(std::string(what) + " has " + std::to_string(list.size()) +
                            " entries, not one per orientation");
}

}  // namespace

void OrientationLayout::Apply(int code) {
  // All checks, including the rect transform one below, come before the first write, so a bad list
  // or code cannot leave the object half placed.
  checkEntries(anchoredPosition, "anchoredPosition");
  checkEntries(sizeDelta, "sizeDelta");
  checkEntries(localRotation, "localRotation");
  checkEntries(localScale, "localScale");
  if (code < 1 || static_cast<size_t>(code) > kOrientations)
    throw std::out_of_range("no layout for orientation " + std::to_string(code));
  // Codes count from 1 and the lists from 0: code 3 reads entry 2.
  const size_t k = static_cast<size_t>(code - 1);
  Transform& t = transform();
  auto* rect = dynamic_cast<RectTransform*>(&t);
  // Rotation and scale work on a plain transform; past this line a filled position or size list
  // implies that rect is set.
  if ((!anchoredPosition.empty() || !sizeDelta.empty()) && !rect)
    throw std::invalid_argument("anchoredPosition and sizeDelta need a rect transform");
  if (!anchoredPosition.empty()) rect->setAnchoredPosition(anchoredPosition[k]);
  if (!sizeDelta.empty()) rect->setSizeDelta(sizeDelta[k]);
  if (!localRotation.empty()) t.localRotation = localRotation[k];
  if (!localScale.empty()) t.localScale = localScale[k];
}

void OrientationLayout::Awake() {
  // Without the app object the first orientation is used.
  const int code = dontDestroyScript::instance ? dontDestroyScript::instance->ThemeOrientation : 1;
  guarded("Orientation layout ex : ", [&] { Apply(code); });
}

void OrientationLayout::Start() {
  // The world place is known only once the theme hangs under its scene object.
  if (auto held = GetComponent<StopRotation>(); held.get()) held->CurPos = transform().position();
}

}  // namespace vantrel
