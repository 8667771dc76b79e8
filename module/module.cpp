/*
 * Builds the module's scenes from files embedded in the program and keeps the steps that clear
 * static state between runs. registerScenes reads each scene through loadSceneTemplate, whose
 * resolver is handed to the asset readers so that they can load the assets they name in turn; the
 * bytes come from sceneFile. A host registers the scenes before start asks the player for the
 * first one by name.
 */
#include "module/module.h"

#include <map>
#include <stdexcept>
#include <vector>

#include "engine/assets/template_reader.h"
#include "engine/audio/audio_mixer.h"
#include "engine/core/player.h"
#include "module/embedded_files.h"

namespace vantrel::module {
namespace {

// The list is a local static, created on first use, so classes in other source files can add steps
// during start-up whatever order their static initialisers run in.
std::vector<std::function<void()>>& resetSteps() {
  static std::vector<std::function<void()>> steps;
  return steps;
}

// Reads an embedded template and every asset it names (assets may name further assets).
Ref<Template> loadSceneTemplate(const std::string& file) {
  // One cache per scene file: an asset named twice in a scene is read once and shared, while the
  // two scenes do not share assets through it.
  std::map<std::string, Ref<Object>> loaded;
  std::function<Ref<Object>(const std::string&)> resolve = [&](const std::string& path) -> Ref<Object> {
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;
    // "file#part" names a part of an asset: a group of a mixer.
    if (size_t hash = path.find('#'); hash != std::string::npos) {
      Ref<Object> whole = resolve(path.substr(0, hash));
      const std::string part = path.substr(hash + 1);
      if (auto mixer = whole.as<AudioMixer>()) {
        auto groups = mixer->FindMatchingGroups(part);
        if (!groups.empty()) return loaded[path] = Ref<Object>(groups.front());
      }
      throw AssetError(path + ": '" + path.substr(0, hash) + "' has no part '" + part + "'");
    }
    bool found = false;
    std::span<const std::byte> bytes = sceneFile(path, &found);
    if (!found) throw AssetError(file + ": no asset '" + path + "' among the scene files");
    const AssetReader* reader = findAssetReader(path);
    if (!reader) throw AssetError(path + ": no reader for this kind of file");
    Ref<Object> asset = (*reader)(AssetSource{path, bytes, resolve});
    if (asset && asset->name.empty()) asset->name = path;
    loaded[path] = asset;
    return asset;
  };
  bool found = false;
  std::span<const std::byte> text = sceneFile(file, &found);
  if (!found) throw std::runtime_error("the program carries no scene file " + file);
  try {
    return readTemplateJson(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), resolve);
  } catch (const std::exception& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
}

}  // namespace

std::span<const std::byte> sceneFile(std::string_view path, bool* found) {
  // The table ends with an entry whose path is null.
  for (const EmbeddedFile* f = kSceneFiles; f->path; ++f) {
    if (path == f->path) {
      if (found) *found = true;
      return {reinterpret_cast<const std::byte*>(f->data), f->size};
    }
  }
  // The flag tells a missing file from an embedded one of zero length, since both give an empty
  // span.
  if (found) *found = false;
  return {};
}

void registerScenes(Player& player) {
  for (const char* name : {"MainMenuScene", "CardSlideScene"})
    player.registerScene(name, loadSceneTemplate(std::string(name) + ".tmpl.json"));
}

void start(Player& player) { player.LoadScene("MainMenuScene"); }

void resetState() {
  for (auto& step : resetSteps()) step();
}

// Returns true so that the call can initialise a static variable, which is how a class registers
// its step before main.
bool addResetStep(std::function<void()> step) {
  resetSteps().push_back(std::move(step));
  return true;
}

}  // namespace vantrel::module
