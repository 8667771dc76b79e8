// A small preview scene built in code for the theme runtime tests: app state, preview controller
// with its controls, the song player, the preview seek bar and a desktop host that records the
// host calls. Shared by the animation and timing tests.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/template.h"
#include "app/desktop_host.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/content/theme_music_handle.h"
#include "module/module.h"
#include "module/preview/preview_controller.h"
#include "module/timing/slide_manager.h"
#include "module/timing/video_preview_time_manager.h"

namespace vantrel::moduletest {

// A blank 2 by 2 picture. Tests tell photos apart by name alone, so the name must be set here.
inline Ref<Sprite> photo(const std::string& name) {
  auto s = Sprite::Create(makeObject<Texture>(2, 2), Rect{0, 0, 2, 2}, {0.5f, 0.5f});
  s->name = name;
  return s;
}

/// Photos named P0, P1, ...
inline std::vector<Ref<Sprite>> photos(int n) {
  std::vector<Ref<Sprite>> out;
  for (int i = 0; i < n; ++i) out.push_back(photo("P" + std::to_string(i)));
  return out;
}

/// Name of the picture an image shows ("-" for none).
inline std::string shown(const Ref<Image>& img) { return img->sprite.get() ? img->sprite->name : "-"; }

// Creates a child object that carries a T and returns the component. The false passed to SetParent
// keeps the child's local values instead of its world placement.
template <class T>
Ref<T> uiChild(const Ref<GameObject>& parent, const std::string& name) {
  auto go = GameObject::Create(name);
  go->transform().SetParent(parent->transformRef(), false);
  return go->AddComponent<T>();
}

// Owns the player and everything the preview needs. The constructor builds the objects in the
// order they depend on each other, and the destructor clears the static state, so only one such
// scene should exist at a time.
class ModuleScene {
 public:
  explicit ModuleScene(double step = 0.1, const std::string& scene = "MainMenuScene")
      : player(std::make_unique<FixedStepClock>(step)) {
    // Static state outlives a scene, so it is cleared before anything is built as well as in the
    // destructor; a test then does not start from what an earlier one left.
    module::resetState();
    dontDestroyScript::resetStatics();
    host = DesktopHost::create();
    host->onCall([this](const std::string& m, const std::vector<JavaValue>& args) {
      std::string call = m;
      for (const auto& a : args)
        if (const bool* b = std::get_if<bool>(&a)) call += *b ? "(true)" : "(false)";
      calls.push_back(call);
    });
    setJavaBridge(host);
    player.registerScene(scene, makeObject<Template>());
    player.LoadScene(scene);
    // The one frame run during construction. The objects below are created after it, so their
    // first update comes with the test's first frame.
    player.frame();

    app = GameObject::Create("dontDestroyScript")->AddComponent<dontDestroyScript>();

    auto musicGo = GameObject::Create("ThemeMusicHandle");
    music = musicGo->AddComponent<ThemeMusicHandle>();
    music->audioSourceMp3 = musicGo->AddComponent<AudioSource>();

    auto seekGo = GameObject::Create("videoPreviewTimeManager");
    seek = seekGo->AddComponent<videoPreviewTimeManager>();
    seek->CurrentTime = uiChild<Text>(seekGo, "CurrentTime");
    seek->TotalTime = uiChild<Text>(seekGo, "TotalTime");
    seek->FillSeekBar = uiChild<Image>(seekGo, "FillSeekBar");
    // Starts empty, so a test that finds the bar at 1 knows that the run has filled it.
    seek->FillSeekBar->setFillAmount(0);

    slides = GameObject::Create("SlideManager")->AddComponent<SlideManager>();

    // Inactive until its controls are in place: its Awake hides them.
    auto previewGo = GameObject::Create("PreviewController");
    previewGo->SetActive(false);
    preview = previewGo->AddComponent<PreviewController>();
    // Goes through the addresses of the controller's fields, so each new object is stored in the
    // controller itself.
    for (auto* slot : {&preview->ReplayButton, &preview->resetSoundButton, &preview->Motionpanelonoffbtn,
                       &preview->Videodurationpanelonbtn}) {
      *slot = GameObject::Create("Control");
      (*slot)->transform().SetParent(previewGo->transformRef(), false);
    }
    preview->ReplayButton->name = "ReplayButton";
    previewGo->SetActive(true);

    GameObject::Create("ThemeRoot")->tag = "Theme";
    GameObject::Create("ParticleRoot")->tag = "Particle";
  }
  // The bridge is let go first, because the host's callback holds a pointer to this scene and
  // writes to its call list.
  ~ModuleScene() {
    setJavaBridge(nullptr);
    module::resetState();
    dontDestroyScript::resetStatics();
  }

  void frames(int n) {
    for (int i = 0; i < n; ++i) player.frame();
  }
  bool replayShown() const { return preview->ReplayButton->activeSelf(); }
  // Counts exact matches, argument text included: "themeplaypause(true)" does not count calls made
  // with false.
  int count(const std::string& call) const {
    int c = 0;
    for (const auto& x : calls) c += x == call;
    return c;
  }

  // Declared before the player, so it is built first and destroyed last and can capture messages
  // for the player's whole life.
  LogCapture log;
  Player player;
  std::shared_ptr<DesktopHost> host;
  // Host calls, oldest first. Tests clear the list after the start sequence to look at later calls
  // alone.
  std::vector<std::string> calls;
  Ref<dontDestroyScript> app;
  Ref<ThemeMusicHandle> music;
  Ref<videoPreviewTimeManager> seek;
  Ref<SlideManager> slides;
  Ref<PreviewController> preview;
};

}  // namespace vantrel::moduletest
