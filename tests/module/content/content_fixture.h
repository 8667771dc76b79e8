// The preview scene's content objects built in code, a desktop host that records the host calls,
// and the small packages, photos and songs the content tests load.
#pragma once

#include <turbojpeg.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/package_fixtures.h"
#include "engine/audio/audio_fixtures.h"
#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/core/player.h"
#include "app/desktop_host.h"
#include "engine/scene2d/camera.h"
#include "engine/ui/raw_image.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/content/get_text_data.h"
#include "module/content/load_overlay_frame.h"
#include "module/content/sound_return.h"
#include "module/content/theme_loader.h"
#include "module/content/theme_music_handle.h"
#include "module/module.h"
#include "module/preview/preview_controller.h"
#include "module/preview/preview_texture.h"
#include "module/preview/screen_resolution_manage.h"

namespace vantrel::test {

namespace fs = std::filesystem;

/// A scratch directory for the files one test writes.
inline const fs::path& scratch() {
  static audio::fixtures::ScratchDir dir("vantrel_content");
  return dir.path();
}

inline std::string writeBytes(const std::string& name, const std::vector<std::byte>& bytes) {
  fs::path p = scratch() / name;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

/// A package file holding `templates` (name -> template JSON), each under its own name.
inline std::string writePackage(const std::string& file, const std::vector<std::pair<std::string, std::string>>& templates) {
  Json manifest = {{"format", 1}, {"templates", Json::object()}};
  Entries entries;
  for (const auto& [name, body] : templates) {
    manifest["templates"][name] = name + ".tmpl.json";
    entries.push_back({name + ".tmpl.json", body});
  }
  entries.insert(entries.begin(), {"manifest.json", manifest.dump()});
  return writeBytes(file, zipBytes(entries));
}

/// A theme template: one root named `name`.
inline std::string themeTemplate(const std::string& name) {
  return R"({"roots": [{"name": ")" + name + R"("}]})";
}

/// A particle template: a ParticleData with three orientation roots, one camera, and two
/// editable texts for portrait.
inline std::string particleTemplate(const std::string& name) {
  return R"({"roots": [{"name": ")" + name + R"(", "components": [{"type": "ParticleData", "fields": {
      "_720X1280": {"ref": "p"}, "_720X900": {"ref": "i"}, "_720X720": {"ref": "s"},
      "_Cameras": [{"ref": "cam"}],
      "EditableText": [{"_Text": [{"ref": "t0"}, {"ref": "t1"}]}, {"_Text": []}, {"_Text": []}]}}],
    "children": [
      {"name": "Portrait", "id": "p"}, {"name": "InstaPortrait", "id": "i"}, {"name": "Square", "id": "s"},
      {"name": "Cam", "components": [{"type": "Camera", "id": "cam"}]},
      {"name": "T0", "components": [{"type": "Text", "id": "t0", "fields": {"text": "first"}}]},
      {"name": "T1", "components": [{"type": "Text", "id": "t1", "fields": {"text": "second"}}]}]}]})";
}

/// An overlay (component "OverlayData", list "OverlayObject") or frame ("FrameData",
/// "FrameObject") template with three orientation variants.
inline std::string variantTemplate(const std::string& name, const std::string& component, const std::string& list) {
  return R"({"roots": [{"name": ")" + name + R"(", "components": [{"type": ")" + component + R"(", "fields": {
      ")" + list + R"(": [{"ref": "v1"}, {"ref": "v2"}, {"ref": "v3"}]}}],
    "children": [{"name": "V1", "id": "v1"}, {"name": "V2", "id": "v2"}, {"name": "V3", "id": "v3"}]}]})";
}

/// A JPEG of these w x h pixels (in TurboJPEG's `format`), written as `name`.
inline std::string writeJpegPixels(const std::string& name, const std::vector<unsigned char>& pixels, int w, int h,
                                   int format, int subsampling, int quality) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, pixels.data(), w, 0, h, format, &out, &size, subsampling, quality, 0);
  std::vector<std::byte> bytes(reinterpret_cast<std::byte*>(out), reinterpret_cast<std::byte*>(out) + size);
  tjFree(out);
  tjDestroy(tj);
  return writeBytes(name, bytes);
}

/// A w x h JPEG photo.
inline std::string writeJpeg(const std::string& name, int w, int h) {
  return writeJpegPixels(name, std::vector<unsigned char>(static_cast<size_t>(w) * h * 4, 200), w, h, TJPF_RGBA,
                         TJSAMP_420, 90);
}

/// `s` quoted for the shell.
inline std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

/// A short WAV song.
inline std::string writeSong(const std::string& name, double seconds = 10.0) {
  audio::fixtures::SoundFixture s;
  s.seconds = seconds;
  fs::path p = scratch() / name;
  fs::create_directories(p.parent_path());
  audio::fixtures::writeFixture(p, s);
  return p.string();
}

/// One recorded host call: the method and its text or boolean arguments as text.
struct HostCall {
  std::string method;
  std::vector<std::string> args;
};

/// The content objects of the preview scene, as the scene carries them.
class ContentScene {
 public:
  ContentScene() {
    module::resetState();
    host = DesktopHost::create();
    host->onCall([this](const std::string& method, const std::vector<JavaValue>& args) {
      HostCall c{method, {}};
      for (const auto& a : args) {
        if (auto s = std::get_if<std::string>(&a)) c.args.push_back(*s);
        else if (auto b = std::get_if<bool>(&a)) c.args.push_back(*b ? "true" : "false");
      }
      calls.push_back(std::move(c));
    });
    setJavaBridge(host);

    app = GameObject::Create("dontDestroyScript")->AddComponent<dontDestroyScript>();

    for (auto [slot, tag] : {std::pair{&themeRoot, "Theme"}, {&particleRoot, "Particle"}, {&overlayRoot, "Overlay"},
                             {&frameRoot, "Frame"}}) {
      *slot = GameObject::Create(std::string(tag) + "Root");
      (*slot)->tag = tag;
    }

    // The preview surface with its camera and three projectors.
    auto surfaceObj = GameObject::Create("PreviewTexture");
    surfaceObj->SetActive(false);
    surface = surfaceObj->AddComponent<PreviewTexture>();
    surface->MainCamera = GameObject::Create("MainCamera")->AddComponent<Camera>();
    surface->PreviewProjector_720X1280 = GameObject::Create("Projector1280")->AddComponent<RawImage>();
    surface->PreviewProjector_720X900 = GameObject::Create("Projector900")->AddComponent<RawImage>();
    surface->PreviewProjector_720X720 = GameObject::Create("Projector720")->AddComponent<RawImage>();
    surfaceObj->SetActive(true);
    GameObject::Create("screenResolutionManage")->AddComponent<screenResolutionManage>();

    auto musicObj = GameObject::Create("ThemeMusicHandle");
    musicObj->SetActive(false);
    music = musicObj->AddComponent<ThemeMusicHandle>();
    music->audioSourceMp3 = musicObj->AddComponent<AudioSource>();
    music->audioSourceMp3->playOnAwake = false;
    musicObj->SetActive(true);

    auto pcObj = GameObject::Create("PreviewController");
    pcObj->SetActive(false);
    pc = pcObj->AddComponent<PreviewController>();
    replayButton = GameObject::Create("ReplayButton");
    resetSoundButton = GameObject::Create("ResetSoundButton");
    pc->ReplayButton = replayButton;
    pc->resetSoundButton = resetSoundButton;
    pcObj->SetActive(true);

    loader = GameObject::Create("ThemeLoader")->AddComponent<ThemeLoader>();
    overlays = GameObject::Create("LoadOverlayFrame")->AddComponent<LoadOverlayFrame>();
    sound = GameObject::Create("SoundReturn")->AddComponent<SoundReturn>();
    texts = GameObject::Create("getTextData")->AddComponent<getTextData>();

    player.frame();  // Start of everything
    calls.clear();
  }

  ~ContentScene() {
    setJavaBridge(nullptr);
    module::resetState();
  }

  /// Delivers one host message and runs the frame it arrives in.
  void send(const std::string& object, const std::string& op, const std::string& arg = {}) {
    player.SendMessage(object, op, arg);
    player.frame();
  }

  /// Runs frames until `done` holds (the package and audio workers need real time); false when
  /// it never does.
  bool runUntil(const std::function<bool()>& done, int maxFrames = 3000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      player.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  /// Runs frames until no package, template or song load of the content components is running.
  void settle(int frames = 60) {
    for (int i = 0; i < frames; ++i) {
      player.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  /// Names of the live children of a tagged root.
  static std::vector<std::string> childNames(const Ref<GameObject>& root) {
    std::vector<std::string> out;
    for (const auto& c : root->children())
      if (c && !c->isDestroyed()) out.push_back(c->name);
    return out;
  }

  int count(const std::string& method) const {
    int n = 0;
    for (const auto& c : calls) n += c.method == method;
    return n;
  }

  LogCapture log;
  Player player;
  std::shared_ptr<DesktopHost> host;
  std::vector<HostCall> calls;
  Ref<dontDestroyScript> app;
  Ref<PreviewTexture> surface;
  Ref<ThemeMusicHandle> music;
  Ref<PreviewController> pc;
  Ref<ThemeLoader> loader;
  Ref<LoadOverlayFrame> overlays;
  Ref<SoundReturn> sound;
  Ref<getTextData> texts;
  Ref<GameObject> themeRoot, particleRoot, overlayRoot, frameRoot, replayButton, resetSoundButton;
};

}  // namespace vantrel::test
