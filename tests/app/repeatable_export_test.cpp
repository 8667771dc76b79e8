// A fixed-step export gives the same file however long its loads take and whatever the process
// did before it: the segments of one export made by several processes must fit together.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/commands.h"
#include "engine/assets/asset_package.h"
#include "module/content/content_fixture.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Inputs {
  std::string photoA, photoB, song;
};

// Made once, in this process, before any child is forked.
const Inputs& inputs() {
  static const Inputs in{writeJpeg("repeatable/a.jpg", 1600, 1200), writeJpeg("repeatable/b.jpg", 800, 1200),
                         writeSong("repeatable/song.wav", 20.0)};
  return in;
}

// `vantrel export` of the sample photo theme (its light sweeps and particles give the encoder
// something to choose about), run inside this process into `file`.
bool exportInProcess(const fs::path& file) {
  CLI::App cli;
  app::Command command = app::addExportCommand(cli);
  const std::vector<std::string> args = {
      "vantrel",       "export",       "--theme",     VANTREL_BINARY_DIR "/packages/photo-classic.pkg",
      "--template",    "PhotoClassic", "--photos",    inputs().photoA,
      inputs().photoB, "--song",       inputs().song, "--quality",
      "360",           "--quiet",      "-o",          file.string(),
      // One process: the conditions are set in this one, not in workers of their own.
      "--jobs",        "1"};
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  cli.parse(static_cast<int>(argv.size()), argv.data());
  return command.run() == 0;
}

struct Conditions {
  int readDelayMs = 0;  // every package read finishes this late
  int heapByte = 0;     // glibc fills every block it hands out with this byte (0: it does not)
};

// The export in a child process of its own, forked before anything has run in this one, so that
// each starts from the same state as a fresh `vantrel export` does.
std::string exportInFreshProcess(const std::string& name, Conditions c) {
  inputs();
  const fs::path file = scratch() / "repeatable" / name;
  fs::remove(file);
  const pid_t pid = fork();
  if (pid == 0) {
    if (c.readDelayMs > 0)
      AssetPackage::setBeforeReadHook([ms = c.readDelayMs](const std::string&, const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      });
    if (c.heapByte) mallopt(M_PERTURB, c.heapByte);
    _exit(exportInProcess(file) ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return slurp(file);
}

TEST(RepeatableExport, SameBytesWhenThePackageLoadsFinishLateOrTheHeapHeldOtherData) {
  const std::string quick = exportInFreshProcess("quick.mp4", {});
  ASSERT_GT(quick.size(), 1000u);
  // Every package read (the package, then its template) finishes a quarter of a second late:
  // fifteen preview frames at the export's step.
  const std::string late = exportInFreshProcess("late.mp4", {.readDelayMs = 250});
  EXPECT_TRUE(late == quick) << "the late loads changed the file (" << late.size() << " bytes, not " << quick.size()
                             << ")";
  // The encoder's choices must not follow what the memory it is given held before.
  const std::string scribbled = exportInFreshProcess("scribbled.mp4", {.heapByte = 0x55});
  EXPECT_TRUE(scribbled == quick) << "the heap's contents changed the file";
}

}  // namespace
}  // namespace vantrel::test
