// Faults from outside while the module runs under the desktop host: files that vanish or are cut
// short between the host's message and the read, a disk that fills up while recording, a data
// directory that cannot be written, a host that never answers or answers twice, pause and resume
// storms while exporting, a scene change while a package loads. For each: a clear log line, the
// preview still usable, the user's project as it was, and no unusable file handed to the host as
// a finished video.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <regex>

#include "engine/assets/asset_package.h"
#include "engine/core/player.h"
#include "app/video_check.h"
#include "faults/fault_host.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/content/content_fixture.h"
#include "module/export/replay_cam.h"
#include "module/preview/preview_controller.h"

namespace vantrel::test {
namespace {

void truncateTo(const std::string& path, uintmax_t size) {
  std::error_code ec;
  fs::resize_file(path, size, ec);
  ASSERT_FALSE(ec) << path << ": " << ec.message();
}

enum class Break { Remove, Truncate };

void breakFile(const std::string& path, Break how, uintmax_t keep) {
  if (how == Break::Remove) fs::remove(path);
  else truncateTo(path, keep);
}

std::string dataDir(const std::string& name) {
  const fs::path d = scratch() / ("faults-data-" + name);
  fs::remove_all(d);
  return d.string();
}

// Every video handed over was a playable file at the moment it was handed over.
void expectNoUnusableHandOver(const FaultHost& h) {
  for (const HandOverSeen& seen : h.handOvers()) EXPECT_EQ(seen.problem, "") << seen.method << " " << seen.file;
}

// ---------------------------------------------------------------- files that change under a load

TEST(FaultFiles, ThemePackageGoneOrCutShortBeforeItIsRead) {
  struct Case {
    const char* name;
    Break how;
    bool afterOpen;  // broken once the package is open, before its template is read
  } cases[] = {
      {"removed before the worker opens it", Break::Remove, false},
      {"cut short before the worker opens it", Break::Truncate, false},
      {"cut short between the open and the template read", Break::Truncate, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProjectFiles f = ProjectFiles::make("package");
    FaultHost h(dataDir("package"));
    h.loadProject(f);
    const ProjectState before = ProjectState::now();
    const Ref<GameObject> shown = PreviewController::instance->ThemeLoadObj;

    // The theme the user picks next (a package big enough that its reads go to the file).
    const std::string other = (f.dir / "other.pkg").string();
    fs::copy_file(VANTREL_BINARY_DIR "/packages/slideshow-glide.pkg", other);
    // Half a package has lost its index; 64 bytes also every entry but the first header.
    const uintmax_t keep = c.afterOpen ? 64 : fs::file_size(other) / 2;
    AssetPackage::setBeforeReadHook([&](const std::string& path, const std::string& asset) {
      if (path == other && asset.empty() != c.afterOpen) breakFile(other, c.how, keep);
    });
    const int closes = h.calls("CloseDailog");
    h.send("ThemeLoader", "DownloadAssetBundle", "SlideshowGlide?" + other + "?" + f.song + "?");
    const bool closed = h.until("CloseDailog", 3);
    AssetPackage::setBeforeReadHook(nullptr);
    ASSERT_TRUE(closed) << h.dump();
    EXPECT_EQ(h.calls("CloseDailog"), closes + 1);
    EXPECT_FALSE(dontDestroyScript::instance->isDailogOpen);

    EXPECT_EQ(h.logged("AssetPackage: cannot load "), 1) << h.dump();
    EXPECT_EQ(h.logged("load Ex"), 1) << h.dump();
    EXPECT_EQ(h.logged("Theme load failed (the theme could not be loaded; the theme shown stays)"), 1) << h.dump();
    EXPECT_EQ(ProjectState::now(), before) << ProjectState::now().describe() << "\nwas " << before.describe();
    EXPECT_TRUE(shown) << "the theme shown is not destroyed";
    h.expectPreviewUsable();
  }
}

TEST(FaultFiles, PhotoGoneOrCutShortBeforeItIsRead) {
  for (Break how : {Break::Remove, Break::Truncate}) {
    SCOPED_TRACE(how == Break::Remove ? "removed" : "cut short");
    const ProjectFiles f = ProjectFiles::make("photo");
    FaultHost h(dataDir("photo"));
    h.loadProject(f);
    const ProjectState before = ProjectState::now();
    const Ref<GameObject> shown = PreviewController::instance->ThemeLoadObj;

    const std::string c = writeJpeg("faults-photo/c.jpg", 800, 600);
    const int closes = h.calls("CloseDailog");
    h.send("PreviewController", "GetSelectedImgPath", f.photoB + "?" + c);
    h.frames(1);  // taken; the photos are read 0.1 s later
    breakFile(c, how, fs::file_size(c) / 2);
    ASSERT_TRUE(h.until("CloseDailog", 2)) << h.dump();
    h.frames(2);
    EXPECT_EQ(h.calls("CloseDailog"), closes + 1);
    EXPECT_FALSE(dontDestroyScript::instance->isDailogOpen);
    EXPECT_EQ(h.logged("Photo could not be loaded: " + c + "; the photos stay as they were"), 1) << h.dump();
    EXPECT_EQ(ProjectState::now(), before) << ProjectState::now().describe() << "\nwas " << before.describe();
    EXPECT_TRUE(shown) << "no respawn follows";
    h.expectPreviewUsable();
  }
}

TEST(FaultFiles, SongGoneOrCutShortBeforeItIsRead) {
  for (Break how : {Break::Remove, Break::Truncate}) {
    SCOPED_TRACE(how == Break::Remove ? "removed" : "cut to less than its header");
    const ProjectFiles f = ProjectFiles::make("song");
    FaultHost h(dataDir("song"));
    h.loadProject(f);
    const ProjectState before = ProjectState::now();

    const std::string picked = writeSong("faults-song/picked.wav", 5.0);
    h.send("SoundReturn", "GetSelectedMusicPath", picked);
    h.frames(1);  // taken; the song is read after the respawn's 0.1 s wait
    breakFile(picked, how, 20);
    h.run(1.0);
    EXPECT_EQ(h.logged("LoadMusic EX"), 1) << h.dump();
    EXPECT_EQ(h.logged("The song could not be read from \"file://" + picked + "\"; the song before it plays on"), 1)
        << h.dump();
    EXPECT_EQ(ProjectState::now(), before) << ProjectState::now().describe() << "\nwas " << before.describe();
    ASSERT_TRUE(ThemeMusicHandle::instance);
    EXPECT_TRUE(ThemeMusicHandle::instance->audioSourceMp3->isPlaying()) << "the song plays on";
    EXPECT_EQ(ThemeMusicHandle::instance->audioSourceMp3->clip().get(), before.song);
    h.expectPreviewUsable();
  }
}

// ---------------------------------------------------------------- the data directory and the disk

// A slideshow of two one-second photos exported at 360 under `vantrel script`, ending once the
// module is back in the preview.
std::string childExportScript(const ProjectFiles& f) {
  return "answer SaveVideo PreviewController SaveVideo 360\n"
         "answer SaveVideo PreviewTexture CheckWatermarkStatus 0\n"
         "answer WithAudiocreateVideo AudioLoad addAudioSuccess\n"
         "frames 2\n"
         "send ThemeLoader themeSize 1\n"
         "send ThemeLoader ChangeImages " + f.photoA + "?" + f.photoB + "\n"
         "send SlideManager ChangeDuration 1\n"
         "send ThemeLoader DownloadAssetBundle SlideshowTheme?" + f.package + "?" + f.song + "?\n"
         "until-call CloseDailog 5\n"
         "frames 3\n"
         "click PreviewController CreateVideo\n"
         "until-call LoadVideo 20\n"
         "frames 2\n"
         "print Scene.active\n"
         "print dontDestroyScript.instance.audioPath\n"
         "print dontDestroyScript.instance.isDailogOpen\n";
}

int countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

void expectExportFailedBackInPreview(const std::vector<std::string>& out, const ProjectFiles& f,
                                     const std::string& failure) {
  EXPECT_EQ(countPrefix(out, "log Video export failed: " + failure), 1) << joined(out);
  EXPECT_EQ(countPrefix(out, "host toast Video export failed: "), 1) << "the user is told";
  EXPECT_EQ(countPrefix(out, "call WithAudiocreateVideo"), 0) << "nothing is handed over";
  EXPECT_EQ(countPrefix(out, "value Scene.active \"MainMenuScene\""), 1) << joined(out);
  EXPECT_EQ(countPrefix(out, "value dontDestroyScript.instance.audioPath \"" + f.song + "\""), 1);
  EXPECT_EQ(countPrefix(out, "value dontDestroyScript.instance.isDailogOpen false"), 1);
}

// Whether a tmpfs can be mounted in a private mount namespace here (unshare and mount work).
bool tmpfsMountable(const std::string& dir) {
  fs::create_directories(dir);
  const std::string cmd = "unshare -rm sh -c 'mount -t tmpfs -o size=16k tmpfs \"" + dir + "\"' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The export of childExportScript under `vantrel script` in a child process whose disk fills up.
void exportOnAFullDisk(long fileSizeLimit, int tmpfsKiB) {
  const ProjectFiles f = ProjectFiles::make("disk");
  const std::string dir = dataDir("disk");
  fs::create_directories(dir);
  int code = 0;
  const std::vector<std::string> out = runScriptChild(childExportScript(f), dir, fileSizeLimit, tmpfsKiB, &code);
  ASSERT_EQ(code, 0) << joined(out);
  EXPECT_GE(countPrefix(out, "log MP4 recorder: "), 1) << "the write failure is logged: " << joined(out);
  expectExportFailedBackInPreview(out, f, "the recording failed: ");
  EXPECT_EQ(countPrefix(out, "probe "), 0) << "no file is left in the data directory: " << joined(out);
  if (tmpfsKiB == 0)
    for (const auto& e : fs::directory_iterator(dir)) ADD_FAILURE() << "left behind: " << e.path();
}

TEST(FaultDisk, FillsUpWhileRecordingUnderAFileSizeLimit) {
  // Writes past 16 KiB fail with EFBIG (SIGXFSZ ignored), a little way into the recording.
  exportOnAFullDisk(16 * 1024, 0);
}

TEST(FaultDisk, FillsUpWhileRecordingOnASmallTmpfs) {
  // A real file system of 16 KiB: ENOSPC a little way into the recording.
  if (!tmpfsMountable(dataDir("probe-mount"))) GTEST_SKIP() << "a tmpfs cannot be mounted here (unshare -rm, mount)";
  exportOnAFullDisk(0, 16);
}

TEST(FaultDisk, DataDirectoryCannotBeWritten) {
  const ProjectFiles f = ProjectFiles::make("nodir");
  {
    // A path under a regular file can be neither made nor written (ENOTDIR), even as root.
    std::ofstream(f.dir / "plain") << "x";
    FaultHost h((f.dir / "plain" / "videos").string());
    h.loadProject(f);
    const ProjectState before = ProjectState::now();
    h.send("PreviewController", "CreateVideo");
    ASSERT_TRUE(h.until("LoadVideo", 10)) << h.dump();
    h.frames(3);
    EXPECT_EQ(h.logged("Video export failed: the recording cannot start: MP4 recorder: cannot create the directory "),
              1)
        << h.dump();
    EXPECT_EQ(h.calls("WithAudiocreateVideo"), 0);
    expectCarriedOver(before);
    h.resendProject(f);
    h.expectPreviewUsable();
  }
}

TEST(FaultDisk, DataDirectoryOnAReadOnlyFileSystem) {
  if (!tmpfsMountable(dataDir("probe-mount"))) GTEST_SKIP() << "a tmpfs cannot be mounted here (unshare -rm, mount)";
  const ProjectFiles f = ProjectFiles::make("readonly");
  const std::string dir = dataDir("readonly");
  fs::create_directories(dir);
  int code = 0;
  const std::vector<std::string> out = runScriptChild(childExportScript(f), dir, 0, 64, &code, true);
  ASSERT_EQ(code, 0) << joined(out);
  expectExportFailedBackInPreview(out, f, "the recording cannot start: MP4 recorder: ");
}

// ---------------------------------------------------------------- a host that does not answer

TEST(FaultHostAnswers, NeverAnswersSaveVideo) {
  const ProjectFiles f = ProjectFiles::make("no-save");
  FaultHost h(dataDir("no-save"));
  h.loadProject(f, false);
  const ProjectState before = ProjectState::now();
  h.send("PreviewController", "CreateVideo");
  ASSERT_TRUE(h.until("SaveVideo", 1));
  h.run(5);
  EXPECT_EQ(h.session().player().timeScale, 0.0f) << "the preview waits, frozen";
  EXPECT_EQ(ProjectState::now(), before);
  h.expectPreviewUsable();
  h.send("PreviewController", "SaveCancle", "late");
  h.frames(2);
  EXPECT_EQ(h.session().player().timeScale, 1.0f) << "a late cancel resumes the preview";
  EXPECT_EQ(ProjectState::now(), before);
}

TEST(FaultHostAnswers, NeverAnswersTheHandOver) {
  for (bool withAudio : {true, false}) {
    const std::string method = withAudio ? "WithAudiocreateVideo" : "createVideo";
    SCOPED_TRACE(method);
    ReplayCam::recordMicrophoneSetting = withAudio;
    const ProjectFiles f = ProjectFiles::make("no-answer");
    FaultHost h(dataDir("no-answer"));
    h.session().answer("SaveVideo", {"PreviewController", "SaveVideo", "360"});
    h.session().answer("SaveVideo", {"PreviewTexture", "CheckWatermarkStatus", "0"});
    h.loadProject(f, false);
    const ProjectState before = ProjectState::now();
    h.send("PreviewController", "CreateVideo");
    ASSERT_TRUE(h.until(method, 10)) << h.dump();
    h.run(4);
    // The module waits in the output scene for the host's answer; the file stays as handed over.
    EXPECT_EQ(h.session().player().activeSceneName(), "CardSlideScene");
    ASSERT_EQ(h.handOvers().size(), 1u);
    expectNoUnusableHandOver(h);
    EXPECT_EQ(app::videoProblem(h.handOvers()[0].file, withAudio), "");
    // A late answer still brings the preview back.
    h.send("AudioLoad", "addAudioSuccess");
    ASSERT_TRUE(h.until("LoadVideo", 5)) << h.dump();
    h.frames(2);
    expectCarriedOver(before);
    h.resendProject(f);
    h.expectPreviewUsable();
    ReplayCam::recordMicrophoneSetting.reset();
  }
}

TEST(FaultHostAnswers, AnswersTwice) {
  const ProjectFiles f = ProjectFiles::make("twice");
  FaultHost h(dataDir("twice"));
  for (int i = 0; i < 2; ++i) {
    h.session().answer("SaveVideo", {"PreviewController", "SaveVideo", "360"});
    h.session().answer("SaveVideo", {"PreviewTexture", "CheckWatermarkStatus", "0"});
    h.session().answer("WithAudiocreateVideo", {"AudioLoad", "addAudioSuccess", ""});
  }
  h.loadProject(f, false);
  const ProjectState before = ProjectState::now();
  h.send("PreviewController", "CreateVideo");
  ASSERT_TRUE(h.until("LoadVideo", 15)) << h.dump();
  h.frames(2);
  expectCarriedOver(before);
  h.resendProject(f);
  const ProjectState shown = ProjectState::now();
  // A third answer, late, while the user is back in the preview.
  h.send("AudioLoad", "addAudioSuccess");
  h.run(3);
  EXPECT_EQ(ProjectState::now(), shown) << "the preview is not reloaded under the user";
  EXPECT_EQ(h.calls("WithAudiocreateVideo"), 1) << "one recording";
  EXPECT_EQ(h.calls("hideUIWhenRecord"), 2);
  EXPECT_EQ(h.calls("RefressGellary"), 1) << h.dump();
  EXPECT_EQ(h.calls("LoadVideo"), 1) << h.dump();
  EXPECT_EQ(h.logged("addAudioSuccess without a video waiting for it; ignored"), 2) << h.dump();
  expectNoUnusableHandOver(h);
  h.expectPreviewUsable();
}

// ---------------------------------------------------------------- storms and scene changes

TEST(FaultStorms, PauseAndResumeStormWhileExporting) {
  const ProjectFiles f = ProjectFiles::make("storm");
  FaultHost h(dataDir("storm"));
  h.loadProject(f);
  const ProjectState before = ProjectState::now();
  h.send("PreviewController", "CreateVideo");
  h.frames(6);
  ASSERT_TRUE(ReplayCam::instance && ReplayCam::instance->IsRecording) << h.dump();
  // Bursts in one frame, alternations frame by frame, and the app's own pause and focus.
  for (int round = 0; round < 20; ++round) {
    for (int k = 0; k < 10; ++k) h.send("ReplayCam", k % 2 ? "ResumeRecording" : "PauseRecording");
    h.frames(1);
    h.send("ReplayCam", "PauseRecording");
    h.frames(1);
    h.send("ReplayCam", "ResumeRecording");
    h.session().player().injectPause(true);
    h.session().player().injectFocus(true);
    h.frames(1);
  }
  ASSERT_TRUE(h.until("LoadVideo", 20)) << h.dump();
  EXPECT_EQ(h.logged("Pause REC Ex"), 0);
  EXPECT_EQ(h.logged("Resume REC EX"), 0);
  EXPECT_EQ(h.logged("Video export failed"), 0) << h.dump();
  ASSERT_EQ(h.handOvers().size(), 1u);
  expectNoUnusableHandOver(h);
  h.frames(2);
  expectCarriedOver(before);
  h.resendProject(f);
  h.expectPreviewUsable();
}

TEST(FaultStorms, SceneChangeWhileAPackageLoads) {
  struct Case {
    const char* name;
    std::string object, op;
  };
  const ProjectFiles f = ProjectFiles::make("scene");
  const std::string other = (f.dir / "other.pkg").string();
  fs::copy_file(f.package, other);
  const Case cases[] = {
      {"a theme load", "ThemeLoader", "DownloadAssetBundle"},
      {"a particle load", "ThemeLoader", "changeParticle"},
      {"a first overlay load", "LoadOverlayFrame", "LoadOverlay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultHost h(dataDir("scene"));
    h.loadProject(f);
    const ProjectState before = ProjectState::now();
    const std::string arg = c.op == "DownloadAssetBundle" ? "SlideshowTheme?" + other + "?" + f.song + "?"
                            : c.op == "LoadOverlay"       ? "LightLeak?" VANTREL_BINARY_DIR "/packages/lightleak.pkg"
                                                          : "SlideshowTheme?" + other;
    // The load starts, and the export's scene change comes before it can finish.
    h.send(c.object, c.op, arg);
    h.send("PreviewController", "CreateVideo");
    ASSERT_TRUE(h.until("LoadVideo", 15)) << h.dump();
    h.frames(2);
    EXPECT_EQ(h.calls("WithAudiocreateVideo"), 1) << "the theme shown before is recorded";
    expectNoUnusableHandOver(h);
    EXPECT_FALSE(dontDestroyScript::instance->isDailogOpen) << "no dialog is left open";
    if (c.op == "DownloadAssetBundle") {
      EXPECT_EQ(h.logged("Theme load dropped with its scene; closing the waiting dialog"), 1) << h.dump();
    } else if (c.op == "LoadOverlay") {
      EXPECT_EQ(h.logged("The overlay load was dropped with its scene; no overlay is chosen"), 1) << h.dump();
    }
    expectCarriedOver(before);
    h.resendProject(f);
    h.expectPreviewUsable();
  }
}

}  // namespace
}  // namespace vantrel::test
