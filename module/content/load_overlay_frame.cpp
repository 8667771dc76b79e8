/*
 * Puts an overlay or a frame from an asset package over the preview and records the choice in the
 * app state. A host message stores its field list and starts a coroutine, which sets the chosen
 * flag, loads the template and hands it to a finishing step shared by both kinds. That step swaps
 * the instance in the scene and keeps the template in its slot. The flags isOverlay and IsFrame
 * are therefore true from the start of a load, before a template exists, and the failure and
 * teardown paths take them back. OverlayData and FrameData then pick the variant for the
 * orientation when an instance starts.
 */
#include "module/content/load_overlay_frame.h"

#include <stdexcept>

#include "engine/core/log.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/bridge/host_call.h"
#include "module/content/package_load.h"
#include "module/module.h"
#include "module/preview/preview_controller.h"

namespace vantrel {

VANTREL_REGISTER(LoadOverlayFrame) {
  t.staticField("instance", &LoadOverlayFrame::instance);
  t.field("OverlayDetail", &LoadOverlayFrame::OverlayDetail);
  t.field("FrameDetail", &LoadOverlayFrame::FrameDetail);
  t.field("OverlayBundleObject", &LoadOverlayFrame::OverlayBundleObject);
  t.field("FrameBundleObject", &LoadOverlayFrame::FrameBundleObject);
  t.op("OpenOverlay", &LoadOverlayFrame::OpenOverlay);
  t.op("OpenFrame", &LoadOverlayFrame::OpenFrame);
  t.op("LoadOverlay", &LoadOverlayFrame::LoadOverlay);
  t.op("destroyOverlay", &LoadOverlayFrame::destroyOverlay);
  t.op("LoadFrame", &LoadOverlayFrame::LoadFrame);
  t.op("destroyFrame", &LoadOverlayFrame::destroyFrame);
}

VANTREL_REGISTER(OverlayData) {
  t.staticField("instance", &OverlayData::instance);
  t.field("OverlayObject", &OverlayData::OverlayObject);
}

VANTREL_REGISTER(FrameData) {
  t.staticField("instance", &FrameData::instance);
  t.field("FrameObject", &FrameData::FrameObject);
}

namespace {
/// The two fields of an overlay or frame field list.
void needTwoFields(const std::vector<std::string>& fields, const char* what) {
  // Extra fields pass: three fields are accepted and the third is ignored, while one field throws
  // before a coroutine is started.
  if (fields.size() < 2)
    throw std::out_of_range(std::string("the ") + what + " field list has " + std::to_string(fields.size()) +
                            " fields; two are needed");
}

/// One finishing step for both kinds: replaces the instance under `tag` with one of the loaded
/// template. When no instance could be made (no package, no such template), the choice is
/// dropped (`chosen` cleared): the preview then shows none, and the output scene does not try to
/// make one it cannot. The failure still ends the routine.
void finishOverlayOrFrame(PackageLoad& load, Ref<GameObject>& instanceSlot, Ref<Template>& templateSlot,
                          const char* tag, bool dontDestroyScript::*chosen, const char* what) {
  // Separates the two kinds of failure. Until Instantiate has returned there is nothing to show
  // and the choice is dropped; a later failure, such as a missing tagged parent, leaves the choice
  // standing because an instance exists.
  bool made = false;
  try {
    if (instanceSlot) Destroy(instanceSlot);
    // When this throws, the slot keeps its earlier template; a null result overwrites it.
    templateSlot = load.takeTemplate();
    instanceSlot = Instantiate(templateSlot, Vector3{}, Quaternion::identity());
    made = true;
    instanceSlot->transform().SetParent(sceneObjectTagged(tag)->transformRef(), false);
    // Comes after Instantiate, so the package is closed only once the instance has been made from
    // its template.
    load.unloadPackage();
    load.release();
  } catch (...) {
    // The app state may already be gone here, so it is tested before its flag is written through
    // the member pointer.
    if (dontDestroyScript::instance && !made) {
      dontDestroyScript::instance.get()->*chosen = false;
      logLine(std::string("The ") + what + " \"" + load.templateName + "\" could not be loaded from \"" +
              load.packagePath + "\"; no " + what + " is chosen");
    }
    throw;
  }
}

/// Hides every variant, then shows the one of the current orientation.
void showOrientationVariant(const std::vector<Ref<GameObject>>& variants) {
  // A failure inside ends in a log line with this prefix, so a template with a missing variant
  // does not throw out of Start.
  guarded("Overlay Object ex : ", [&] {
    // Without the app state there is no orientation: every variant stays hidden.
    const auto code = [] { return dontDestroyScript::instance ? dontDestroyScript::instance->ThemeOrientation : 0; };
    // Code 2 shows variants[1]. A code without an element, such as 4 with three variants, leaves
    // them all hidden, and the check below turns that into a logged error.
    showOrientation(variants, code, [](const Ref<GameObject>& v, size_t) -> GameObject& {
      if (!v) throw NullReferenceException("a variant object is missing");
      return *v;
    });
    if (dontDestroyScript::instance && !orientationVariant(variants, code()))
      throw std::out_of_range("no variant for orientation " + std::to_string(code()));
  });
}

}  // namespace

void LoadOverlayFrame::Awake() { publish(); }

void LoadOverlayFrame::OnDestroy() {
  if (!dontDestroyScript::instance) return;
  dontDestroyScript& app = *dontDestroyScript::instance;
  // The flag is set when a load begins and the slot filled when it ends, so a set flag with an
  // empty slot marks a load that never delivered. If an earlier load had filled the slot, the
  // choice stays.
  if (app.isOverlay && !OverlayBundle) {
    app.isOverlay = false;
    logLine("The overlay load was dropped with its scene; no overlay is chosen");
  }
  if (app.IsFrame && !FrameBundle) {
    app.IsFrame = false;
    logLine("The frame load was dropped with its scene; no frame is chosen");
  }
}

void LoadOverlayFrame::OpenOverlay() { callHost("OpenOverlay E1 : ", "OpenOverlay"); }
void LoadOverlayFrame::OpenFrame() { callHost("OpenFrame E1 : ", "OpenFrame"); }

void LoadOverlayFrame::LoadOverlay(std::string fields) {
  if (!fields.empty()) OverlayDetail = splitFieldList(fields);
  needTwoFields(OverlayDetail, "overlay");
  // Field 0 is the template name and field 1 the package path.
  StartCoroutine("LoadOveralyData", LoadOveralyData(OverlayDetail[0], OverlayDetail[1]));
}

void LoadOverlayFrame::LoadFrame(std::string fields) {
  if (!fields.empty()) FrameDetail = splitFieldList(fields);
  needTwoFields(FrameDetail, "frame");
  StartCoroutine("LoadFrameData", LoadFrameData(FrameDetail[0], FrameDetail[1]));
}

// Both strings are taken by value, so the coroutine owns them and a later message that replaces
// OverlayDetail does not change a load already running.
Routine LoadOverlayFrame::LoadOveralyData(std::string templateName, std::string packagePath) {
  appState().isOverlay = true;
  co_await loadTemplateFromPackage(std::move(templateName), std::move(packagePath), [this](PackageLoad& load) {
    finishOverlayOrFrame(load, OverlayBundleObject, OverlayBundle, "Overlay", &dontDestroyScript::isOverlay,
                         "overlay");
  });
}

Routine LoadOverlayFrame::LoadFrameData(std::string templateName, std::string packagePath) {
  appState().IsFrame = true;
  co_await loadTemplateFromPackage(std::move(templateName), std::move(packagePath), [this](PackageLoad& load) {
    finishOverlayOrFrame(load, FrameBundleObject, FrameBundle, "Frame", &dontDestroyScript::IsFrame, "frame");
  });
}

// Only the instance goes; the template stays in OverlayBundle, and the cleared flag is what says
// that no overlay is chosen.
void LoadOverlayFrame::destroyOverlay(std::string) {
  if (OverlayBundleObject) Destroy(OverlayBundleObject);
  appState().isOverlay = false;
}

void LoadOverlayFrame::destroyFrame(std::string) {
  if (FrameBundleObject) Destroy(FrameBundleObject);
  appState().IsFrame = false;
}

void OverlayData::Awake() { publish(); }
// The orientation is read once, here. A later change of ThemeOrientation does not reach this
// instance through this code.
void OverlayData::Start() { showOrientationVariant(OverlayObject); }

void FrameData::Awake() { publish(); }
void FrameData::Start() { showOrientationVariant(FrameObject); }

}  // namespace vantrel
