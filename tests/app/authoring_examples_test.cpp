// The walkthroughs of docs/authoring.md are complete themes: the files the page quotes are the
// files in docs/examples/, they pack clean, and played with three photos of plain colours each
// photo shows in turn in the middle of the preview.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "app/pack_check.h"
#include "engine/render/png_io.h"
#include "tests/app/cli_runner.h"

namespace vantrel::test {
namespace {

using cli::quote;
using cli::Result;
using cli::vantrel;

const fs::path kExamples = fs::path(VANTREL_SOURCE_DIR) / "docs" / "examples";

/// The files the page quotes for `theme`: a line "`theme/PATH`:" followed by a json block.
std::map<std::string, std::string> quotedFiles(const std::string& theme) {
  std::ifstream doc(VANTREL_SOURCE_DIR "/docs/authoring.md");
  std::map<std::string, std::string> files;
  // The whole line must be the quoted path and a colon; the path after the theme's folder is
  // captured and becomes the key.
  const std::regex named("^`" + theme + "/([^`]+)`:$");
  std::string line, file, body;
  bool inBlock = false;
  std::smatch m;
  while (std::getline(doc, line)) {
    // The closing fence stores the block and forgets the name, so a json block with no name line
    // of its own is passed over.
    if (inBlock && line == "```") {
      files[file] = body;
      inBlock = false, file.clear();
    } else if (inBlock) {
      // getline drops the line end, so it is put back; a quoted file therefore compares equal only
      // if it ends with a newline.
      body += line + "\n";
    } else if (line == "```json" && !file.empty()) {
      inBlock = true, body.clear();
    } else if (std::regex_search(line, m, named)) {
      file = m[1];
    }
  }
  return files;
}

struct Colour {
  const char* name;
  unsigned char r, g, b;
};
// The index is the photo's place in the preview's --photos list and also what photoAtCentre
// returns, so the expected order is 0, 1, 2.
const Colour kPhotoColours[] = {{"red", 220, 30, 30}, {"blue", 30, 30, 220}, {"green", 30, 200, 60}};

std::string plainPhoto(const Colour& c) {
  const int w = 320, h = 240;
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = c.r, px[i + 1] = c.g, px[i + 2] = c.b, px[i + 3] = 255;
  // Full chroma resolution and quality 95 keep the decoded colour close to the one written.
  return writeJpegPixels(std::string("authoring-") + c.name + ".jpg", px, w, h, TJPF_RGBA, TJSAMP_444, 95);
}

/// Which photo colour the middle of a screenshot shows, or -1.
int photoAtCentre(const std::string& png) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  std::string error;
  if (!readPng(png, &w, &h, &rgba, &error)) return -1;
  // Row h/2, column w/2, four bytes a pixel: in a 4 x 4 picture that is (2 * 4 + 2) * 4 = 40.
  const size_t at = (static_cast<size_t>(h / 2) * w + w / 2) * 4;
  for (int k = 0; k < 3; ++k) {
    const Colour& c = kPhotoColours[k];
    // The margin allows for JPEG and rendering differences. Any two of the colours are at least
    // 170 apart in some channel, so no pixel can match two of them.
    if (std::abs(rgba[at] - c.r) < 40 && std::abs(rgba[at + 1] - c.g) < 40 && std::abs(rgba[at + 2] - c.b) < 40)
      return k;
  }
  return -1;
}

// One example theme and how to play it: `frames` is the length of the run and `every` the distance
// between screenshots, so 200 and 10 give shots at 10, 20 and so on up to 200.
struct Walkthrough {
  const char* folder;
  const char* tmpl;
  const char* extra;  // options of the preview
  int frames;
  int every;
};

class AuthoringWalkthrough : public testing::TestWithParam<Walkthrough> {};

TEST_P(AuthoringWalkthrough, IsQuotedWholePacksAndShowsEachPhotoInTurn) {
  const Walkthrough& w = GetParam();
  const fs::path src = kExamples / w.folder;

  // The page quotes every file of the example, as it is.
  const auto quoted = quotedFiles(w.folder);
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::string rel = fs::relative(e.path(), src).generic_string();
    auto it = quoted.find(rel);
    ASSERT_NE(it, quoted.end()) << "docs/authoring.md does not quote " << w.folder << "/" << rel;
    EXPECT_EQ(it->second, cli::slurp(e.path())) << w.folder << "/" << rel << " differs from the page";
  }
  // Each file on disk was found among the quoted ones, so equal counts mean that the page quotes
  // nothing else.
  EXPECT_EQ(files, quoted.size()) << "the page quotes files the example does not have";

  const std::string pkg = cli::outFile(std::string(w.folder) + ".pkg");
  const app::PackResult packed = app::packThemeSource(src.string(), pkg, app::Overwrite::Replace);
  ASSERT_TRUE(packed.errors.empty()) << packed.errors.front();

  std::string photos;
  // Each path brings its own leading blank, which is why the command has none after --photos.
  for (const auto& c : kPhotoColours) photos += " " + quote(plainPhoto(c));
  const std::string shots = cli::outFile(std::string(w.folder) + "-shot.png");
  const Result r = vantrel("preview --theme " + quote(pkg) + " --template " + w.tmpl + " --photos" + photos +
                           " --song " + quote(writeSong(std::string("authoring-") + w.folder + ".wav", 20)) + " " +
                           w.extra + " --frames " + std::to_string(w.frames) + " --every " + std::to_string(w.every) +
                           " --surface --quiet -y --screenshot " + quote(shots));
  ASSERT_EQ(r.code, 0) << r.err;

  // The photos show in the order given, each for a while.
  std::vector<int> order;
  for (int f = w.every; f <= w.frames; f += w.every) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%06d.png", f);
    // The frame number goes between the name and ".png": frame 10 of slides is read from
    // slides-shot-000010.png.
    const std::string shot = shots.substr(0, shots.size() - 4) + suffix;
    const int k = photoAtCentre(shot);
    // Shots that match no colour, such as a blend between two photos, are skipped and repeats are
    // merged. Red, red, blend, blue, green gives 0, 1, 2, while a photo that came back later would
    // add an entry and fail the test.
    if (k >= 0 && (order.empty() || order.back() != k)) order.push_back(k);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2})) << "red, blue and green in turn";
}

// The folder names the test case, so a failure shows which walkthrough broke.
INSTANTIATE_TEST_SUITE_P(Docs, AuthoringWalkthrough,
                         testing::Values(Walkthrough{"slides", "Slides", "--slide-seconds 1", 200, 10},
                                         Walkthrough{"cards", "Cards", "", 420, 30}),
                         [](const auto& info) { return std::string(info.param.folder); });

TEST(UnpackCommand, MakesAPackableSourceOfASampleAndTouchesNoFolderThatExists) {
  const fs::path out = fs::path(cli::outFile("unpacked-glide"));
  // unpack refuses a folder that exists, so one left by an earlier run has to go first.
  fs::remove_all(out);
  const Result r = vantrel("unpack slideshow-glide -o " + quote(out.string()));
  ASSERT_EQ(r.code, 0) << r.err;
  // Pictures and fonts that the build makes are there, so the folder packs as it is.
  for (const char* f :
       {"SlideshowGlide.tmpl.json", "img/backdrop.png", "fonts/DejaVuSans-Bold.ttf", "anim/transition.controller.json"})
    EXPECT_TRUE(fs::is_regular_file(out / f)) << f;
  EXPECT_FALSE(fs::exists(out / "manifest.json")) << "pack writes the manifest";
  const std::string pkg = cli::outFile("unpacked-glide.pkg");
  const app::PackResult packed = app::packThemeSource(out.string(), pkg, app::Overwrite::Replace);
  ASSERT_TRUE(packed.errors.empty()) << packed.errors.front();
  std::string error;
  Ref<AssetPackage> p = AssetPackage::LoadFromFile(pkg, &error);
  ASSERT_TRUE(p.get()) << error;
  EXPECT_EQ(p->templateNames(), std::vector<std::string>{"SlideshowGlide"});
  // Compares the file lists only, not the contents of the files.
  EXPECT_EQ(p->files(), AssetPackage::LoadFromFile(cli::kSamples + "slideshow-glide.pkg")->files())
      << "the same files as the sample";

  // A folder that exists stays as it was; an unknown name gets the nearest sample's.
  std::ofstream(out / "mine.txt") << "keep";
  const Result again = vantrel("unpack slideshow-glide -o " + quote(out.string()));
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
  EXPECT_EQ(cli::slurp(out / "mine.txt"), "keep");
  // The last letter is missing from the name, and the target is a new folder, so the failure
  // cannot come from a folder that exists.
  const Result unknown = vantrel("unpack slideshow-glid -o " + quote(out.string() + "-2"));
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.err.find("did you mean \"slideshow-glide\"?"), std::string::npos) << unknown.err;
  EXPECT_FALSE(fs::exists(out.string() + "-2"));
}

}  // namespace
}  // namespace vantrel::test
