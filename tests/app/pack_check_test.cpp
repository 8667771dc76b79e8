// Package checks: a theme that packs is a theme the player takes. Each broken source below is a
// sample theme with one fault put in; pack must refuse it with one line naming the file, the JSON
// path and the reason (with the nearest name where a name is wrong), and write no package.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/pack_check.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
using app::Overwrite;
using app::packThemeSource;

// Packs theme folders and checks what packThemeSource reports and writes. For a broken theme, a
// staged source is copied to a scratch folder, one text replacement is made in one of its files,
// and the copy is packed; the staged source itself stays untouched for other tests. The last test
// packs the unchanged sources, which shows that the refusals come from the faults put in and not
// from the themes.
const fs::path kSources = fs::path(VANTREL_BINARY_DIR) / "theme-sources";

// A file that cannot be opened gives an empty string, which the broken-source test then reports as
// a sample that lacks the text to replace.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns a path where nothing exists: what an earlier run left is removed and only the parent is
// created. The caller makes a folder there by copying, or a package file by packing.
fs::path scratch(const std::string& name) {
  fs::path d = fs::path(VANTREL_BINARY_DIR) / "test-tmp" / "pack-check" / name;
  fs::remove_all(d);
  fs::create_directories(d.parent_path());
  return d;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

struct Fault {
  const char* what;
  const char* theme;  // a sample theme's packable source, as the build stages it
  const char* file;
  const char* from;  // replaced by `to`: every occurrence with `all`, else the first
  const char* to;
  bool all;
  const char* expected;  // the one error line starts with this
  const char* hint;      // and holds this (a suggestion or the valid values), when set
};

// Indices in the expected paths count from zero, so roots[0].components[1] is the second component
// of the first root. Editing the sample themes can shift these paths or remove a `from` text. In
// the "Repeat" row every quoted occurrence becomes "Again", which is why "Again" stands among the
// valid values in its hint.
const Fault kFaults[] = {
    {"a text list pointing at an object without a Text", "beat-pulse", "BeatPulse.tmpl.json",
     R"({"ref": "portrait-name0"})", R"({"ref": "portrait"})", false,
     R"(BeatPulse.tmpl.json: roots[0].components[1].fields.EditableText[0]._Text[0].ref: object "portrait" has no Text)",
     nullptr},
    {"a mistyped clip path", "slideshow-glide", "anim/slide1.clip.json", R"("path": "Slide1")", R"("path": "Slid1")",
     false, R"(anim/slide1.clip.json: curves[2].path: no child "Slid1" below 'Show')", R"(did you mean "Slide1"?)"},
    {"a mistyped event name", "slideshow-glide", "anim/slide1.clip.json", "SetNextImage", "SetNextImag", false,
     R"(anim/slide1.clip.json: events[0].function: no component of 'Show' receives "SetNextImag")",
     R"(did you mean "SetNextImage"?)"},
    {"a curve on a component its object lacks", "slideshow-glide", "anim/slide1.clip.json", R"("type": "Image")",
     R"("type": "Text")", false, R"(anim/slide1.clip.json: curves[1].type: 'Backdrop0' has no Text)", nullptr},
    {"a slideshow controller without the state \"Repeat\"", "slideshow-glide", "anim/transition.controller.json",
     R"("Repeat")", R"("Again")", true,
     R"(SlideshowGlide.tmpl.json: roots[0].children[3].components[2].fields._Animator: controller "transition": no state "Repeat")",
     "(one of: 0, T1, T2, Again)"},
    {"more slides than the controller has \"Image N\" parameters", "slideshow-glide", "SlideshowGlide.tmpl.json",
     R"("TotalNoOfImage": 3)", R"("TotalNoOfImage": 4)", false,
     R"(SlideshowGlide.tmpl.json: roots[0].children[3].components[2].fields._Animator: controller "transition": no parameter "Image 4")",
     nullptr},
    {"a photo theme without the state \"idel\"", "photo-classic", "anim/main.controller.json", R"({"name": "idel"})",
     R"({"name": "idle"})", false,
     R"(PhotoClassic.tmpl.json: roots[0].components[3].fields.IdelAnim: controller "main": no state "idel")",
     R"(did you mean "idle"?)"},
    {"a photo theme without photo durations", "photo-classic", "PhotoClassic.tmpl.json", R"("imgLength": [2])",
     R"("imgLength": [])", false,
     R"(PhotoClassic.tmpl.json: roots[0].components[0].fields.imgLength: no photo duration)", nullptr},
    {"an unknown enum name", "slideshow-glide", "SlideshowGlide.tmpl.json", R"("WorldSpace")", R"("WorldSpce")", false,
     R"(SlideshowGlide.tmpl.json: roots[0].children[0].components[0].fields.renderMode: unknown value "WorldSpce")",
     R"(did you mean "WorldSpace"? (one of: )"},
    {"an unknown component type", "slideshow-glide", "SlideshowGlide.tmpl.json", R"("type": "ImagesLoop")",
     R"("type": "ImageLoop")", false,
     R"(SlideshowGlide.tmpl.json: roots[0].children[3].components[3].type: unknown type "ImageLoop")",
     R"(did you mean "ImagesLoop"?)"},
    {"a misspelt field", "slideshow-glide", "SlideshowGlide.tmpl.json", R"("TotalNoOfImage")", R"("TotalNoOfImages")",
     false, R"(SlideshowGlide.tmpl.json: roots[0].children[3].components[2].fields.TotalNoOfImages: unknown field)",
     R"(did you mean "TotalNoOfImage"?)"},
    // Faults deep in a chain of files (template -> controller -> clip, template -> sprite ->
    // image) are reported once, at the file that holds them.
    {"a bad value in a clip a controller plays", "slideshow-glide", "anim/slide1.clip.json",
     R"("interpolation": "smooth")", R"("interpolation": "smoth")", false,
     R"(anim/slide1.clip.json: curves[0].interpolation: unknown interpolation "smoth")", nullptr},
    {"a sprite over a missing image", "slideshow-glide", "img/backdrop.sprite.json", "img/backdrop.png",
     "img/backdrp.png", false, "img/backdrop.sprite.json: ", R"(no file "img/backdrp.png")"},
};

class PackRefuses : public testing::TestWithParam<Fault> {};

TEST_P(PackRefuses, WithOneLineNamingFilePathAndReason) {
  const Fault& f = GetParam();
  const fs::path src = scratch(std::string(f.theme) + "-" + std::to_string(&f - kFaults));
  fs::copy(kSources / f.theme, src, fs::copy_options::recursive);
  std::string text = slurp(src / f.file);
  size_t at = text.find(f.from);
  // Must stop the test here: replace() at npos would throw.
  ASSERT_NE(at, std::string::npos) << "the sample no longer holds " << f.from;
  // The search goes on behind the inserted text, so a `to` that holds `from` is not replaced
  // again. For "Repeat" in its quotes, the next search starts 7 characters on, the length of
  // "Again" in quotes. Without `all` the loop ends after one replacement.
  do {
    text.replace(at, std::strlen(f.from), f.to);
    at = text.find(f.from, at + std::strlen(f.to));
  } while (f.all && at != std::string::npos);
  // The temporary stream closes at the end of this statement, so the edited file is complete on
  // disk before it is packed.
  std::ofstream(src / f.file, std::ios::binary | std::ios::trunc) << text;

  const fs::path out = src.string() + ".pkg";
  // scratch() cleared only the folder, and the package lies beside it; one left by an earlier run
  // would fail the last check.
  fs::remove(out);
  const app::PackResult r = packThemeSource(src.string(), out.string(), Overwrite::Replace);
  // Fatal on any other count, because errors[0] is read next.
  ASSERT_EQ(r.errors.size(), 1u) << joined(r.errors);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(r.errors[0].rfind(f.expected, 0), 0u) << r.errors[0];
  if (f.hint) {
    EXPECT_NE(r.errors[0].find(f.hint), std::string::npos) << r.errors[0];
  }
  EXPECT_FALSE(fs::exists(out)) << "no package is written";
}

// Test names may hold only letters, digits and underscores, so each run of other characters
// becomes one underscore: "a misspelt field" gives a_misspelt_field. Names must also be unique, so
// two faults need different `what` texts.
INSTANTIATE_TEST_SUITE_P(BrokenSources, PackRefuses, testing::ValuesIn(kFaults), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    else if (!name.empty() && name.back() != '_') name += '_';
  return name;
});

TEST(PackCheck, TheSampleAndTestThemesPackClean) {
  std::vector<fs::path> sources;
  for (const auto& e : fs::directory_iterator(kSources)) sources.push_back(e.path());
  for (const char* t : {"tiny-theme", "scene-elements", "photo-theme", "slideshow-theme"})
    sources.push_back(fs::path(VANTREL_TEST_DATA) / t);
  // Guards against a pass over too few themes: four are listed by name, so the build must have
  // staged at least seven.
  ASSERT_GE(sources.size(), 11u);
  for (const auto& src : sources) {
    // scratch() removes an older package, so the file found below was written by this run.
    const fs::path out = scratch("clean-" + src.filename().string() + ".pkg");
    const app::PackResult r = packThemeSource(src.string(), out.string(), Overwrite::Replace);
    EXPECT_TRUE(r.errors.empty()) << src << ":\n" << joined(r.errors);
    EXPECT_TRUE(fs::exists(out)) << src;
  }
}

}  // namespace
}  // namespace vantrel::test
