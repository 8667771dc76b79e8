// The test themes under tests/data, read from their files as a package would hand them over, and
// run to their ends in the preview.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/assets/template_reader.h"
#include "module/animation/images_loop.h"
#include "module/animation/slide_show_transition.h"
#include "module/animation/test_scene.h"
#include "module/animation/video_image_loop.h"

namespace vantrel::moduletest {
namespace {

using Strings = std::vector<std::string>;

// Reads `file` of the theme source `dir` with every asset it names.
Ref<Template> themeFromFiles(const std::string& dir, const std::string& file) {
  const std::filesystem::path root = std::filesystem::path(VANTREL_TEST_DATA) / dir;
  // Opened in binary mode so that the readers get the bytes unchanged. A missing file throws at
  // once instead of passing on empty content.
  auto bytesOf = [&](const std::string& path) {
    std::ifstream in(root / path, std::ios::binary);
    if (!in) throw AssetError(path + ": no such file in " + dir);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  // Assets by path, so one that is named several times is read once and shared as the same object.
  std::map<std::string, Ref<Object>> loaded;
  // A std::function rather than a plain lambda, because it hands itself to the readers for the
  // assets they name in turn. It refers to locals of this function and must not be used after the
  // return.
  std::function<Ref<Object>(const std::string&)> resolve = [&](const std::string& path) -> Ref<Object> {
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;
    // The span given to the reader only borrows these bytes, so they must stay alive until the
    // reader returns.
    const std::string bytes = bytesOf(path);
    const AssetReader* reader = findAssetReader(path);
    if (!reader) throw AssetError(path + ": no reader");
    Ref<Object> asset = (*reader)(AssetSource{
        path, std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()), resolve});
    loaded[path] = asset;
    return asset;
  };
  return readTemplateJson(bytesOf(file), resolve);
}

TEST(ThemeFiles, PhotoThemeWithSevenPhotosRunsToItsEnd) {
  ModuleScene scene;
  scene.preview->Card_GetImages = photos(7);
  scene.preview->data.setData({"Ann", "Bo"});
  scene.app->instantiateObj = themeFromFiles("photo-theme", "PhotoTheme.tmpl.json");
  scene.preview->replayTheme();
  // Drops the calls made while starting, so that the list checked below holds only what the run
  // and its end sent.
  scene.calls.clear();
  // The limit of 200 frames, 20 s at 0.1 s each, keeps a theme that never ends from hanging the
  // test.
  for (int i = 0; i < 200 && Time::timeScale() != 0; ++i) scene.frames(1);
  EXPECT_EQ(dontDestroyScript::totalThemeTime, 8);
  EXPECT_TRUE(scene.log.has("Final time = 00:08"));
  Strings slots;
  for (const auto& s : VideoImageLoop::instance->VideoImg) slots.push_back(shown(s));
  // Seven photos go round three slots: slot 0 shows P0, P3, P6, slot 1 shows P1, P4 and slot 2
  // shows P2, P5. The last of each remains.
  EXPECT_EQ(slots, (Strings{"P6", "P4", "P5"}));
  EXPECT_EQ(VideoImageLoop::instance->YourName_BDay_video[1]->text, "Bo");
  EXPECT_EQ(scene.calls, Strings{"themeplaypause(false)"});
  EXPECT_TRUE(scene.replayShown());
  EXPECT_EQ(scene.seek->FillSeekBar->fillAmount(), 1);
}

TEST(ThemeFiles, SlideshowThemeRunsToItsEnd) {
  ModuleScene scene(0.25);
  scene.preview->Card_GetImages = photos(4);
  scene.app->Duration = 1.5f;
  scene.app->IsParticleRemove = true;
  scene.app->instantiateObj = themeFromFiles("slideshow-theme", "SlideshowTheme.tmpl.json");
  scene.preview->replayTheme();
  int frames = 0;
  for (; frames < 200 && Time::timeScale() != 0; ++frames) scene.frames(1);
  // Four photos of 1.5 s make the 6 s, which are 24 frames; the end comes in the 25th.
  EXPECT_EQ(frames, 25) << "6 s of countdown in frames of 0.25 s, ending in the frame after";
  EXPECT_TRUE(scene.replayShown());
  Strings groups;
  for (const auto& g : SlideShowTransition::instance->ImageList) groups.push_back(shown(g.ImageList[0]));
  // The fourth photo goes into slide 0 after the repeat and replaces P0, while slides 1 and 2 keep
  // theirs.
  EXPECT_EQ(groups, (Strings{"P3", "P1", "P2"}));
}

}  // namespace
}  // namespace vantrel::moduletest
