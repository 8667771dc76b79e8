/*
 * Fits the preview around the system navigation bar and selects the projection the camera feeds.
 * Start asks the host for the bar height and makes a layout for height 0; NavigationHeigth keeps
 * the height it receives in Newsize and runs the layout again. The sizes derive from the control
 * canvas and are written to the projectors held by the published PreviewTexture, which must
 * therefore be awake first. setTexture is separate from the layout and goes by the orientation
 * code, while WaterMark sets the visibility of its object once at start.
 */
#include "module/preview/screen_resolution_manage.h"

#include "engine/core/log.h"
#include "engine/core/reflect.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/bridge/host_call.h"
#include "module/module.h"
#include "module/preview/preview_texture.h"

namespace vantrel {

VANTREL_REGISTER(screenResolutionManage) {
  t.staticField("instance", &screenResolutionManage::instance);
  t.field("_ControlCanvas", &screenResolutionManage::_ControlCanvas);
  t.field("_PreviewBack", &screenResolutionManage::_PreviewBack);
  t.field("_RightSideObject", &screenResolutionManage::_RightSideObject);
  t.field("_LeftSideObject", &screenResolutionManage::_LeftSideObject);
  t.field("Newsize", &screenResolutionManage::Newsize);
  t.op("checkNavigation", &screenResolutionManage::checkNavigation);
  t.op("NavigationHeigth", &screenResolutionManage::NavigationHeigth);
  t.op("CalculatePreview", &screenResolutionManage::CalculatePreview);
  t.op("setTexture", &screenResolutionManage::setTexture);
}

VANTREL_REGISTER(WaterMark) {
  t.staticField("instance", &WaterMark::instance);
  t.field("_Random", &WaterMark::_Random);
}

namespace {
// Checks the reference before using it, and names the object in the error when its transform is
// not a rect transform.
RectTransform& rectOf(const Ref<Component>& c) {
  if (!c) throw NullReferenceException();
  auto* rt = dynamic_cast<RectTransform*>(&c->transform());
  if (!rt) throw std::runtime_error("'" + c->gameObject()->name + "' has no rect transform");
  return *rt;
}

void show(const Ref<RawImage>& projector, bool on) {
  if (!projector) throw NullReferenceException();
  projector->gameObject()->SetActive(on);
}
}  // namespace

void screenResolutionManage::Awake() { publish(); }

void screenResolutionManage::Start() {
  checkNavigation();
  // Gives the preview a size that does not depend on NavigationHeigth being called. Sizes are
  // computed afresh from the canvas on each run, so a later layout replaces this one and nothing
  // adds up.
  CalculatePreview(0);
}

void screenResolutionManage::checkNavigation() { callHost("Hide Ui : ", "getNavigationBarHeight"); }

void screenResolutionManage::NavigationHeigth(std::string height) {
  logLine("call NavigationHeigth Before is :" + std::to_string(Newsize));
  Newsize = parseHostInt(height);
  logLine("call NavigationHeigth ON is :" + std::to_string(Newsize));
  CalculatePreview(Newsize);
}

void screenResolutionManage::CalculatePreview(int h) {
  try {
    if (!_ControlCanvas) throw NullReferenceException();
    const Vector2 canvas = _ControlCanvas->rectSize();
    const float W = canvas.x, H = canvas.y;
    // Multiplied in 64 bits so that a large height cannot overflow, then cut to a whole number:
    // 100 gives 36, and 10 gives 3.
    const int q = static_cast<int>((36LL * h) / 100);
    // On a 1080x2000 canvas with a bar height of 100, this is 1320 - 36 = 1284.
    const float a = H * 66 / 100 - static_cast<float>(q);
    if (!_PreviewBack) throw NullReferenceException();
    _PreviewBack->setSizeDelta({W, a});
    // 56.25 percent is the 9:16 ratio, so a height of 1284 gives a width of 722.25. The other two
    // projections keep this width and become 902.8125 and 722.25 high.
    const float d = a * 56.25f / 100;
    PreviewTexture* surface = &published<PreviewTexture>();
    rectOf(surface->PreviewProjector_720X1280).setSizeDelta({d, a});
    if (!surface->TempObject) throw NullReferenceException();
    auto* temp = dynamic_cast<RectTransform*>(&surface->TempObject->transform());
    if (!temp) throw std::runtime_error("'" + surface->TempObject->name + "' has no rect transform");
    temp->setSizeDelta({d, a});
    rectOf(surface->PreviewProjector_720X900).setSizeDelta({d, d * 125 / 100});
    rectOf(surface->PreviewProjector_720X720).setSizeDelta({d, d});
    // Halfway between the projection's edge at d / 2 and the canvas edge at W / 2: for 722.25 and
    // 1080, 361.125 + 89.4375 = 450.5625. The left side uses the same distance negated, and y and
    // z stay as they were.
    const float s = d * 0.5f + (W - d) * 0.5f * 0.5f;
    for (const auto& go : _RightSideObject) {
      if (!go) throw NullReferenceException();
      Vector3 p = go->transform().localPosition;
      go->transform().localPosition = {s, p.y, p.z};
    }
    for (const auto& go : _LeftSideObject) {
      if (!go) throw NullReferenceException();
      Vector3 p = go->transform().localPosition;
      go->transform().localPosition = {-s, p.y, p.z};
    }
  } catch (...) {
    // A failure ends the layout here instead of reaching the caller; sizes and positions set
    // before it remain.
    logLine("Calculation ex : " + currentExceptionMessage());
  }
}

// Needs PreviewTexture::Start to have run, since that creates the targets and also points the
// camera at the portrait one. Unlike CalculatePreview, it lets exceptions reach the caller.
void screenResolutionManage::setTexture() {
  if (!PreviewTexture::instance || !dontDestroyScript::instance) throw NullReferenceException();
  PreviewTexture& surface = *PreviewTexture::instance;
  // All three are hidden first, so at most one shows afterwards, whichever was visible before.
  show(surface.PreviewProjector_720X1280, false);
  show(surface.PreviewProjector_720X900, false);
  show(surface.PreviewProjector_720X720, false);
  logLine("setTexture call");
  if (!surface.MainCamera) throw NullReferenceException();
  switch (dontDestroyScript::instance->ThemeOrientation) {
    case 1:
      surface.MainCamera->targetTexture = surface._myRenderTexture_720X1280;
      show(surface.PreviewProjector_720X1280, true);
      logLine("setTexture call portrait");
      break;
    case 2:
      logLine("setTexture call Insta port");
      surface.MainCamera->targetTexture = surface._myRenderTexture_720X900;
      show(surface.PreviewProjector_720X900, true);
      break;
    case 3:
      surface.MainCamera->targetTexture = surface._myRenderTexture_720X720;
      show(surface.PreviewProjector_720X720, true);
      logLine("setTexture call Square");
      break;
    // With any other code the projections stay hidden and the camera keeps its previous target.
    default:
      break;
  }
}

void WaterMark::Awake() { publish(); }

void WaterMark::Start() {
  if (!_Random) throw NullReferenceException();
  // Without a dontDestroyScript instance the watermark is shown, so hiding it takes an explicit
  // flag.
  if (dontDestroyScript::instance && dontDestroyScript::instance->isWaterMarkRemove) {
    _Random->SetActive(false);
  } else {
    _Random->SetActive(true);
    logLine("Watermark Active ");
  }
}

}  // namespace vantrel
