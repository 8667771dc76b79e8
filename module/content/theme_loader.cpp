/*
 * Carries out the host's requests to change the theme, its particles, the orientation and the
 * photos. A theme message opens the waiting dialog, hides the projections, starts a particle load
 * if one is named, and starts the theme load; both loads run as coroutines through
 * loadTemplateFromPackage. Their templates go into the app state, from which later respawns are
 * made, and their instances into the PreviewController. The theme field list there is shared:
 * field 0 is the template, 1 its package, 2 the song, 3 and 4 the particle template and package.
 * Theme failures lead to one helper that closes the dialog.
 */
#include "module/content/theme_loader.h"

#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/template.h"
#include "module/beatsync/particle_data.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/bridge/host_call.h"
#include "module/content/package_load.h"
#include "module/content/photo_list.h"
#include "module/content/theme_music_handle.h"
#include "module/module.h"
#include "module/preview/preview_controller.h"
#include "module/preview/preview_texture.h"
#include "module/preview/screen_resolution_manage.h"
#include "module/published.h"

namespace vantrel {

VANTREL_REGISTER(ThemeLoader) {
  t.staticField("instance", &ThemeLoader::instance);
  t.field("isFirstTranjection", &ThemeLoader::isFirstTranjection);
  t.op("DownloadAssetBundle", &ThemeLoader::DownloadAssetBundle);
  t.op("themeSize", &ThemeLoader::themeSize);
  t.op("ChangeImages", &ThemeLoader::ChangeImages);
  t.op("changeParticle", &ThemeLoader::changeParticle);
  t.op("removeParticle", &ThemeLoader::removeParticle);
  t.op("particleEnable", &ThemeLoader::particleEnable);
}

namespace {
PreviewTexture& surface() {
  return published<PreviewTexture>("no preview surface");
}

// A missing projection throws, which in DownloadAssetBundle ends the request before a load is
// started.
void hide(const Ref<RawImage>& image, const char* name) {
  if (!image) throw NullReferenceException(std::string("the preview surface has no ") + name);
  Ref<GameObject> go = image->gameObject();
  if (!go) throw NullReferenceException(std::string(name) + " is not in the scene");
  go->SetActive(false);
}

/// After a theme load that will not spawn: the theme that stays is shown again (the load hid the
/// projections and only a spawn shows them), and the host's modal dialog is closed, so the user
/// is not left behind it (nothing when it is already closed).
void closeDialogAfterFailedLoad(const std::string& why) {
  // Without a theme instance, as before the first theme, there is nothing to bring back. The call
  // is guarded so that its failure cannot keep the dialog open.
  if (PreviewController::instance && PreviewController::instance->ThemeLoadObj && screenResolutionManage::instance)
    guarded("Theme load failed; the theme shown cannot be shown again: ",
            [] { screenResolutionManage::instance->setTexture(); });
  dontDestroyScript* state = dontDestroyScript::instance.get();
  if (!dontDestroyScript::instance || !state->isDailogOpen) return;
  logLine("Theme load failed (" + why + "); closing the waiting dialog");
  state->CloseWaitingDailog();
}

}  // namespace

void ThemeLoader::Start() { publish(); }

void ThemeLoader::OnDestroy() {
  // A count above zero means a load coroutine was stopped before its last line. Without such a
  // load, an open dialog belongs to something else and is left alone.
  if (themeLoadsRunning_ == 0 || !dontDestroyScript::instance || !dontDestroyScript::instance->isDailogOpen) return;
  logLine("Theme load dropped with its scene; closing the waiting dialog");
  dontDestroyScript::instance->CloseWaitingDailog();
}

// ---------------------------------------------------------------- theme

void ThemeLoader::DownloadAssetBundle(std::string fields) {
  // Tested first, so a refused message opens no dialog and leaves the stored fields as they were.
  if (refuseLongFieldList("DownloadAssetBundle", fields)) return;
  Player::current().timeScale = 1;
  appState().ShowWaitingDailog("Please Wait! \n Theme Loading");
  // A failure here is dropped without a log line, and the theme load goes on.
  try {
    preview().InitilizeMovieData();
  } catch (...) {
  }
  // Guarded apart from the main step, so that a failure to drop the old overlay and frame choices
  // does not stop the theme load.
  guarded("ZOD destroy bundle  ex : ", [&] {
    appState().isOverlay = false;
    appState().IsFrame = false;
  });
  // The first failure in this block skips the rest, including the start of LoadBundle. No
  // finishing step will then close the dialog, so the result is checked at the end.
  const bool ok = guarded("DownloadAssetBundle call Ex : ", [&] {
    PreviewController& pc = preview();
    appState().IsMotionOn = false;
    setActive(pc.ReplayButton, false, "ReplayButton");
    PreviewTexture& s = surface();
    hide(s.PreviewProjector_720X720, "PreviewProjector_720X720");
    hide(s.PreviewProjector_720X1280, "PreviewProjector_720X1280");
    hide(s.PreviewProjector_720X900, "PreviewProjector_720X900");
    // An empty message loads the theme of the previous list again.
    if (!fields.empty()) pc.AssetbundelDetail = splitFieldList(fields);
    const std::vector<std::string>& f = pc.AssetbundelDetail;
    if (f.size() < 4)
      throw std::out_of_range("the theme field list has " + std::to_string(f.size()) +
                              " fields; at least four are needed");
    // Four fields are enough only when the last is empty: a list ending in a particle name without
    // its package is refused, which also makes the read of f[4] below valid.
    if (!f[3].empty() && f.size() < 5)
      throw std::out_of_range("the theme field list names a particle template but has no particle package field");
    // The two fields are joined with the separator so that changeParticle can split them as it
    // does a host message.
    if (!f[3].empty() && !f[4].empty()) changeParticle(f[3] + "?" + f[4]);
    StartCoroutine("LoadBundle", LoadBundle(f[0], f[1]));
  });
  if (!ok) closeDialogAfterFailedLoad("the theme field list could not be used");
}

Routine ThemeLoader::LoadBundle(std::string templateName, std::string packagePath) {
  // Counted down only when the load comes to its end; a load stopped with its scene stays
  // counted for OnDestroy.
  ++themeLoadsRunning_;
  co_await loadTemplateFromPackage(
      std::move(templateName), std::move(packagePath),
      [](PackageLoad& load) {
        // A package that could not be read, or that holds no such template, changes nothing: the
        // theme shown stays, and so does its template for later respawns and the export.
        Ref<Template> loaded;
        // The template is tested in a guard of its own before anything is destroyed. A failure up
        // to here leaves the current theme and its stored template untouched.
        const bool usable = guarded("load Ex", [&] {
          loaded = load.takeTemplate();
          if (!loaded)
            throw NullReferenceException("no scene template \"" + load.templateName + "\" could be loaded from \"" +
                                         load.packagePath + "\"");
        });
        if (!usable) {
          // Closed directly, because unloadPackage throws when there is no package, and that is
          // one of the cases arriving here.
          if (load.package.get()) load.package->Unload(false);
          load.release();
          closeDialogAfterFailedLoad("the theme could not be loaded; the theme shown stays");
          return;
        }
        // From here on the old theme is given up, so a failure can no longer fall back on it and
        // only cleans up and closes the dialog.
        const bool ok = guarded("load Ex", [&] {
          PreviewController& pc = preview();
          if (pc.ThemeLoadObj) Destroy(pc.ThemeLoadObj);
          // The app state holds the template that the respawn after a song change instantiates
          // again.
          appState().instantiateObj = loaded;
          pc.PlayDownloadTheme();
          load.unloadPackage();
          // An empty song field leaves the current song and the path for ResetSound unchanged. A
          // list shorter than three fields makes at() throw into the guard.
          const std::string& song = pc.AssetbundelDetail.at(2);
          if (!song.empty()) {
            appState().audioPath = song;
            pc.tempAudiopath = song;
            published<ThemeMusicHandle>("no music player").LoadMusic();
          }
          appState().CloseWaitingDailog();
        });
        if (!ok) {
          load.release();
          closeDialogAfterFailedLoad("the theme could not be shown");
        }
      },
      [] { closeDialogAfterFailedLoad("the theme package could not be opened"); });
  // Also reached after a failed load, since the finishing step catches its failures in guards.
  // With two loads running the count is 2, and it returns to 0 only when both have ended.
  --themeLoadsRunning_;
}

// ---------------------------------------------------------------- particles

void ThemeLoader::changeParticle(std::string fields) {
  // The old particles go at once, before the new field list is checked, so a bad list leaves none
  // on show.
  removeParticle({});
  PreviewController& pc = preview();
  if (!fields.empty()) pc.TempDetail = splitFieldList(fields);
  if (pc.TempDetail.size() < 2)
    throw std::out_of_range("the particle field list has " + std::to_string(pc.TempDetail.size()) +
                            " fields; two are needed");
  if (pc.AssetbundelDetail.size() < 4)
    throw std::out_of_range("no theme field list to take the particle fields (it has " +
                            std::to_string(pc.AssetbundelDetail.size()) + " fields)");
  // A theme field list of four fields (no particle) gets its fifth field here, so a theme that
  // came without particles can be given some.
  if (pc.AssetbundelDetail.size() < 5) pc.AssetbundelDetail.resize(5);
  // Writing into the theme's own list means that an empty theme message later reloads these
  // particles too.
  pc.AssetbundelDetail[3] = pc.TempDetail[0];
  pc.AssetbundelDetail[4] = pc.TempDetail[1];
  appState().IsParticleRemove = true;
  StartCoroutine("LoadParticle", LoadParticle(pc.AssetbundelDetail[3], pc.AssetbundelDetail[4]));
}

Routine ThemeLoader::LoadParticle(std::string templateName, std::string packagePath) {
  // Cleared when the load begins, so that a removeParticle arriving during the load can set it
  // again and be noticed by the finishing step.
  appState().IsParticleRemove = false;
  co_await loadTemplateFromPackage(std::move(templateName), std::move(packagePath), [this](PackageLoad& load) {
    const bool ok = guarded("load Ex", [&] {
      PreviewController& pc = preview();
      if (pc.particleGameObj) Destroy(pc.particleGameObj);
      appState().instatiateParticle = load.takeTemplate();
      // Particles removed while loading get no instance, but their template is still stored. The
      // respawn tests the same flag before using it.
      if (!pc.TempDetail.empty() && !appState().IsParticleRemove) {
        pc.particleGameObj = Instantiate(appState().instatiateParticle, Vector3{}, Quaternion::identity());
        pc.particleGameObj->transform().SetParent(sceneObjectTagged("Particle")->transformRef(), false);
        // Needs particleGameObj to be set, since it returns at once without one.
        particleEnable();
      }
      load.unloadPackage();
    });
    // The failure may have come before or after the package was closed; only the request is let go
    // here.
    if (!ok) load.release();
  });
}

// The template stays in the app state; the flag alone keeps a respawn from bringing the particles
// back.
void ThemeLoader::removeParticle(std::string) {
  appState().IsParticleRemove = true;
  PreviewController& pc = preview();
  if (pc.particleGameObj) Destroy(pc.particleGameObj);
}

void ThemeLoader::particleEnable() {
  PreviewController& pc = preview();
  if (!pc.particleGameObj) return;
  // In the order of the orientation codes 1, 2 and 3, the same order as both root arrays below.
  static constexpr const char* kRootNames[3] = {"_720X1280", "_720X900", "_720X720"};
  const auto root = [](const Ref<GameObject>& r, size_t i) -> GameObject& {
    if (!r) throw NullReferenceException(std::string(kRootNames[i]) + " is not set");
    return *r;
  };
  // Hiding fails out of this call; showing fails into its log line.
  if (ParticleData::instance) {
    ParticleData& particles = *ParticleData::instance;
    // Code 0 matches no root, so this call only hides all three.
    showOrientation(std::array{particles._720X1280, particles._720X900, particles._720X720}, [] { return 0; }, root);
  }
  try {
    ParticleData& particles = published<ParticleData>("no ParticleData is published");
    const int code = appState().ThemeOrientation;
    const std::array roots = {particles._720X1280, particles._720X900, particles._720X720};
    // Code 2 picks index 1, _720X900. For a code outside 1 to 3 there is no variant, and every
    // root stays hidden.
    if (const Ref<GameObject>* shown = orientationVariant(roots, code)) root(*shown, static_cast<size_t>(code - 1)).SetActive(true);
    if (!guarded("particle Camera Add Ex :", [&] {
          // Cameras are taken from the object in the preview itself, not from the published
          // ParticleData used for the roots above.
          Ref<ParticleData> record = pc.particleGameObj->GetComponent<ParticleData>();
          if (!record) throw NullReferenceException("the particle object carries no ParticleData");
          PreviewTexture& s = surface();
          Ref<RenderTexture> target = code == 1   ? s._myRenderTexture_720X1280
                                      : code == 2 ? s._myRenderTexture_720X900
                                      : code == 3 ? s._myRenderTexture_720X720
                                                  : Ref<RenderTexture>();
          // Leaves only the guarded step, and the cameras keep the targets they had.
          if (code < 1 || code > 3) return;
          for (const Ref<Camera>& camera : record->_Cameras) {
            if (!camera) throw NullReferenceException("a particle camera is missing");
            camera->targetTexture = target;
          }
        }))
      return;
  } catch (...) {
    logLine("Call particleEnable ex: " + currentExceptionMessage());
  }
}

// ---------------------------------------------------------------- orientation and photos

void ThemeLoader::themeSize(std::string code) {
  const int value = parseHostInt(code);
  // Codes 1, 2 and 3 stand for 720X1280, 720X900 and 720X720, as particleEnable reads them. The
  // new value is stored before the projections are hidden, so it holds even if one of them is
  // missing.
  appState().ThemeOrientation = value;
  PreviewTexture& s = surface();
  hide(s.PreviewProjector_720X1280, "PreviewProjector_720X1280");
  hide(s.PreviewProjector_720X900, "PreviewProjector_720X900");
  hide(s.PreviewProjector_720X720, "PreviewProjector_720X720");
  isFirstTranjection = true;
}

void ThemeLoader::ChangeImages(std::string paths) {
  if (refuseLongFieldList("ChangeImages", paths)) return;
  Player::current().timeScale = 1;
  PreviewController& pc = preview();
  // An empty message loads the previous paths again.
  if (!paths.empty()) pc.Card_splitPath = splitFieldList(paths);
  StartCoroutine("LoadImages", LoadImages());
}

Routine ThemeLoader::LoadImages() {
  // The paths of this request: a later ChangeImages does not change what this load reads.
  const std::vector<std::string> paths = preview().Card_splitPath;
  // The old photos go before the first wait, so the list is empty until this load or another one
  // in flight publishes its own.
  preview().Card_GetImages.clear();
  co_await NextFrame();
  // Built apart and then published, so two loads in flight never mix their photos: each one
  // replaces the list, the later one last.
  std::vector<Ref<Sprite>> sprites;
  // The result is also the index of the failed photo. With five paths and the third unreadable it
  // is 2: paths[2] is logged and the two sprites before it are published.
  const size_t loaded = content::loadPhotoList(paths, [&](Ref<Sprite> sprite) { sprites.push_back(std::move(sprite)); });
  if (loaded < paths.size())
    logLine("Photo could not be loaded: \"" + paths[loaded] + "\"; the photo list ends before it");
  preview().Card_GetImages = std::move(sprites);
}

}  // namespace vantrel
