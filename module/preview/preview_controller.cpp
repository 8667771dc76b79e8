/*
 * Runs the preview of a theme: spawns the theme and its particles, plays and pauses them with the
 * song, and passes the user's choices to the host app. Messages and controls end in a few shared
 * paths: respawn rebuilds the instances, resume goes on or replays, and PlaySound and PausedSound
 * switch the song and the photo theme's animation. Two pieces of state steer them, the player's
 * time scale and the visibility of ReplayButton: stopped time with the button shown means the end
 * of the preview, without it a pause. Spawning needs the old instances destroyed first.
 */
#include "module/preview/preview_controller.h"

#include <ctime>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "module/content/photo_list.h"
#include "engine/ui/image.h"
#include "module/animation/video_image_loop.h"
#include "module/beatsync/particle_data.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/bridge/host_call.h"
#include "module/content/load_overlay_frame.h"
#include "module/content/theme_loader.h"
#include "module/content/theme_music_handle.h"
#include "module/module.h"
#include "module/preview/screen_resolution_manage.h"
#include "module/content/theme_parts.h"
#include "module/published.h"

namespace vantrel {

// Indexed by tm_mon, which counts from 0, so January has to stay first.
const std::array<std::string, 12> PreviewController::FullMonth = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// The strings are names of their own: renaming a C++ member does not change them, and whatever
// refers to the member by text still needs the old string.
VANTREL_REGISTER(PreviewController) {
  t.staticField("instance", &PreviewController::instance);
  t.field("ThemeLoadObj", &PreviewController::ThemeLoadObj);
  t.field("particleGameObj", &PreviewController::particleGameObj);
  t.field("Card_GetImages", &PreviewController::Card_GetImages);
  t.field("Card_splitPath", &PreviewController::Card_splitPath);
  t.field("AssetbundelDetail", &PreviewController::AssetbundelDetail);
  t.field("TempDetail", &PreviewController::TempDetail);
  t.field("_Motion", &PreviewController::_Motion);
  t.field("data", &PreviewController::data);
  t.field("tempAudiopath", &PreviewController::tempAudiopath);
  t.field("mutetoggle", &PreviewController::mutetoggle);
  t.field("ReplayButton", &PreviewController::ReplayButton);
  t.field("resetSoundButton", &PreviewController::resetSoundButton);
  t.field("Motionpanelonoffbtn", &PreviewController::Motionpanelonoffbtn);
  t.field("Videodurationpanelonbtn", &PreviewController::Videodurationpanelonbtn);
  t.field("audiomixer", &PreviewController::audiomixer);
  t.op("InitilizeMovieData", &PreviewController::InitilizeMovieData);
  t.op("PlayDownloadTheme", &PreviewController::PlayDownloadTheme);
  t.op("GetSelectedImgPath", &PreviewController::GetSelectedImgPath);
  t.op("GetnullImgPath", &PreviewController::GetnullImgPath);
  t.op("StayHere", &PreviewController::StayHere);
  t.op("ExitFromPreview", &PreviewController::ExitFromPreview);
  t.op("PlaypauseTheme", &PreviewController::PlaypauseTheme);
  t.op("replayTheme", &PreviewController::replayTheme);
  t.op("PlaySound", &PreviewController::PlaySound);
  t.op("PausedSound", &PreviewController::PausedSound);
  t.op("SlideshowEnableDisable", &PreviewController::SlideshowEnableDisable);
  t.op("OpenImageSelection", &PreviewController::OpenImageSelection);
  t.op("ArrarengePhotos", &PreviewController::ArrarengePhotos);
  t.op("OpenThemeSelector", &PreviewController::OpenThemeSelector);
  t.op("BackThemeSelector", &PreviewController::BackThemeSelector);
  t.op("OpenSoundSelection", &PreviewController::OpenSoundSelection);
  t.op("OpenTextEditor", &PreviewController::OpenTextEditor);
  t.op("CreateVideo", &PreviewController::CreateVideo);
  t.op("SaveVideo", &PreviewController::SaveVideo);
  t.op("SaveCancle", &PreviewController::SaveCancle);
  t.op("openTheme", &PreviewController::openTheme);
  t.op("MuteUnmute", &PreviewController::MuteUnmute);
  t.op("MuteUnmutetrue", &PreviewController::MuteUnmutetrue);
  t.op("MuteUnmutefalse", &PreviewController::MuteUnmutefalse);
  t.op("MotionOnOffPanelOn", &PreviewController::MotionOnOffPanelOn);
  t.op("VideoDurationPanelOn", &PreviewController::VideoDurationPanelOn);
  t.op("ParticlesPanelOn", &PreviewController::ParticlesPanelOn);
  t.op("TransitionsPanelOn", &PreviewController::TransitionsPanelOn);
  t.op("buttonEnableDisable", &PreviewController::buttonEnableDisable);
  t.op("MotionManage", &PreviewController::MotionManage);
  t.op("SlideShowDoubleTap", &PreviewController::SlideShowDoubleTap);
  t.op("BackToMainScreen", &PreviewController::BackToMainScreen);
  t.op("removeParticle", &PreviewController::removeParticle);
}

namespace {
using content::photoThemePresent;

bool slideshowPresent() { return content::slideshowTemplatePresent(); }

// Name, day and month slot texts of the photo theme; false when it has no slot at all.
bool photoThemeTexts(std::vector<std::string>& names, std::string& day, std::string& month) {
  // The instance is dereferenced without a check, so call this after photoThemePresent() has
  // returned true, as OpenTextEditor does.
  VideoImageLoop& v = *VideoImageLoop::instance;
  if (v.YourName_BDay_video.empty() && v.Date_Bday_video.empty() && v.Month_Bday_video.empty()) return false;
  names.clear();
  for (const auto& t : v.YourName_BDay_video) names.push_back(t->text);
  // With several date slots the last one's text is taken; a theme with name slots but no date slot
  // gives "0". The month below follows the same rule.
  day = v.Date_Bday_video.empty() ? "0" : v.Date_Bday_video.back()->text;
  month = v.Month_Bday_video.empty() ? "0" : v.Month_Bday_video.back()->text;
  return true;
}

}  // namespace

// Callers can use the result without a null check: a missing tag ends in an exception that names
// it.
Ref<GameObject> sceneObjectTagged(const std::string& tag) {
  Ref<GameObject> go = GameObject::FindWithTag(tag);
  if (!go) throw std::runtime_error("no scene object is tagged \"" + tag + "\"");
  return go;
}

// ---------------------------------------------------------------- creation

void PreviewController::Awake() {
  publish();
  Screen::setSleepTimeout(Screen::NeverSleep);
  Screen::setFullScreen(false);
  setActive(resetSoundButton, false);
  setActive(Motionpanelonoffbtn, false);
  setActive(Videodurationpanelonbtn, false);
  // A one-time request: the flag is cleared before the host is asked, so a later Awake does not
  // ask again unless the flag has been set anew.
  if (dontDestroyScript::instance && dontDestroyScript::instance->isGotoPlayer) {
    InitilizeMovieData();
    dontDestroyScript::instance->isGotoPlayer = false;
    callHostLoadVideo();
  }
}

void PreviewController::Start() {
  // CreateVideo and BackToMainScreen leave the time scale at 0, so a preview that begins after
  // them has to set time running again.
  Player::current().timeScale = 1;
  setActive(ReplayButton, false);
}

void PreviewController::Update() {
  if (Input::GetKeyDown(KeyCode::Escape)) BackToMainScreen();
  // Each press is passed on, also while the preview is stopped; SlideShowDoubleTap itself decides
  // whether it counts.
  if (Input::GetMouseButtonDown(0)) SlideShowDoubleTap();
}

void PreviewController::InitilizeMovieData() {
  try {
    // Cleared first, so a failure below leaves no texts of an earlier project behind.
    data = TextData{};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Day without a leading zero and month as an English name: 5 March gives "5" and "March",
    // since tm_mon is 2 and FullMonth[2] is "March".
    data.Bdate = std::to_string(local.tm_mday);
    data.Bmonth = FullMonth.at(static_cast<size_t>(local.tm_mon));
  } catch (...) {
    logLine("Initialize data Ex : " + currentExceptionMessage());
  }
}

// ---------------------------------------------------------------- spawning

bool PreviewController::replayShown() const { return ReplayButton && ReplayButton->activeSelf(); }

// Guarded as a whole, so a failure here does not keep the callers from spawning the new theme; if
// destroying the theme throws, the particles are not reached.
void PreviewController::destroyInstances() {
  guarded("Theme 3 : ", [&] {
    if (ThemeLoadObj) Destroy(ThemeLoadObj);
    if (particleGameObj) Destroy(particleGameObj);
  });
}

void PreviewController::instantiateTheme() { content::instantiateInto(ThemeLoadObj, appState().instantiateObj, "Theme"); }

void PreviewController::restartSlideshow() {
  content::restartSlideshowTiming(appState(), static_cast<int>(Card_GetImages.size()));
}

// The part of a spawn that follows the new theme instance, shared by respawn and CardSpawn. Song
// and transition objects come first; without a slideshow template it ends there, so a photo theme
// gets neither particles nor slideshow timing.
void PreviewController::respawnFromSound() {
  PlaySound();
  SlideshowEnableDisable();
  if (!slideshowPresent()) return;
  dontDestroyScript& app = appState();
  // No particle template chosen is the same as no particles: the slideshow still restarts.
  if (!app.IsParticleRemove && app.instatiateParticle) {
    content::instantiateInto(particleGameObj, app.instatiateParticle, "Particle");
    // Called after the particle object has been spawned, so that the loader finds the new one.
    published<ThemeLoader>().particleEnable();
  }
  restartSlideshow();
}

void PreviewController::respawn() {
  // Has to come before instantiateTheme: it destroys whatever ThemeLoadObj and particleGameObj
  // hold, which after the spawn would be the new theme.
  destroyInstances();
  instantiateTheme();
  respawnFromSound();
}

void PreviewController::PlayDownloadTheme() { LoadDwnlTheme(); }

// Shows a newly chosen theme. The song is stopped at the start and played again as the last step,
// once the theme is spawned, its motion and orientation are set and the host's waiting dialog is
// closed.
void PreviewController::LoadDwnlTheme() {
  dontDestroyScript::SDCardorDefalt = "1";
  published<ThemeMusicHandle>().StopSdcardMusic();
  instantiateTheme();
  setActive(ReplayButton, false);
  if (photoThemePresent()) MotionManage("0");
  published<screenResolutionManage>().setTexture();
  SlideshowEnableDisable();
  if (slideshowPresent()) {
    ThemeLoader& loader = published<ThemeLoader>();
    // Motion is switched on for the first slideshow alone; later ones keep the motion setting as
    // the user left it.
    if (loader.isFirstTranjection) {
      MotionManage("1");
      loader.isFirstTranjection = false;
    }
    // Guarded so that a failed slideshow restart still reaches the two steps below; otherwise the
    // waiting dialog would stay open and the song silent.
    guarded("script Calling ex : ", [&] { restartSlideshow(); });
  }
  appState().CloseWaitingDailog();
  PlaySound();
}

void PreviewController::GetSelectedImgPath(std::string paths) {
  // A refused list returns before anything has changed: the preview goes on and no dialog is
  // opened.
  if (refuseLongFieldList("GetSelectedImgPath", paths)) return;
  logLine("Get Selected Image path Method call :" + paths);
  Player::current().timeScale = 1;
  // The dialog opened here is closed on each way out: below for an empty list, or in
  // WaitForimageLoad after a failed or a finished load.
  appState().ShowWaitingDailog("Please wait! \n Rendering Preview");
  setActive(ReplayButton, false);
  if (paths.empty()) {
    // Nothing to load: without this the host's modal dialog would stay open for good.
    logLine("No photos in the list; closing the waiting dialog");
    appState().CloseWaitingDailog();
    return;
  }
  Card_splitPath = splitFieldList(paths);
  StartCoroutine("WaitForimageLoad", WaitForimageLoad());
}

Routine PreviewController::WaitForimageLoad() {
  co_await WaitForSeconds(0.1f);
  // The new photos replace the list only once every one of them has loaded: a selection that
  // cannot be shown in full leaves the photos of the theme shown (and of the next export) as
  // they were. They are decoded side by side and taken in order; the first that cannot be
  // loaded ends the routine.
  std::vector<Ref<Sprite>> sprites;
  // Read after the wait, so a list that arrives during it is the one loaded.
  const std::vector<std::string> paths = Card_splitPath;
  const size_t loaded = content::loadPhotoList(paths, [&sprites](Ref<Sprite> sprite) { sprites.push_back(std::move(sprite)); });
  // The count of photos loaded is also the index of the first bad one: with five paths and the
  // third unreadable, loaded is 2 and paths[2] is logged.
  if (loaded < paths.size()) {
    // No spawn follows. The host's dialog is closed so the user is not left behind a modal
    // dialog.
    logLine("Photo could not be loaded: " + paths[loaded] + "; the photos stay as they were");
    appState().CloseWaitingDailog();
    co_return;
  }
  Card_GetImages = std::move(sprites);
  logLine("Card_GetImages call");
  // What the start of the spawn throws is dropped, so that the dialog below is closed in that case
  // too.
  try {
    StartCoroutine("CardSpawn", CardSpawn());
  } catch (...) {
  }
  appState().CloseWaitingDailog();
}

// Rebuilds the preview with the new photos. It takes the same steps as respawn, with the old
// instances destroyed before the theme is spawned, and also restarts time and stops the song,
// which respawnFromSound then plays again.
Routine PreviewController::CardSpawn() {
  logLine("CardSpawn..");
  Player::current().timeScale = 1;
  published<ThemeMusicHandle>().StopSdcardMusic();
  setActive(ReplayButton, false);
  destroyInstances();
  instantiateTheme();
  logLine("Theme instatiate");
  respawnFromSound();
  // The routine's one suspension point, after all its work; without it the function would not be a
  // coroutine.
  co_await NextFrame();
}

// Starts the preview over from its end. The theme has played out, so it is spawned afresh rather
// than continued, and the host is told true, the counterpart of the false that StopCapturing sends
// when the theme ends.
void PreviewController::replayTheme() {
  Player::current().timeScale = 1;
  published<ThemeMusicHandle>().StopSdcardMusic();
  setActive(ReplayButton, false);
  callHost("E1 : ", "themeplaypause", {javaBool(true)});
  respawn();
}

// Shared by the messages that bring the user back to the preview. At the end of the preview there
// is nothing left to continue, so it replays; otherwise time, song and animation go on from where
// they stopped.
void PreviewController::resume() {
  if (replayShown()) {
    replayTheme();
    return;
  }
  Player::current().timeScale = 1;
  setActive(ReplayButton, false);
  PlaySound();
}

// The text that comes with these two messages is ignored; both mean the same here.
void PreviewController::GetnullImgPath(std::string) { resume(); }
void PreviewController::StayHere(std::string) { resume(); }

// Does not touch the time scale: a caller that comes from a stopped preview has to set it to 1
// itself, as resume does.
void PreviewController::PlaySound() {
  published<ThemeMusicHandle>().PlaySdcardMusic();
  if (photoThemePresent()) VideoImageLoop::instance->ThemeAnimPlay();
}

void PreviewController::PausedSound() {
  published<ThemeMusicHandle>().PauseSdcardMusic();
  if (photoThemePresent()) VideoImageLoop::instance->ThemeAnimPause();
}

// One control with three outcomes: running time is paused, stopped time at the end of the preview
// replays, and any other stopped time continues. The photo theme's animation is not paused
// separately here, as it is in PausedSound; the time scale of 0 holds the preview.
void PreviewController::PlaypauseTheme(std::string) {
  Player& p = Player::current();
  if (p.timeScale != 0) {
    p.timeScale = 0;
    published<ThemeMusicHandle>().PauseSdcardMusic();
  } else if (replayShown()) {
    replayTheme();
  } else {
    p.timeScale = 1;
    published<ThemeMusicHandle>().PlaySdcardMusic();
  }
}

void PreviewController::SlideshowEnableDisable() {
  logLine("SlideshowEnableDisable method call");
  // Returning here lets the spawn paths call this for a photo theme too.
  if (!slideshowPresent()) return;
  const auto transitions = content::slideshowTransitionObjects();
  showOrientation(transitions, currentOrientation,
                  [](const Ref<GameObject>& t, size_t) -> GameObject& { return need(t); });
}

// Forgets the project before handing back to the host: overlay, frame, orientation and photos are
// reset, so the next preview does not start with this one's choices. Destroying the objects is
// guarded so that a failure there still reaches the host call.
void PreviewController::ExitFromPreview(std::string) {
  dontDestroyScript& app = appState();
  app.isOverlay = false;
  app.IsFrame = false;
  app.ThemeOrientation = 1;
  TempDetail.clear();
  Card_GetImages.clear();
  logLine("Exit from preview");
  guarded("Theme 3 : ", [&] {
    if (LoadOverlayFrame::instance) {
      if (LoadOverlayFrame::instance->FrameBundleObject) Destroy(LoadOverlayFrame::instance->FrameBundleObject);
      if (LoadOverlayFrame::instance->OverlayBundleObject) Destroy(LoadOverlayFrame::instance->OverlayBundleObject);
    }
    if (ThemeLoadObj) Destroy(ThemeLoadObj);
    if (particleGameObj) {
      Destroy(particleGameObj);
      logLine("particle remove");
    }
  });
  callHost("Theme 4 EX: ", "LuanchApp");
}

// ---------------------------------------------------------------- controls and panels

void PreviewController::OpenImageSelection() {
  // This and the handlers below pause song and animation before the host opens its screen, but
  // leave the time scale alone. That is why PlaySound by itself is enough to continue in
  // BackThemeSelector.
  PausedSound();
  callHost("img = ", "SelectPhotos");
}

void PreviewController::ArrarengePhotos() {
  PausedSound();
  callHost("img = ", "ArrangePhotos");
}

void PreviewController::OpenThemeSelector() {
  PausedSound();
  callHost("E1 : ", "ChangeTheme");
}

void PreviewController::BackThemeSelector() { PlaySound(); }

void PreviewController::OpenSoundSelection() {
  PausedSound();
  callHost("E1 : ", "AddSound");
}

// Sends the texts the user can edit to the host. A photo theme's slots come first; failing that,
// the particle data's list for the current orientation. If the chosen source has no texts the host
// shows a notice instead, with "0" from the photo theme and "1" from the particle data. With
// neither source present nothing is sent.
void PreviewController::OpenTextEditor() {
  // Texts from an earlier call must not reach the editor, and "0" stands for a day or month the
  // theme has no slot for.
  data = TextData{};
  data.Bdate = "0";
  data.Bmonth = "0";
  std::string json;
  if (photoThemePresent()) {
    std::vector<std::string> names;
    std::string day, month;
    bool hasSlots = false;
    try {
      hasSlots = photoThemeTexts(names, day, month);
    } catch (...) {
      // Reading the slots failed: the editor still opens, with nothing in it.
      logLine("E1 : " + currentExceptionMessage());
      PausedSound();
      setActive(ReplayButton, false);
      callHost("E1 : ", "EditInput", {javaString(json)});
      logLine("json data :" + json);
      return;
    }
    if (hasSlots) {
      PausedSound();
      setActive(ReplayButton, false);
      guarded("E1 : ", [&] {
        data.data = names;
        data.Bdate = day;
        data.Bmonth = month;
        json = data.toJson();
      });
      callHost("E1 : ", "EditInput", {javaString(json)});
    } else {
      callHost("E1 : ", "TextEmptyDilog", {javaString("0")});
    }
  } else if (ParticleData::instance) {
    ParticleData& p = *ParticleData::instance;
    // Codes 1 to 3 name a list; themeSize stores any integer, and the others name none.
    const int code = appState().ThemeOrientation;
    // The cast is made only for codes of 1 or more, so a negative code cannot wrap to a huge
    // index. Code 2 gives slot 1; code 0 gives the list's size, which fails the range check below
    // and leads to the notice.
    const size_t slot = code >= 1 ? static_cast<size_t>(code) - 1 : p.EditableText.size();
    if (!p.EditableText.empty() && slot < p.EditableText.size() && !p.EditableText[slot]._Text.empty()) {
      PausedSound();
      setActive(ReplayButton, false);
      guarded("E1 : ", [&] {
        data.data.clear();
        for (const auto& t : p.EditableText[slot]._Text) data.data.push_back(t->text);
        json = data.toJson();
      });
      callHost("E1 : ", "EditInput", {javaString(json)});
    } else {
      callHost("E1 : ", "TextEmptyDilog", {javaString("1")});
    }
  }
  logLine("json data :" + json);
}

// Stops the preview and starts an export. Without a host app it opens the output scene itself;
// with one, the host is asked and the preview stays stopped until a message such as SaveCancle
// resumes it.
void PreviewController::CreateVideo() {
  Player::current().timeScale = 0;
  published<ThemeMusicHandle>().PauseSdcardMusic();
  if (!runningInHostApp()) {
    SceneManager::LoadScene("CardSlideScene");
    return;
  }
  callHost("Hide Ui : ", "SaveVideo");
}

// Stores the quality and starts nothing; the host call of the same name is made by CreateVideo.
void PreviewController::SaveVideo(std::string quality) { appState().qualitySelect = parseHostInt(quality); }

void PreviewController::SaveCancle(std::string text) {
  logLine(" Call SaveCancle : " + text);
  // CreateVideo set the time scale to 0, which resume undoes, or it replays if the export was
  // asked for at the end of the preview.
  resume();
}

void PreviewController::openTheme() {
  logLine("Call opentheme");
  callHost("Hide Ui : ", "themeopen");
}

void PreviewController::MuteUnmute() {
  // The host call is not guarded here: a failure ends the handler after the volume changed.
  const HostClassNames& names = hostClassNames();
  // The lookups come before any change, so if one of them throws, the image and the volume are as
  // they were.
  auto player = findJavaClass(names.playerClass);
  JavaValue activity = player->getStatic(names.activityField);
  auto bridge = findJavaClass(names.bridgeClass);
  if (!mutetoggle) throw NullReferenceException();
  Ref<Image> image = mutetoggle->gameObject()->GetComponentInChildren<Image>(true);
  // On means muted: the image is hidden, the mixer value goes to -80 and the host gets true. Off
  // reverses all three.
  if (mutetoggle->isOn()) {
    logLine("Toggle is on.");
    if (image) image->SetEnabled(false);
    if (audiomixer) audiomixer->SetFloat("test", -80);
    bridge->callStatic("MusicMute", {activity, javaBool(true)});
  } else {
    logLine("Toggle is off");
    if (image) image->SetEnabled(true);
    if (audiomixer) audiomixer->SetFloat("test", 0);
    bridge->callStatic("MusicMute", {activity, javaBool(false)});
  }
}

// This and MuteUnmutefalse set the mixer alone: the toggle and its image keep their state, and the
// host is not called.
void PreviewController::MuteUnmutetrue(std::string) {
  logLine("Toggle is on.");
  if (audiomixer) audiomixer->SetFloat("test", -80);
}

void PreviewController::MuteUnmutefalse(std::string) {
  logLine("Toggle is off");
  if (audiomixer) audiomixer->SetFloat("test", 0);
}

void PreviewController::MotionOnOffPanelOn() { callHost("Ex : ", "OpenMotion"); }
void PreviewController::VideoDurationPanelOn() { callHost("Ex : ", "OpenDuration"); }
void PreviewController::ParticlesPanelOn() { callHost("Ex : ", "OpenParticale"); }
void PreviewController::TransitionsPanelOn() { callHost("Ex : ", "OpenTransection"); }

// "1" hides the motion and duration buttons and "2" shows them; any other value is logged and
// leaves them as they are.
void PreviewController::buttonEnableDisable(std::string value) {
  logLine("buttonEnableDisable Call :" + value);
  if (value == "1") {
    logLine("buttonEnableDisable Theme");
    setActive(Motionpanelonoffbtn, false);
    setActive(Videodurationpanelonbtn, false);
  } else if (value == "2") {
    logLine("buttonEnableDisable Transaction");
    setActive(Motionpanelonoffbtn, true);
    setActive(Videodurationpanelonbtn, true);
  }
}

// Any flag but "1" switches motion off. The choice is stored in state and IsMotionOn before the
// animator is checked, so it is kept even when _Motion is unset; the exception thrown then ends in
// the log.
void PreviewController::MotionManage(std::string flag) {
  try {
    logLine(" MotionManage call " + flag);
    state = flag;
    if (flag == "1") {
      appState().IsMotionOn = true;
      if (!_Motion) throw NullReferenceException();
      // Both animator layers are switched together, here and in the other branch.
      _Motion->Play("Motion", 0);
      _Motion->Play("Motion", 1);
      logLine("Motion True");
    } else {
      appState().IsMotionOn = false;
      if (!_Motion) throw NullReferenceException();
      _Motion->Play("Off", 0);
      _Motion->Play("Off", 1);
      logLine("Motion False");
    }
  } catch (...) {
    logLine("MotionManage ex" + currentExceptionMessage());
  }
}

void PreviewController::SlideShowDoubleTap() {
  logLine("Click");
  Player& p = Player::current();
  // Taps on a stopped preview or without a running slideshow are ignored, and do not count as the
  // first half of a double tap either.
  if (p.timeScale == 0 || !slideshowPresent() || !appState().IsSlideshow) return;
  const float now = static_cast<float>(p.time());
  // A tap is the second of a pair when it comes less than interval after the last one. If interval
  // were 0.3, taps at 10.0 and 10.2 would switch motion, and a third at 10.4 would switch it back,
  // because lastClick is updated after a double tap too.
  if (now < lastClick + interval) {
    logLine(" Double Click");
    if (state == "1") {
      MotionManage("0");
      callHost("motionVisible method call ex : ", "motionVisible", {javaString("0")});
    } else {
      MotionManage("1");
      callHost("motionVisible method call ex : ", "motionVisible", {javaString("1")});
    }
  }
  lastClick = now;
}

void PreviewController::BackToMainScreen() {
  try {
    // While the dialog flag is set, Escape neither pauses again nor sends the host a second
    // request.
    if (appState().isDailogOpen) return;
    logLine("BackToMainScreen Call fullscreen false");
    PausedSound();
    // Time stays stopped while the host asks the user; StayHere sets it running again through
    // resume.
    Player::current().timeScale = 0;
    callHost("Exit ex: ", "backToMain");
  } catch (...) {
  }
}

// Removes the particles now shown. A later respawn of a slideshow brings them back unless
// IsParticleRemove is set or no particle template is chosen.
void PreviewController::removeParticle(std::string) {
  if (particleGameObj) Destroy(particleGameObj);
}

}  // namespace vantrel

namespace vantrel::module {

std::string flipMuteToggle() {
  if (!PreviewController::instance) return "toggle mute: no preview controller is running";
  Ref<Toggle> toggle = PreviewController::instance->mutetoggle;
  if (!toggle) return "toggle mute: the preview has no mute toggle";
  // The change goes through the toggle because MuteUnmute reads isOn() to pick its side; calling
  // that method alone would repeat the present state.
  toggle->SetIsOn(!toggle->isOn());
  return {};
}

}  // namespace vantrel::module
