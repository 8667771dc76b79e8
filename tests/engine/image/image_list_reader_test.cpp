// The photo list reader: results in list order whatever each photo costs, a stop that ends the
// list, and workers that neither log nor leave anything running.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <filesystem>
#include <fstream>

#include "engine/core/log.h"
#include "engine/image/image_list_reader.h"

namespace vantrel::test {
namespace {

// Encodes a w x h picture of a repeating byte pattern and returns the path of the file it wrote. A
// file of the same name is overwritten, so the tests use different names.
std::string writeJpeg(const std::string& name, int w, int h) {
  std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<unsigned char>(i * 7 % 251);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and no flags TurboJPEG allocates the output itself, so it must be released
  // with tjFree. Pitch 0 means rows are packed, w * 4 bytes each.
  EXPECT_EQ(tjCompress2(tj, rgba.data(), w, 0, h, TJPF_RGBA, &out, &size, TJSAMP_420, 90, 0), 0);
  const std::string dir = std::string(VANTREL_BINARY_DIR) + "/test-tmp/list-reader";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(size));
  tjFree(out);
  tjDestroy(tj);
  return path;
}

TEST(ImageListReader, HandsPhotosBackInListOrderWhateverTheirCost) {
  const std::string big = writeJpeg("big.jpg", 2400, 1800), small = writeJpeg("small.jpg", 30, 20);
  const std::string wide = writeJpeg("wide.jpg", 2000, 500);
  const std::string missing = std::string(VANTREL_BINARY_DIR) + "/test-tmp/list-reader/none.jpg";
  const std::vector<std::string> paths = {big, small, big, wide, small, missing, small};
  // The longer side is capped at 1080: 2400 x 1800 gives 1800 * 1080 / 2400 = 810 rows. The list
  // covers only the five photos before the missing one.
  const std::vector<std::pair<int, int>> sizes = {{1080, 810}, {30, 20}, {1080, 810}, {1080, 270}, {30, 20}};
  LogCapture log;
  for (int workers : {1, 2, 4, 8}) {
    SCOPED_TRACE(workers);
    ImageListReader reader(paths, 1080, workers);
    for (size_t i = 0; i < sizes.size(); ++i) {
      std::optional<DecodedImage> d = reader.takeNext();
      ASSERT_TRUE(d && d->ok()) << i;
      EXPECT_EQ(d->width, sizes[i].first) << i;
      EXPECT_EQ(d->height, sizes[i].second) << i;
      EXPECT_EQ(d->pixels.size(), static_cast<size_t>(d->width) * d->height * 4);
    }
    // A photo that fails keeps its place in the list: it comes back as a value with an error,
    // while an empty optional means nothing more will come.
    std::optional<DecodedImage> bad = reader.takeNext();
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->ok());
    EXPECT_EQ(bad->error, "ImageLoader: cannot open \"" + missing + "\"");
    reader.stop();
    // The seventh photo has not been taken yet, so the empty result comes from the stop and not
    // from the list's end.
    EXPECT_FALSE(reader.takeNext()) << "nothing after a stop";
  }
  EXPECT_TRUE(log.lines().empty()) << "the caller decides what is logged";
}

TEST(ImageListReader, AStopMidListEndsItAndTheReaderGoesAwayCleanly) {
  const std::string big = writeJpeg("big2.jpg", 3000, 2000);
  // Twelve photos for four workers leave work pending when the stop comes after the first.
  std::vector<std::string> paths(12, big);
  {
    ImageListReader reader(paths, 1080, 4);
    ASSERT_TRUE(reader.takeNext());
    reader.stop();
    EXPECT_FALSE(reader.takeNext());
  }  // joins the workers that were still decoding
  ImageListReader untouched(paths, 1080, 4);  // never taken from: its destructor stops it
  ImageListReader empty({}, 1080, 4);
  EXPECT_FALSE(empty.takeNext());
}

}  // namespace
}  // namespace vantrel::test
