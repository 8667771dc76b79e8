// Packages: templates from files with internal and asset references, validation messages, and
// archives that must be refused.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/assets/asset_package.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "engine/core/template.h"
#include "package_fixtures.h"

namespace vantrel::test {

/// A component with every kind of reference a template file can hold.
class PackHolder : public RoutineBehaviour {
  VANTREL_OBJECT(PackHolder, RoutineBehaviour)
 public:
  int count = 0;
  std::vector<std::string> texts;
  Ref<GameObject> target;
  Ref<PackHolder> peer;
  Ref<Sprite> sprite;
  Ref<Material> material;
  Ref<Template> prefab;
};

// The strings are the keys a template uses under "fields". A key that is not registered here is an
// error, as the "cuont" case below shows, so a new member needs a line here before a template can
// set it.
VANTREL_REGISTER(PackHolder) {
  t.field("count", &PackHolder::count);
  t.field("texts", &PackHolder::texts);
  t.field("target", &PackHolder::target);
  t.field("peer", &PackHolder::peer);
  t.field("sprite", &PackHolder::sprite);
  t.field("material", &PackHolder::material);
  t.field("prefab", &PackHolder::prefab);
}

namespace {

// Despite the name, the checks below expect this image to be 4 x 4 pixels. Sprite rectangles and
// pixel counts in this file depend on that size.
std::string png2x2() {
  // Built once from a real encoder so the bytes are a valid image.
  static const std::string png = [] {
    // Runs on the first call alone; later calls copy the stored string and do not read the file
    // again.
    std::vector<std::byte> b = fileBytes(std::string(VANTREL_TEST_DATA) + "/tiny-theme/img/dot.png");
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  }();
  return png;
}

// A and B point at each other, so A's references name ids that appear only later in the file and
// cannot be resolved while A is being read. B's peer names the object "a" rather than the
// component "holderA", which covers finding a component through its object. Both use the same
// sprite path, to show that it is shared.
const char* kPairTemplate = R"({"roots": [{
  "name": "Root", "id": "root", "tag": "Theme", "transform": {"localPosition": [1, 2, 3]},
  "children": [
    {"name": "A", "id": "a", "components": [{"type": "PackHolder", "id": "holderA", "fields": {
      "count": 3, "target": {"ref": "b"}, "peer": {"ref": "holderB"},
      "sprite": {"asset": "img/dot.sprite.json"}, "material": {"asset": "fx/glow.mat.json"}}}]},
    {"name": "B", "id": "b", "active": false, "layer": 5, "components": [{"type": "PackHolder", "id": "holderB", "fields": {
      "target": {"ref": "root"}, "peer": {"ref": "a"}, "sprite": {"asset": "img/dot.sprite.json"}}}]}
  ]}]})";

// The valid package that other tests start from. Order and count matter: the corrupt data test
// takes the template by index 1, and the entry limit test expects exactly five entries.
Entries pairEntries() {
  return {{"manifest.json", kManifestOne},
          {"t.tmpl.json", kPairTemplate},
          {"img/dot.png", png2x2()},
          {"img/dot.sprite.json", R"({"texture": "img/dot.png", "pivot": [0, 1]})"},
          {"fx/glow.mat.json", R"({"shader": "UI/Glow", "colors": {"_Color": "#FF8000"}, "textures": {"_MainTex": "img/dot.png"}})"}};
}

// Zips the entries and loads them in one step. A refused archive gives an empty Ref, with the
// reason in error when the caller passes one; problems inside a template appear later, as an
// AssetError from LoadAsset.
Ref<AssetPackage> load(const Entries& entries, std::string* error = nullptr, const PackageLimits& limits = {}) {
  auto bytes = zipBytes(entries);
  return AssetPackage::LoadFromMemory(bytes, error, limits);
}

TEST(Packages, TemplateRoundTripKeepsInternalReferencesAndSharesAssets) {
  Player player;
  auto package = load(pairEntries());
  ASSERT_TRUE(package.get());
  EXPECT_EQ(package->templateNames(), std::vector<std::string>{"T"});
  Ref<Template> t = package->LoadAsset("T", &Template::staticType()).as<Template>();
  ASSERT_TRUE(t.get());
  // The name comes from the file t.tmpl.json without its extensions, not from the manifest key
  // "T".
  EXPECT_EQ(t->name, "t");
  // The sprite and the material. The sprite is named twice but counted once, and the texture,
  // reached only through those two, is not counted.
  EXPECT_EQ(t->assets.size(), 2u);
  package->Unload(false);

  // Both instances are made after the package is unloaded with false, so the template and its
  // assets must stay usable without it.
  auto one = Instantiate(t);
  auto two = Instantiate(t);
  auto a1 = one->transform().Find("A")->GetComponent<PackHolder>();
  auto b1 = one->transform().Find("B")->GetComponent<PackHolder>();
  auto a2 = two->transform().Find("A")->GetComponent<PackHolder>();
  ASSERT_TRUE(a1.get() && b1.get() && a2.get());
  EXPECT_EQ(one->tag, "Theme");
  EXPECT_NEAR(one->transform().localPosition.z, 3, 1e-6);
  EXPECT_EQ(a1->count, 3);
  EXPECT_EQ(a1->target, b1->gameObject());
  // Resolved through the component id "holderB", while the target above is resolved through the
  // object id "b".
  EXPECT_EQ(a1->peer, b1);
  EXPECT_EQ(b1->target, one);
  EXPECT_EQ(b1->peer, a1) << "an object reference where a component is wanted finds the component";
  EXPECT_FALSE(a2->peer == a1->peer) << "each instance refers into itself";
  EXPECT_FALSE(b1->gameObject()->activeSelf());
  EXPECT_EQ(b1->gameObject()->layer, 5);

  ASSERT_TRUE(a1->sprite.get() && a1->material.get());
  EXPECT_EQ(a1->sprite, b1->sprite) << "one asset per path, shared";
  EXPECT_EQ(a1->sprite, a2->sprite);
  EXPECT_EQ(a1->sprite->texture, a1->material->GetTexture("_MainTex")) << "the texture is loaded once";
  EXPECT_EQ(a1->sprite->texture->width, 4);
  // The sprite file gives no rect, so the sprite covers the whole texture.
  EXPECT_EQ(a1->sprite->rect, (Rect{0, 0, 4, 4}));
  EXPECT_EQ(a1->sprite->pivot.y, 1);
  // The middle pair of "#FF8000" is hex 80, which is 128 of 255, or about 0.502.
  EXPECT_NEAR(a1->material->color().g, 128 / 255.0f, 1e-3);
  EXPECT_EQ(a1->material->shader, "UI/Glow");
}

TEST(Packages, EachAssetFileFormIsRead) {
  std::vector<std::byte> ttf = fileBytes(std::string(VANTREL_FONT_DIR) + "/DejaVuSans.ttf");
  Entries e = pairEntries();
  // Fonts are binary, so the string is built from pointer and length; a zero byte would otherwise
  // end it early.
  e.push_back({"fonts/a.ttf", std::string(reinterpret_cast<const char*>(ttf.data()), ttf.size())});
  e.push_back({"fx/rt.rt.json", R"({"width": 720, "height": 900, "depth": 0, "format": "RGB565"})"});
  auto package = load(e);
  ASSERT_TRUE(package.get());
  // Loaded by path, since the manifest lists only the template. The same holds for the render
  // texture and the image below.
  auto font = package->LoadAsset("fonts/a.ttf").as<Font>();
  ASSERT_TRUE(font.get());
  EXPECT_EQ(font->data->size(), ttf.size());
  auto rt = package->LoadAsset("fx/rt.rt.json").as<RenderTexture>();
  ASSERT_TRUE(rt.get());
  EXPECT_EQ(rt->height, 900);
  EXPECT_EQ(rt->depth, 0);
  EXPECT_EQ(rt->format, RenderTextureFormat::RGB565);
  auto tex = package->LoadAsset("img/dot.png").as<Texture>();
  ASSERT_TRUE(tex.get());
  EXPECT_FALSE(tex->readable) << "package textures live on the GPU";
  // 4 x 4 pixels with 4 values each make 64, and they are present even though the texture is
  // marked as not readable.
  EXPECT_EQ(tex->pixels.size(), 4u * 4 * 4);
}

// Each case breaks one thing in the valid package and expects a message that leads to the exact
// spot: the file, then the path of members and indices inside its JSON.
TEST(Packages, ErrorsNameTheFileAndTheJsonPath) {
  struct Case {
    const char* name;
    // Names that the valid package lacks are ignored, so a case can change files but not add them.
    Entries extra;  // replaces entries of the same name
    const char* message;
  };
  // Wraps the given fields in a component on a child object, so a fault in them is reported under
  // roots[0].children[0].components[0].fields. The nesting shows that the path is built through
  // children and not just for roots.
  auto holder = [](const std::string& fields) {
    return std::string(R"({"roots": [{"name": "R", "id": "r", "children": [{"name": "C", "components": [{"type": "PackHolder", "fields": )") +
           fields + "}]}]}]}";
  };
  // Where a message starts at "fields.", only the tail of the path is compared. In the sprite case
  // the rect starts at 2 and is 4 wide, so it would end at 6 in a texture 4 wide.
  const Case cases[] = {
      {"unknown type", {{"t.tmpl.json", R"({"roots": [{"name": "R", "components": [{"type": "Nope"}]}]})"}},
       "t.tmpl.json: roots[0].components[0].type: unknown type \"Nope\""},
      {"not a component", {{"t.tmpl.json", R"({"roots": [{"name": "R", "components": [{"type": "Texture"}]}]})"}},
       "t.tmpl.json: roots[0].components[0].type: Texture is not a component type"},
      {"unknown field", {{"t.tmpl.json", holder(R"({"cuont": 1})")}},
       "t.tmpl.json: roots[0].children[0].components[0].fields.cuont: unknown field 'cuont' of PackHolder"},
      {"wrong value type", {{"t.tmpl.json", holder(R"({"count": "three"})")}},
       "t.tmpl.json: roots[0].children[0].components[0].fields.count: expected an integer, found string"},
      {"bad list item", {{"t.tmpl.json", holder(R"({"texts": ["a", 2]})")}},
       "t.tmpl.json: roots[0].children[0].components[0].fields.texts[1]: expected a string, found number"},
      {"dangling reference", {{"t.tmpl.json", holder(R"({"target": {"ref": "ghost"}})")}},
       "t.tmpl.json: roots[0].children[0].components[0].fields.target.ref: no object or component with id \"ghost\""},
      {"missing asset file", {{"t.tmpl.json", holder(R"({"sprite": {"asset": "img/none.sprite.json"}})")}},
       "t.tmpl.json: roots[0].children[0].components[0].fields.sprite.asset: no file \"img/none.sprite.json\" in the package"},
      {"asset of the wrong type", {{"t.tmpl.json", holder(R"({"sprite": {"asset": "fx/glow.mat.json"}})")}},
       "fields.sprite.asset: asset \"fx/glow.mat.json\" is a Material, not a Sprite"},
      {"broken asset names its own file",
       {{"fx/glow.mat.json", R"({"shader": "S", "textures": {"_MainTex": "img/gone.png"}})"},
        {"t.tmpl.json", holder(R"({"material": {"asset": "fx/glow.mat.json"}})")}},
       "fields.material.asset: fx/glow.mat.json: textures._MainTex: no file \"img/gone.png\" in the package"},
      {"template naming itself", {{"t.tmpl.json", holder(R"({"prefab": {"asset": "t.tmpl.json"}})")}},
       "t.tmpl.json: refers to itself"},
      {"transform field", {{"t.tmpl.json", R"({"roots": [{"name": "R", "transform": {"localPosition": [1, 2]}}]})"}},
       "t.tmpl.json: roots[0].transform.localPosition: expected an array of 3 numbers, found array"},
      {"unknown object member", {{"t.tmpl.json", R"({"roots": [{"name": "R", "chidren": []}]})"}},
       "t.tmpl.json: roots[0].chidren: unknown member"},
      {"id used twice", {{"t.tmpl.json", R"({"roots": [{"name": "R", "id": "x", "children": [{"name": "C", "id": "x"}]}]})"}},
       "t.tmpl.json: roots[0].children[0].id: id \"x\" is already used at roots[0].id"},
      {"no roots", {{"t.tmpl.json", R"({"roots": []})"}}, "t.tmpl.json: roots: expected a non-empty array of objects"},
      {"not JSON", {{"t.tmpl.json", "{\"roots\": ["}}, "t.tmpl.json: not valid JSON"},
      {"bad sprite rect", {{"img/dot.sprite.json", R"({"texture": "img/dot.png", "rect": [2, 2, 4, 4]})"}},
       "img/dot.sprite.json: rect: must lie inside the 4 x 4 texture"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so one case's replacement does not carry over into the next.
    Entries e = pairEntries();
    for (const auto& [name, data] : c.extra)
      for (auto& entry : e)
        if (entry.first == name) entry.second = data;
    auto package = load(e);
    // The package itself must load even with a broken template inside, because contents are
    // checked when the asset is asked for.
    ASSERT_TRUE(package.get()) << c.name;
    // Caught by hand instead of with EXPECT_THROW, because the text of the error is what is being
    // tested.
    try {
      package->LoadAsset("T");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const AssetError& err) {
      EXPECT_NE(std::string(err.what()).find(c.message), std::string::npos) << c.name << ": " << err.what();
    }
  }
}

// An archive listing "a.txt" twice: libzip does not write one, so the second name is patched in
// (the names are outside the checksums).
std::vector<std::byte> sameNameTwice() {
  std::vector<std::byte> bytes = zipBytes({{"manifest.json", kManifestOne}, {"a.txt", "x"}, {"b.txt", "y"}});
  const std::string from = "b.txt";
  // Replaces every match, since a zip file stores each name twice: in the header before the data
  // and in the directory at the end. Both names have five characters, so changing the first byte
  // moves no offsets. The sum in the condition keeps memcmp inside the buffer.
  for (size_t i = 0; i + from.size() <= bytes.size(); ++i)
    if (std::memcmp(bytes.data() + i, from.data(), from.size()) == 0) bytes[i] = std::byte{'a'};
  return bytes;
}

// A refusal at load time means an empty Ref and an error text, with no exception. Names, limits,
// archive structure and the manifest are all checked before a package is handed out.
TEST(Packages, HostileOrBrokenArchivesAreRefusedCleanly) {
  const std::vector<std::byte> good = zipBytes(pairEntries());
  std::vector<std::byte> truncated(good.begin(), good.begin() + good.size() / 2);
  // The record that ends a zip file is at least 22 bytes long, so cutting 10 leaves it incomplete
  // while the entries before it are whole.
  std::vector<std::byte> noEnd(good.begin(), good.end() - 10);
  const std::string text = "this is not a package";
  std::vector<std::byte> textBytes(reinterpret_cast<const std::byte*>(text.data()),
                                   reinterpret_cast<const std::byte*>(text.data()) + text.size());
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    PackageLimits limits;
    const char* message;
  };
  // Each of these three changes a single limit and leaves the others at their defaults, so the
  // message shows which limit was hit. The same valid archive is used for all of them.
  PackageLimits fewEntries;
  fewEntries.maxEntries = 3;
  PackageLimits smallEntries;
  smallEntries.maxEntryBytes = 64;
  PackageLimits smallTotal;
  smallTotal.maxTotalBytes = 200;
  // Braces in the third place mean default limits. Zero bytes are treated as an archive without
  // entries and so fail on the missing manifest, while text that is no zip file is reported as
  // unreadable.
  const Case cases[] = {
      {"parent path", zipBytes({{"manifest.json", kManifestOne}, {"../evil.txt", "x"}}), {}, "\"../evil.txt\" has an unsafe name"},
      {"inner parent path", zipBytes({{"manifest.json", kManifestOne}, {"a/../../b"  , "x"}}), {}, "unsafe name"},
      {"absolute path", zipBytes({{"manifest.json", kManifestOne}, {"/etc/passwd", "x"}}), {}, "\"/etc/passwd\" has an unsafe name"},
      {"backslash path", zipBytes({{"manifest.json", kManifestOne}, {"..\\evil", "x"}}), {}, "unsafe name"},
      {"too many entries", good, fewEntries, "too many entries (5, at most 3)"},
      {"oversized entry", good, smallEntries, "is too large"},
      {"oversized total", good, smallTotal, "too large together"},
      {"truncated", truncated, {}, "not a readable package"},
      {"end cut off", noEnd, {}, "not a readable package"},
      {"wrong magic", textBytes, {}, "not a readable package"},
      // libzip's own words for it were "File already exists".
      {"an entry twice", sameNameTwice(), {}, "holds two entries of the same name"},
      {"empty", {}, {}, "no manifest.json in the package"},
      {"no manifest", zipBytes({{"t.tmpl.json", kPairTemplate}}), {}, "no manifest.json in the package"},
      {"manifest of a later format", zipBytes({{"manifest.json", R"({"format": 2})"}}), {},
       "manifest.json: format: package format 2 is not supported"},
      {"manifest naming a missing file", zipBytes({{"manifest.json", kManifestOne}}), {},
       "manifest.json: templates.T: no file \"t.tmpl.json\" in the package"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto package = AssetPackage::LoadFromMemory(c.bytes, &error, c.limits);
    EXPECT_FALSE(package.get()) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

TEST(Packages, CorruptEntryDataFailsTheLoadNotTheProcess) {
  Entries e = pairEntries();
  // Index 1 is the template. Spaces after the closing brace are valid JSON, so the padding alone
  // gives no reason for an error.
  e[1].second = std::string(kPairTemplate) + std::string(4000, ' ');  // compresses well
  std::vector<std::byte> bytes = zipBytes(e);
  // Damage the middle of the archive, inside the template's compressed data.
  const std::string needle = "t.tmpl.json";
  auto* raw = reinterpret_cast<const char*>(bytes.data());
  size_t at = std::string(raw, bytes.size()).find(needle);
  // Must stop here when the name is missing: npos plus the offsets below would wrap round to a
  // small index and damage the start of the archive.
  ASSERT_NE(at, std::string::npos);
  // Changes the 32 bytes from 8 to 39 past the end of the name. XOR with a value other than zero
  // alters each byte it touches, so none can stay as it was.
  for (size_t i = at + needle.size() + 8; i < at + needle.size() + 40; ++i) bytes[i] ^= std::byte{0x5A};
  std::string error;
  auto package = AssetPackage::LoadFromMemory(bytes, &error);
  // Loading still succeeds, because the damage is noticed only when the template's own data is
  // read.
  ASSERT_TRUE(package.get()) << error;
  try {
    package->LoadAsset("T");
    ADD_FAILURE() << "a damaged entry loaded";
  } catch (const AssetError& err) {
    EXPECT_NE(std::string(err.what()).find("t.tmpl.json"), std::string::npos) << err.what();
  }
}

}  // namespace
}  // namespace vantrel::test
