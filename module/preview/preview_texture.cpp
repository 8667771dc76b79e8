/*
 * Builds the three render targets the preview is drawn into, shows each in its own raw image and
 * exchanges version and watermark messages with the host. Start sizes the targets from the screen,
 * binds them and leaves the camera on the portrait one; screenResolutionManage::setTexture can
 * switch it later. The watermark methods stop and restart time through the shared time scale and
 * use the published PreviewController for sound and replay. The watermark result goes into the app
 * state before CardSlideScene is loaded.
 */
#include "module/preview/preview_texture.h"

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/bridge/host_call.h"
#include "module/module.h"
#include "module/preview/preview_controller.h"
#include "module/published.h"

namespace vantrel {

VANTREL_REGISTER(PreviewTexture) {
  t.staticField("instance", &PreviewTexture::instance);
  t.field("MainCamera", &PreviewTexture::MainCamera);
  t.field("_myRenderTexture_720X1280", &PreviewTexture::_myRenderTexture_720X1280);
  t.field("_myRenderTexture_720X900", &PreviewTexture::_myRenderTexture_720X900);
  t.field("_myRenderTexture_720X720", &PreviewTexture::_myRenderTexture_720X720);
  t.field("TempObject", &PreviewTexture::TempObject);
  t.field("PreviewProjector_720X1280", &PreviewTexture::PreviewProjector_720X1280);
  t.field("PreviewProjector_720X900", &PreviewTexture::PreviewProjector_720X900);
  t.field("PreviewProjector_720X720", &PreviewTexture::PreviewProjector_720X720);
  t.field("WalterMarkObj", &PreviewTexture::WalterMarkObj);
  t.op("ModuleLoad", &PreviewTexture::ModuleLoad);
  t.op("checkAndroidVersion", &PreviewTexture::checkAndroidVersion);
  t.op("RemoveWatermark", &PreviewTexture::RemoveWatermark);
  t.op("waterMarkDialogClose", &PreviewTexture::waterMarkDialogClose);
  t.op("CheckWatermarkStatus", &PreviewTexture::CheckWatermarkStatus);
}

namespace {
PreviewController& controller() {
  return published<PreviewController>();
}

Ref<RenderTexture> target(const int size[2]) {
  // 16-bit colour with a depth buffer; the depth value 100 asks for one.
  return makeObject<RenderTexture>(size[0], size[1], 100, RenderTextureFormat::RGB565);
}
}  // namespace

// Widths from 240 to 1620 fall into five fixed sets, tested by upper limit, and the height is
// ignored: 1080 gives 1080x1920, 1080x1350 and 1080x1080. Outside that range the screen's own size
// is used, and the middle target is 1.25 times as high as wide, in whole pixels: a 200x400 screen
// gives 200x400, 200x250 and 200x200.
PreviewTargetSizes previewTargetSizes(int w, int h) {
  auto set = [](int pw, int ph, int iw, int ih, int s) { return PreviewTargetSizes{{pw, ph}, {iw, ih}, {s, s}}; };
  if (w < 240 || w > 1620) return set(w, h, w, w * 125 / 100, w);
  if (w <= 400) return set(320, 570, 320, 400, 320);
  if (w <= 600) return set(480, 854, 480, 600, 480);
  if (w <= 960) return set(720, 1280, 720, 900, 720);
  if (w <= 1260) return set(1080, 1920, 1080, 1350, 1080);
  return set(1440, 2560, 1440, 1800, 1440);
}

// screenResolutionManage::CalculatePreview looks this instance up from its own Start, so it has to
// be published by then.
void PreviewTexture::Awake() { publish(); }

void PreviewTexture::Start() {
  const PreviewTargetSizes sizes = previewTargetSizes(Screen::width(), Screen::height());
  _myRenderTexture_720X1280 = target(sizes.portrait);
  _myRenderTexture_720X900 = target(sizes.instaPortrait);
  _myRenderTexture_720X720 = target(sizes.square);
  _myRenderTexture_720X1280->name = "_myRenderTexture_720X1280";
  _myRenderTexture_720X900->name = "_myRenderTexture_720X900";
  _myRenderTexture_720X720->name = "_myRenderTexture_720X720";
  // Checked before the first assignment, so a missing reference leaves no projector bound to a new
  // target.
  if (!PreviewProjector_720X1280 || !PreviewProjector_720X900 || !PreviewProjector_720X720 || !MainCamera)
    throw NullReferenceException();
  PreviewProjector_720X1280->texture = _myRenderTexture_720X1280;
  PreviewProjector_720X900->texture = _myRenderTexture_720X900;
  PreviewProjector_720X720->texture = _myRenderTexture_720X720;
  MainCamera->targetTexture = _myRenderTexture_720X1280;
  ModuleLoad();
}

void PreviewTexture::ModuleLoad() { callHost("CheckVersion Ex : ", "CheckVersion"); }

void PreviewTexture::checkAndroidVersion(std::string version) {
  logLine("checkAndroidVersion is :" + version);
  appState().androidVertion = parseHostInt(version);
  logLine("checkAndroidVersion set in var is :" + std::to_string(appState().androidVertion));
}

void PreviewTexture::RemoveWatermark() {
  logLine("Remove Watermark call...");
  guarded("ex theme pause and sound pause : ", [&] {
    // The sound is paused first: when no controller is published, the exception comes before time
    // is stopped.
    controller().PausedSound();
    Player::current().timeScale = 0;
    logLine("theme pause and sound pause ");
  });
  logLine(" Call openRemoveWatermarkDialog");
  callHost(" RemoveWatermark Ex : ", "RemoveWatermark");
}

void PreviewTexture::waterMarkDialogClose() {
  // Time runs again before the controller is looked up, so a missing controller cannot leave the
  // scale at 0.
  Player::current().timeScale = 1;
  PreviewController& c = controller();
  if (c.ReplayButton && c.ReplayButton->activeSelf()) {
    c.replayTheme();
  } else {
    c.PlaySound();
    logLine("theme Play.. ");
  }
}

void PreviewTexture::CheckWatermarkStatus(std::string flag) {
  Player::current().timeScale = 1;
  callHost("Hide Ui : ", "hideUIWhenRecord");
  // Only the exact texts "1" and "0" change the watermark and load the scene; after any other
  // flag, time is running and the host call has been made, nothing more.
  if (flag == "1") {
    logLine(" Watermark Remove...");
    if (!WalterMarkObj) throw NullReferenceException();
    WalterMarkObj->SetActive(false);
    // Stored before the load is requested, so that code started by the next scene can read the new
    // value.
    appState().isWaterMarkRemove = true;
    SceneManager::LoadScene("CardSlideScene");
  } else if (flag == "0") {
    if (!WalterMarkObj) throw NullReferenceException();
    WalterMarkObj->SetActive(true);
    appState().isWaterMarkRemove = false;
    SceneManager::LoadScene("CardSlideScene");
  }
}

}  // namespace vantrel
