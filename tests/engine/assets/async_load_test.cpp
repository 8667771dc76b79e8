// Asynchronous package and template loads as routines use them, on the package packed from
// tests/data/tiny-theme at build time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/assets/asset_package.h"
#include "engine/assets/texture.h"
#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "engine/core/template.h"
#include "package_fixtures.h"

namespace vantrel::test {

/// Loads a template the way a theme loader does, recording each step.
class PackageLoaderProbe : public RoutineBehaviour {
  VANTREL_OBJECT(PackageLoaderProbe, RoutineBehaviour)
 public:
  // A load that works leaves three entries: "started", "package", "template". A missing package
  // leaves four: "started", "no package", the "cannot start" message and "no template". The tests
  // wait for these counts, so an extra entry here would change when they stop.
  std::vector<std::string> steps;
  Ref<Template> loaded;
  int framesWaited = 0;

  Routine Load(std::string path, std::string name) {
    auto request = AssetPackage::LoadFromFileAsync(path);
    // A fast worker may be done already; what matters is that the routine waits a frame for it.
    steps.push_back("started");
    co_await WaitUntilDone(request);
    Ref<AssetPackage> package = request->package();
    steps.push_back(package.get() ? "package" : "no package");
    co_await NextFrame();
    // Declared outside the try block because C++ does not allow co_await in a catch handler: the
    // handler just records the message, and the routine waits after it. An empty pointer then
    // means that the load could not be started.
    std::shared_ptr<AssetRequest> load;
    try {
      // With no package this call throws a NullReferenceException, which ends up in the steps
      // instead of ending the routine.
      load = package->LoadAssetAsync(name, Template::staticType());
    } catch (const std::exception& e) {
      steps.push_back(std::string("cannot start: ") + e.what());
    }
    if (load) co_await WaitUntilDone(load);
    else co_await NextFrame();
    // The template is taken before the package is unloaded, and this reference holds on to it
    // afterwards. An asset of another type gives a null reference here.
    if (load) loaded = load->asset().as<Template>();
    if (package.get()) package->Unload(false);
    steps.push_back(loaded.get() ? "template" : "no template");
  }
};

VANTREL_REGISTER(PackageLoaderProbe) {}

namespace {

// Frames until the probe's routine has finished; the worker needs real time, so frames wait a
// little. Bounded so that a hang fails the test instead of the run.
void runUntil(Player& player, const std::function<bool()>& done) {
  // At most 2000 frames, each followed by a pause of 1 ms. Running out of them is not reported
  // here, so callers have to check the result themselves.
  for (int i = 0; i < 2000 && !done(); ++i) {
    player.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(AsyncLoads, PackageAndTemplateArePolledAcrossFramesAndOutliveTheUnload) {
  Player player;
  auto go = GameObject::Create("ThemeLoader");
  auto probe = go->AddComponent<PackageLoaderProbe>();
  probe->StartCoroutine("Load", probe->Load(tinyThemePackage(), "Tiny"));
  int frames = 0;
  runUntil(player, [&] {
    ++frames;
    // A failed load also gets to three entries, the third being its "cannot start" message, so the
    // comparison below then shows the reason.
    return probe->steps.size() == 3;
  });
  ASSERT_EQ(probe->steps, (std::vector<std::string>{"started", "package", "template"}));
  EXPECT_GE(frames, 3) << "each wait takes at least a frame";
  ASSERT_TRUE(probe->loaded.get());

  auto theme = Instantiate(probe->loaded);
  EXPECT_EQ(theme->name, "Tiny");
  EXPECT_EQ(theme->tag, "Theme");
  auto camera = theme->transform().Find("PreviewCamera");
  ASSERT_TRUE(camera.get());
  EXPECT_EQ(camera->gameObject()->layer, 5);
  // Checked first because at() throws for a missing key, which would end the test with less to go
  // on.
  ASSERT_EQ(probe->loaded->assets.count("fx/preview.rt.json"), 1u);
  auto rt = probe->loaded->assets.at("fx/preview.rt.json").as<RenderTexture>();
  ASSERT_TRUE(rt.get()) << "the template keeps its assets after the package is closed";
  EXPECT_EQ(rt->width, 720);
}

TEST(AsyncLoads, FailuresGiveNullResultsAndTheErrorsTheLoaderSequenceExpects) {
  Player player;
  LogCapture log;
  // The exception comes from the call itself, before there is a request to wait for, so a routine
  // has to be ready for it at that point.
  EXPECT_THROW(AssetPackage::LoadFromFileAsync(""), std::invalid_argument) << "starting can fail";

  // A request that no load was started for does not count as done. Taking its package is an error
  // by the caller and throws, whereas a load that failed gives a null package.
  AssetPackageRequest running;
  EXPECT_THROW(running.package(), std::logic_error) << "taking before the load is done fails";

  auto go = GameObject::Create("ThemeLoader");
  auto probe = go->AddComponent<PackageLoaderProbe>();
  const std::string missing = std::string(VANTREL_BINARY_DIR) + "/no-such-package.pkg";
  probe->StartCoroutine("Load", probe->Load(missing, "Tiny"));
  runUntil(player, [&] { return probe->steps.size() == 4; });
  ASSERT_EQ(probe->steps.size(), 4u);
  EXPECT_EQ(probe->steps[1], "no package");
  // The text is taken from a fresh exception, so the test does not depend on its wording.
  EXPECT_EQ(probe->steps[2], "cannot start: " + std::string(NullReferenceException().what()))
      << "a template load from no package throws";
  EXPECT_TRUE(log.contains("AssetPackage: cannot load \"" + missing + "\": cannot open"));
}

TEST(AsyncLoads, TemplateRequestsGiveATemplateOnlyWhenTheAssetIsOne) {
  Player player;
  LogCapture log;
  std::string error;
  auto package = AssetPackage::LoadFromFile(tinyThemePackage(), &error);
  ASSERT_TRUE(package.get()) << error;
  EXPECT_EQ(package->templateNames(), (std::vector<std::string>{"Second", "Tiny"}));

  // The same file is asked for with and without a type: as a Template it gives null, without a
  // type it gives the render texture. The three requests run side by side, and their results are
  // checked when all are done.
  auto asTemplate = package->LoadAssetAsync("fx/preview.rt.json", Template::staticType());
  auto anyType = package->LoadAssetAsync("fx/preview.rt.json");
  auto unknown = package->LoadAssetAsync("NoSuchTheme", Template::staticType());
  runUntil(player, [&] { return asTemplate->isDone() && anyType->isDone() && unknown->isDone(); });
  EXPECT_FALSE(asTemplate->asset().get());
  EXPECT_TRUE(anyType->asset().as<RenderTexture>().get());
  EXPECT_FALSE(anyType->asset().as<Template>().get());
  EXPECT_FALSE(unknown->asset().get());
  EXPECT_NE(unknown->error().find("no template or file named \"NoSuchTheme\""), std::string::npos) << unknown->error();
  EXPECT_TRUE(log.contains("AssetPackage: cannot load \"NoSuchTheme\""));

  // One asset is asked for by template name and the other by file path. Both are taken while the
  // package is open, and Unload(false) must leave them usable.
  auto t = package->LoadAsset("Tiny").as<Template>();
  auto material = package->LoadAsset("fx/glow.mat.json");
  package->Unload(false);
  EXPECT_TRUE(package->unloaded());
  EXPECT_THROW(package->LoadAssetAsync("Tiny"), std::logic_error) << "a closed package loads nothing";
  EXPECT_TRUE(t.get() && material.get()) << "what was taken stays";
  EXPECT_NO_THROW(Instantiate(t));
}

TEST(AsyncLoads, UnloadingWithLoadedObjectsDestroysThem) {
  Player player;
  auto package = AssetPackage::LoadFromFile(tinyThemePackage());
  ASSERT_TRUE(package.get());
  // The reference is still held while the package is unloaded. It turns false after the next
  // frame, so holding a reference does not keep an object from being destroyed with Unload(true).
  Ref<Object> sprite = package->LoadAsset("img/dot.sprite.json");
  ASSERT_TRUE(sprite);
  package->Unload(true);
  player.frame();
  EXPECT_FALSE(sprite) << "destroyed along with the package";
}

}  // namespace
}  // namespace vantrel::test
