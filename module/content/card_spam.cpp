/*
 * Sets up the export scene and starts its recording. Start first composes the output from the app
 * state's orientation and quality, then destroys the preview's theme and particle objects and
 * starts LoadThemeData, which instantiates them again a frame later, restarts a slideshow if there
 * is one and starts ReplayCam. A failure in composing, in setting up the theme or in starting the
 * recorder abandons the export; slideshow and particle failures are only logged. The screen size
 * saved while composing is put back in OnDestroy.
 */
#include "module/content/card_spam.h"

#include <array>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "engine/core/template.h"
#include "module/animation/images_loop.h"
#include "module/animation/photo_slots.h"
#include "module/animation/slide_show_template.h"
#include "module/animation/slide_show_transition.h"
#include "module/beatsync/particle_data.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/content/load_overlay_frame.h"
#include "module/content/theme_parts.h"
#include "module/export/replay_cam.h"
#include "module/module.h"
#include "module/preview/preview_controller.h"
#include "module/published.h"

namespace vantrel {

namespace {
using TargetSlot = Ref<RenderTexture> CardSpam::*;
using SurfaceSlot = Ref<RawImage> CardSpam::*;

// [orientation][quality]
constexpr TargetSlot kThemeTargets[3][3] = {
    {&CardSpam::_Portrait_720, &CardSpam::_Portrait_480, &CardSpam::_Portrait_360},
    {&CardSpam::_InstaPortrait_720, &CardSpam::_InstaPortrait_480, &CardSpam::_InstaPortrait_360},
    {&CardSpam::_Square_720, &CardSpam::_Square_480, &CardSpam::_Square_360}};
// Indexed as kThemeTargets is, orientation first and then quality, so one CompositionRow selects
// matching entries in both tables.
constexpr SurfaceSlot kSurfaces[3][3] = {
    {&CardSpam::_PortraitFinalOutPut_720, &CardSpam::_PortraitFinalOutPut_480, &CardSpam::_PortraitFinalOutPut_360},
    {&CardSpam::_InstaPortraitFinalOutPut_720, &CardSpam::_InstaPortraitFinalOutPut_480,
     &CardSpam::_InstaPortraitFinalOutPut_360},
    {&CardSpam::_SquareFinalOutPut_720, &CardSpam::_SquareFinalOutPut_480, &CardSpam::_SquareFinalOutPut_360}};
constexpr SurfaceSlot kViews[3] = {&CardSpam::_Preview_PortraitFinalOutPut, &CardSpam::_Preview_InstaPortraitFinalOutPut,
                                   &CardSpam::_Preview_SquareFinalOutPut};
// The stretch targets, roots and canvases depend on quality alone, in the order 720, 480, 360 that
// qualityIndex returns.
constexpr TargetSlot kStretch[3] = {&CardSpam::_Strechar_720, &CardSpam::_Strechar_480, &CardSpam::_Strechar_360};
constexpr Ref<GameObject> CardSpam::*kRoots[3] = {&CardSpam::_720, &CardSpam::_480, &CardSpam::_360};
constexpr Ref<Canvas> CardSpam::*kCanvases[3] = {&CardSpam::_720C, &CardSpam::_480C, &CardSpam::_360C};

// Gives -1 for an unlisted quality, so the result must be checked before it indexes a table.
int qualityIndex(int quality) { return quality == 720 ? 0 : quality == 480 ? 1 : quality == 360 ? 2 : -1; }

// For steps that can't go on without the preview's photos and object slots. Start calls
// lastPreviewController directly instead, because having nothing to destroy is no failure there.
PreviewController& lastController() {
  PreviewController* pc = lastPreviewController();
  if (!pc) throw NullReferenceException("no preview controller holds the photos");
  return *pc;
}
}  // namespace

bool compositionRow(int code, int quality, CompositionRow* row) {
  // Rows are orientations and columns qualities; the width is the quality itself. Code 2 at
  // quality 480 gives 480 by 600 with quality index 1 and orientation index 1. Portrait at 480
  // would be 853.3 high at 16:9, and the table has the even number 854.
  static constexpr int kHeights[3][3] = {{1280, 854, 640}, {900, 600, 450}, {720, 480, 360}};
  const int q = qualityIndex(quality);
  if (code < 1 || code > 3 || q < 0) return false;
  if (row) *row = {quality, kHeights[code - 1][q], q, code - 1};
  return true;
}

VANTREL_REGISTER(CardSpam) {
  t.staticField("instance", &CardSpam::instance);
  t.field("_Motion", &CardSpam::_Motion);
  t.field("_InstaPortrait_720", &CardSpam::_InstaPortrait_720);
  t.field("_InstaPortrait_480", &CardSpam::_InstaPortrait_480);
  t.field("_InstaPortrait_360", &CardSpam::_InstaPortrait_360);
  t.field("_Portrait_720", &CardSpam::_Portrait_720);
  t.field("_Portrait_480", &CardSpam::_Portrait_480);
  t.field("_Portrait_360", &CardSpam::_Portrait_360);
  t.field("_Square_720", &CardSpam::_Square_720);
  t.field("_Square_480", &CardSpam::_Square_480);
  t.field("_Square_360", &CardSpam::_Square_360);
  t.field("_Strechar_720", &CardSpam::_Strechar_720);
  t.field("_Strechar_480", &CardSpam::_Strechar_480);
  t.field("_Strechar_360", &CardSpam::_Strechar_360);
  t.field("MainCam", &CardSpam::MainCam);
  t.field("_FinalOutPutCamera", &CardSpam::_FinalOutPutCamera);
  t.field("_720", &CardSpam::_720);
  t.field("_480", &CardSpam::_480);
  t.field("_360", &CardSpam::_360);
  t.field("_PortraitFinalOutPut_720", &CardSpam::_PortraitFinalOutPut_720);
  t.field("_PortraitFinalOutPut_480", &CardSpam::_PortraitFinalOutPut_480);
  t.field("_PortraitFinalOutPut_360", &CardSpam::_PortraitFinalOutPut_360);
  t.field("_InstaPortraitFinalOutPut_720", &CardSpam::_InstaPortraitFinalOutPut_720);
  t.field("_InstaPortraitFinalOutPut_480", &CardSpam::_InstaPortraitFinalOutPut_480);
  t.field("_InstaPortraitFinalOutPut_360", &CardSpam::_InstaPortraitFinalOutPut_360);
  t.field("_SquareFinalOutPut_720", &CardSpam::_SquareFinalOutPut_720);
  t.field("_SquareFinalOutPut_480", &CardSpam::_SquareFinalOutPut_480);
  t.field("_SquareFinalOutPut_360", &CardSpam::_SquareFinalOutPut_360);
  t.field("_Preview_PortraitFinalOutPut", &CardSpam::_Preview_PortraitFinalOutPut);
  t.field("_Preview_InstaPortraitFinalOutPut", &CardSpam::_Preview_InstaPortraitFinalOutPut);
  t.field("_Preview_SquareFinalOutPut", &CardSpam::_Preview_SquareFinalOutPut);
  t.field("_720C", &CardSpam::_720C);
  t.field("_480C", &CardSpam::_480C);
  t.field("_360C", &CardSpam::_360C);
  t.field("PreviewCanvas", &CardSpam::PreviewCanvas);
  t.op("SlideshowActive", &CardSpam::SlideshowActive);
  t.op("LoadThemeData", &CardSpam::LoadThemeData);
}

void CardSpam::Awake() {
  publish();
  const int q = qualityIndex(appState().qualitySelect);
  // A quality outside the table leaves the camera with the target the scene gave it.
  if (q >= 0) live(_FinalOutPutCamera, "_FinalOutPutCamera").targetTexture = this->*kStretch[q];
}

// Looks up the same table entry that compose gives to MainCam, so particle cameras draw into the
// texture the theme is drawn into. Unlike compose, it returns an empty reference when there is no
// app state, rather than throwing.
Ref<RenderTexture> CardSpam::themeCameraTarget() const {
  CompositionRow row;
  if (!dontDestroyScript::instance ||
      !compositionRow(dontDestroyScript::instance->ThemeOrientation, dontDestroyScript::instance->qualitySelect, &row))
    return {};
  return this->*kThemeTargets[row.orientation][row.quality];
}

void CardSpam::compose() {
  const dontDestroyScript& app = appState();
  Vector2 sizes[3];
  // All three canvases are read, though only one size is used, and this happens before the screen,
  // cameras or active objects change. A failure here therefore leaves the scene as it was.
  for (int i = 0; i < 3; ++i) sizes[i] = live(this->*kCanvases[i], "quality canvas").rectSize();
  CompositionRow row;
  // An unknown combination is not an error: Start carries on and records with the scene's own
  // settings. The saved screen size stays zero, so OnDestroy has nothing to restore.
  if (!compositionRow(app.ThemeOrientation, app.qualitySelect, &row)) {
    logLine("Output composition: no layout for orientation " + std::to_string(app.ThemeOrientation) +
            " at quality " + std::to_string(app.qualitySelect) + "; the scene's settings stay");
    return;
  }
  const Vector2 screen = sizes[row.quality];
  // Must be read before SetResolution, which replaces these values; OnDestroy needs the old ones.
  screenWidthBefore_ = Screen::width();
  screenHeightBefore_ = Screen::height();
  fullScreenBefore_ = Screen::fullScreen();
  // The screen takes the size of the chosen quality's canvas, with fractions cut off, so 1279.6
  // becomes 1279. The recorder's size comes from the table row instead, and the two need not be
  // equal.
  Screen::SetResolution(static_cast<int>(std::trunc(screen.x)), static_cast<int>(std::trunc(screen.y)), true);
  ReplayCam& recorder = live(ReplayCam::instance, "ReplayCam");
  recorder.videoWidth = row.width;
  recorder.videoHeight = row.height;
  const Ref<RenderTexture> target = this->*kThemeTargets[row.orientation][row.quality];
  live(MainCam, "MainCam").targetTexture = target;
  for (int q = 0; q < 3; ++q) live(this->*kRoots[q], "quality root").SetActive(q == row.quality);
  // Only the surfaces of the chosen quality are switched; those of the other qualities keep their
  // own active flags.
  for (int o = 0; o < 3; ++o) setActiveOf(this->*kSurfaces[o][row.quality], o == row.orientation, "output surface");
  setActiveOf(_Preview_PortraitFinalOutPut, row.orientation == 0, "_Preview_PortraitFinalOutPut");
  // The on-screen view shows the very texture MainCam draws into, so the user sees the theme as it
  // is being rendered.
  live(this->*kViews[row.orientation], "on-screen view").texture = target;
  for (int o = 0; o < 3; ++o) setActiveOf(this->*kViews[o], o == row.orientation, "on-screen view");
}

// Composing must succeed before anything else happens: if it throws, the export is abandoned with
// the reason, the preview's objects are left alone and LoadThemeData never starts.
void CardSpam::Start() {
  try {
    compose();
    Screen::setSleepTimeout(Screen::NeverSleep);
    // Clears any pause or other time scale left from before, which would otherwise carry into the
    // recording.
    Time::setTimeScale(1);
  } catch (...) {
    ReplayCam::abandonExport("the output scene cannot be composed: " + currentExceptionMessage());
    return;
  }
  // Removes the preview's instances ahead of LoadThemeData, whose wait for the next frame
  // separates this destruction from the new instantiation. The guard lets the export continue if
  // the removal fails.
  guarded("Destroy theme Ex", [] {
    if (PreviewController* pc = lastPreviewController()) {
      if (pc->ThemeLoadObj) Destroy(pc->ThemeLoadObj);
      if (pc->particleGameObj) Destroy(pc->particleGameObj);
    }
  });
  StartCoroutine("LoadThemeData", LoadThemeData());
}

// The preview that follows is laid out for the screen the preview had, not for the video's size
// (its render targets are chosen by the screen's width: a 360 export would leave it at 320).
void CardSpam::OnDestroy() {
  // Both sizes are still zero when compose ended before saving them, and then the resolution is
  // left alone.
  if (screenWidthBefore_ > 0 && screenHeightBefore_ > 0)
    Screen::SetResolution(screenWidthBefore_, screenHeightBefore_, fullScreenBefore_);
}

void CardSpam::SlideshowActive() {
  if (!SlideShowTemplate::instance) return;
  SlideShowTemplate& s = *SlideShowTemplate::instance;
  // The order must follow the orientation codes: portrait is 1, insta portrait 2 and square 3.
  const std::array<Ref<GameObject>, 3> groups = {s.Portrait_Transaction, s.InstaPortrait_Transaction,
                                                 s.Square_Transaction};
  showOrientation(groups, currentOrientation,
                  [](const Ref<GameObject>& g, size_t) -> GameObject& { return live(g, "transition group"); });
}

// Replays motion, particles and slideshow from the start for the recording. LoadThemeData calls it
// under a guard, so an exception skips the remaining steps here but the recording still starts.
void CardSpam::restartSlideshow() {
  dontDestroyScript& app = appState();
  if (app.IsMotionOn) {
    Animator& motion = live(_Motion, "_Motion");
    motion.Play("Motion", 0);
    motion.Play("Motion", 1);
  }
  PreviewController& pc = lastController();
  // No particle template chosen is the same as no particles: the slideshow still restarts.
  if (!app.IsParticleRemove && app.instatiateParticle) {
    content::instantiateInto(pc.particleGameObj, app.instatiateParticle, "Particle");
    if (pc.particleGameObj && ParticleData::instance) {
      // The roots come from the published ParticleData, while the cameras below come from the
      // component on the newly made particle object.
      ParticleData& data = *ParticleData::instance;
      const std::array<Ref<GameObject>, 3> roots = {data._720X1280, data._720X900, data._720X720};
      showOrientation(roots, [&] { return app.ThemeOrientation; },
                      [](const Ref<GameObject>& root, size_t) -> GameObject& { return live(root, "particle root"); });
      // Has its own guard so that a missing particle camera costs only the particles' output and
      // not the slideshow restart below.
      guarded("particle Camera Add Ex :", [&] {
        Ref<ParticleData> own = pc.particleGameObj->GetComponent<ParticleData>();
        const ParticleData& record = live(own, "ParticleData");
        const Ref<RenderTexture> target = themeCameraTarget();
        for (const auto& cam : record._Cameras) live(cam, "particle camera").targetTexture = target;
      });
    }
  }
  app.IsSlideshow = true;
  // The durations and the image count are stored before the two restart calls, so that both start
  // with this run's values. With 8 photos in Card_GetImages, TotalNoOfImage is 8.
  live(SlideShowTransition::instance, "SlideShowTransition").TotalDuration = app.SlideshowVideoLength;
  live(ImagesLoop::instance, "ImagesLoop").TotalNoOfImage = static_cast<int>(pc.Card_GetImages.size());
  SlideShowTransition::instance->Duration = app.Duration;
  guarded("Slideshow Particle ex :", [] {
    live(SlideShowTransition::instance, "SlideShowTransition").RestartAnimation();
    live(ImagesLoop::instance, "ImagesLoop").RestartSlideshow();
  });
}

// Runs in three stages: instantiate the theme with its frame and overlay, restart the slideshow,
// start the recording. The first and last are required and end the routine on failure; the middle
// one is optional.
Routine CardSpam::LoadThemeData() {
  co_await NextFrame();
  // Doubles as the failure flag: it stays empty while all goes well, and each check after a try
  // block tests it.
  std::string failure;
  try {
    dontDestroyScript& app = appState();
    if (!app.instantiateObj) throw std::runtime_error("no theme template is loaded");
    PreviewController& pc = lastController();
    content::instantiateInto(pc.ThemeLoadObj, app.instantiateObj, "Theme");
    SlideshowActive();
    // May be null without harm when neither a frame nor an overlay is chosen; the checks below
    // reject it only when one is needed.
    LoadOverlayFrame* frames = LoadOverlayFrame::instance.get();
    if (app.IsFrame) {
      if (!frames || !frames->FrameBundle) throw std::runtime_error("a frame is chosen but its template is not loaded");
      content::instantiateInto(frames->FrameBundleObject, frames->FrameBundle, "Frame");
    }
    if (app.isOverlay) {
      if (!frames || !frames->OverlayBundle)
        throw std::runtime_error("an overlay is chosen but its template is not loaded");
      content::instantiateInto(frames->OverlayBundleObject, frames->OverlayBundle, "Overlay");
    }
  } catch (...) {
    failure = "the theme cannot be set up for recording: " + currentExceptionMessage();
  }
  if (!failure.empty()) {
    ReplayCam::abandonExport(failure);
    co_return;
  }
  if (content::slideshowTemplatePresent()) guarded("Template load Ex : ", [&] { restartSlideshow(); });
  try {
    live(ReplayCam::instance, "ReplayCam").StartRecording();
  } catch (...) {
    failure = "the recording cannot start: " + currentExceptionMessage();
  }
  if (!failure.empty()) {
    ReplayCam::abandonExport(failure);
    co_return;
  }
  // Set only after StartRecording has returned, so an abandoned export never raises this flag.
  appState().startProgress = true;
}

}  // namespace vantrel
