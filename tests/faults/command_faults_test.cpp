// Faults a careless or hostile user makes with the program itself: outputs that are devices, pipes,
// folders or one of the inputs, a file already at the output, a full disk under the output,
// two exports sharing a data directory in the same second, exports stopped by a signal, and
// inputs without bounds (huge host message arguments, script lines and numbers). In each case
// nothing the program did not create is removed, truncated or replaced, and the error is one
// line that starts with "vantrel: ".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "app/video_check.h"
#include "engine/core/player.h"
#include "faults/fault_host.h"
#include "module/bridge/host_call.h"
#include "module/content/content_fixture.h"
#include "module/preview/preview_controller.h"
#include "tests/app/script_runner.h"

namespace vantrel::test {
namespace {

const std::string kVantrel = VANTREL_BINARY_DIR "/bin/vantrel";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path freshDir(const std::string& name) {
  const fs::path d = scratch() / ("cmd-" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + " ";
  return s;
}

// The program as a child process: standard output and error into files, TMPDIR set when given.
class Child {
 public:
  Child(std::vector<std::string> args, const fs::path& tmpdir = {}) {
    static int serial = 0;
    out_ = scratch() / ("cmd-child-" + std::to_string(++serial) + ".out");
    err_ = out_;
    err_.replace_extension(".err");
    args.insert(args.begin(), kVantrel);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string tmp = tmpdir.string();
    pid_ = fork();
    if (pid_ == 0) {
      const int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      if (!tmp.empty()) setenv("TMPDIR", tmp.c_str(), 1);
      execv(argv[0], argv.data());
      _exit(98);
    }
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  pid_t pid() const { return pid_; }
  void signal(int sig) { kill(pid_, sig); }
  /// Exit code, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string err() const { return slurp(err_); }
  std::string out() const { return slurp(out_); }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  fs::path out_, err_;
};

struct Ran {
  int code;
  std::string out, err;
};

Ran run(const std::vector<std::string>& args, const fs::path& tmpdir = {}) {
  Child c(args, tmpdir);
  const int code = c.wait();
  return {code, c.out(), c.err()};
}

// One line on standard error, starting "vantrel: ".
void expectOneErrorLine(const std::string& err) {
  EXPECT_EQ(err.rfind("vantrel: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The export options for a project of ProjectFiles: two photos of `slide` seconds at 360.
std::vector<std::string> exportArgs(const ProjectFiles& f, const std::string& out, double slide = 1,
                                    std::vector<std::string> more = {}) {
  std::vector<std::string> a = {"export", "--theme", f.package, "--template", "SlideshowTheme", "--photos",
                                f.photoA, f.photoB, "--song", f.song, "--slide-seconds", std::to_string(slide),
                                "--quality", "360", "--quiet", "-o", out};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Waits until `ready` or `seconds` pass.
bool waitUntil(const std::function<bool()>& ready, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

bool hasRecording(const fs::path& dir) {
  for (const std::string& n : entries(dir))
    if (n.rfind("Vantrel-", 0) == 0) return true;
  return false;
}

// A recording anywhere under `dir` (the workers of --jobs record in folders of their own there).
bool hasRecordingUnder(const fs::path& dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("Vantrel-", 0) == 0) return true;
  return false;
}

// ---------------------------------------------------------------- outputs

// `-o` naming what is not a file the program may replace: even with -y, the command is refused
// before it runs and the thing at the path is as it was (once, -o /dev/null deleted /dev/null
// and -o PHOTO replaced the photo with the video).
TEST(FaultOutput, WhatIsNotAReplaceableFileIsRefusedAndLeftAlone) {
  const ProjectFiles f = ProjectFiles::make("cmd-outputs");
  const fs::path dir = freshDir("outputs");
  const fs::path fifo = dir / "pipe.mp4";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const fs::path folder = dir / "folder.mp4";
  fs::create_directories(folder);
  const fs::path hardLink = dir / "photo-link.mp4";
  fs::create_hard_link(f.photoA, hardLink);
  const fs::path symLink = dir / "song-link.mp4";
  fs::create_symlink(f.song, symLink);
  const std::string photoBytes = slurp(f.photoA), songBytes = slurp(f.song), packageBytes = slurp(f.package);
  struct Case {
    std::string out, reason;
  } cases[] = {
      {fifo.string(), "is a named pipe"},
      {"/dev/null", "is a character device"},
      {folder.string(), "is a directory"},
      {f.photoA, "is the input"},
      {f.song, "is the input"},
      {f.package, "is the input"},
      {hardLink.string(), "is the input"},
      {symLink.string(), "is the input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const Ran r = run(exportArgs(f, c.out, 1, {"-y"}));
    EXPECT_EQ(r.code, 1);
    expectOneErrorLine(r.err);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  struct stat s{};
  ASSERT_EQ(stat("/dev/null", &s), 0);
  EXPECT_TRUE(S_ISCHR(s.st_mode)) << "/dev/null is still a device";
  ASSERT_EQ(lstat(fifo.c_str(), &s), 0);
  EXPECT_TRUE(S_ISFIFO(s.st_mode));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_symlink(symLink));
  EXPECT_EQ(slurp(f.photoA), photoBytes);
  EXPECT_EQ(slurp(f.song), songBytes);
  EXPECT_EQ(slurp(f.package), packageBytes);
  EXPECT_EQ(joined(entries(dir)), "folder.mp4 photo-link.mp4 pipe.mp4 song-link.mp4 ") << "no temporary file left";

  // The other commands with outputs: pack into its own source, a screenshot over a photo.
  const fs::path src = freshDir("pack-self");
  std::ofstream(src / "T.tmpl.json") << themeTemplate("T");
  const std::string templateBytes = slurp(src / "T.tmpl.json");
  Ran p = run({"pack", src.string(), "-y", "-o", (src / "T.tmpl.json").string()});
  EXPECT_EQ(p.code, 1);
  expectOneErrorLine(p.err);
  EXPECT_NE(p.err.find("is the input"), std::string::npos) << p.err;
  EXPECT_EQ(slurp(src / "T.tmpl.json"), templateBytes);
  Ran s2 = run({"preview", "--theme", f.package, "--template", "SlideshowTheme", "--photos", f.photoA, "--song", f.song,
                "--quiet", "--frames", "2", "-y", "--screenshot", f.photoA});
  EXPECT_EQ(s2.code, 1);
  expectOneErrorLine(s2.err);
  EXPECT_EQ(slurp(f.photoA), photoBytes);
}

// FFmpeg's convention: an existing output is replaced only with -y; -n never replaces it; with
// neither the command is refused with a message.
TEST(FaultOutput, AnExistingOutputIsReplacedOnlyWithY) {
  const fs::path src = freshDir("pack-policy");
  std::ofstream(src / "T.tmpl.json") << themeTemplate("T");
  const fs::path out = freshDir("pack-policy-out") / "t.pkg";
  struct Case {
    std::vector<std::string> flags;
    int code;
    bool replaced;
    const char* message;
  } cases[] = {
      {{}, 1, false, "already exists; give -y to replace it"},
      {{"-n"}, 1, false, "already exists and -n keeps it"},
      {{"--no-overwrite"}, 1, false, "already exists and -n keeps it"},
      {{"-y", "-n"}, 2, false, "excludes"},
      {{"-y"}, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.flags));
    std::ofstream(out) << "the user's file";
    std::vector<std::string> args = {"pack", src.string(), "-o", out.string()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const Ran r = run(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.replaced) {
      EXPECT_EQ(slurp(out).substr(0, 2), "PK");
    } else {
      EXPECT_EQ(slurp(out), "the user's file");
      expectOneErrorLine(r.err);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(entries(out.parent_path()).size(), 1u) << joined(entries(out.parent_path()));

  // The export checks before it runs.
  const ProjectFiles f = ProjectFiles::make("cmd-policy");
  const fs::path video = freshDir("export-policy") / "v.mp4";
  std::ofstream(video) << "an earlier video";
  const Ran r = run(exportArgs(f, video.string()));
  EXPECT_EQ(r.code, 1);
  expectOneErrorLine(r.err);
  EXPECT_NE(r.err.find("give -y to replace it"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(video), "an earlier video");
}

// A full disk under the output: the file already there (which -y allows to replace) is kept
// whole, nothing else is left in its folder, and the message says the disk is full.
TEST(FaultDisk, FullDiskWithAFileAlreadyAtTheOutput) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root (CI runs as root)";
  const fs::path dir = freshDir("full-disk");
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    fs::path d;
    ~Unmount() { umount2(d.c_str(), MNT_DETACH); }
  } unmount{dir};
  const fs::path out = dir / "video.mp4";
  // The tmpfs is all but full: three pages are left, far less than the video needs.
  std::string earlier((2048 - 12) * 1024, 'v');
  for (size_t i = 0; i < earlier.size(); i += 4096) earlier[i] = static_cast<char>('a' + (i / 4096) % 26);
  {
    std::ofstream o(out, std::ios::binary);
    o << earlier;
    ASSERT_TRUE(o.good()) << "the earlier video fits";
  }
  const ProjectFiles f = ProjectFiles::make("cmd-full");
  const Ran r = run(exportArgs(f, out.string(), 1, {"-y"}));
  EXPECT_EQ(r.code, 1) << r.err;
  expectOneErrorLine(r.err);
  EXPECT_NE(r.err.find("no space left"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(".vantrel-"), std::string::npos) << "the message names the user's file: " << r.err;
  EXPECT_TRUE(slurp(out) == earlier) << "the file at the output is whole";
  EXPECT_EQ(joined(entries(dir)), "video.mp4 ");
}

// ---------------------------------------------------------------- recordings

// Two exports sharing a data directory in the same second once wrote one file at the same time
// (one handed over a video that did not play), and a recording truncated a file of the same name.
// Names already in the directory, on either clock, for the next minute and a half are left alone.
TEST(FaultRecording, TwoExportsSharingADataDirectoryInTheSameSecond) {
  const ProjectFiles f = ProjectFiles::make("cmd-shared");
  const fs::path data = freshDir("shared-data");
  const fs::path outs = freshDir("shared-out");
  std::map<std::string, std::string> taken;
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now - 2; t < now + 90; ++t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    for (const char* format : {"Vantrel-%d%m%y-%H%M%S.mp4", "Vantrel-%d%m%y-%I%M%S.mp4"}) {
      char name[64];
      std::strftime(name, sizeof name, format, &tm);
      taken[name] = std::string("the user's video ") + name;
    }
  }
  for (const auto& [name, text] : taken) std::ofstream(data / name) << text;
  Child a(exportArgs(f, (outs / "a.mp4").string(), 1, {"--data-dir", data.string()}));
  Child b(exportArgs(f, (outs / "b.mp4").string(), 1, {"--data-dir", data.string()}));
  EXPECT_EQ(a.wait(), 0) << a.err();
  EXPECT_EQ(b.wait(), 0) << b.err();
  for (const char* name : {"a.mp4", "b.mp4"}) EXPECT_EQ(app::videoProblem((outs / name).string(), true), "") << name;
  for (const auto& [name, text] : taken) EXPECT_EQ(slurp(data / name), text) << name;
  EXPECT_EQ(entries(data).size(), taken.size()) << "the recordings left the data directory: " << joined(entries(data));
}

// An export that has taken its recording away to the output leaves alone a file another export
// makes under the freed name before this one ends (it once removed "its" recording by name at
// its end, and so the other export's).
TEST(FaultRecording, AFileMadeUnderAFreedRecordingNameIsLeftAlone) {
  const ProjectFiles f = ProjectFiles::make("cmd-freed");
  const fs::path data = freshDir("freed-data");
  const fs::path out = freshDir("freed-out") / "a.mp4";
  Child a(exportArgs(f, out.string(), 1, {"--data-dir", data.string(), "--jobs", "1"}));
  std::string name;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const std::string& n : entries(data))
          if (n.rfind("Vantrel-", 0) == 0) name = n;
        return !name.empty();
      },
      120))
      << a.err();
  // The moment the recording leaves for the output, "another export" records under its name.
  std::error_code ec;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (fs::exists(data / name, ec) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  std::ofstream(data / name) << "another export's video";
  EXPECT_EQ(a.wait(), 0) << a.err();
  EXPECT_EQ(app::videoProblem(out.string(), true), "");
  EXPECT_EQ(slurp(data / name), "another export's video");
}

// ---------------------------------------------------------------- stops

// SIGINT and SIGTERM during an export: it stops, removes what it made (its temporary folder, the
// partial recording in the data directory, or the workers' in theirs), leaves the output as it
// was and exits 130 or 143.
TEST(FaultStop, InterruptOrTerminateDuringAnExport) {
  const ProjectFiles f = ProjectFiles::make("cmd-stop");
  struct Case {
    int sig, code;
    const char* jobs;
  };
  for (const Case& k : {Case{SIGINT, 130, "1"}, Case{SIGTERM, 143, "3"}}) {
    const int sig = k.sig, code = k.code;
    SCOPED_TRACE(std::string(strsignal(sig)) + ", --jobs " + k.jobs);
    const fs::path tmp = freshDir("stop-tmp-" + std::to_string(sig));
    const fs::path data = freshDir("stop-data-" + std::to_string(sig));
    const fs::path out = freshDir("stop-out-" + std::to_string(sig)) / "video.mp4";
    std::ofstream(out) << "an earlier video";
    Child c(exportArgs(f, out.string(), 30, {"-y", "--data-dir", data.string(), "--jobs", k.jobs}), tmp);
    ASSERT_TRUE(waitUntil([&] { return hasRecording(data) || hasRecordingUnder(tmp); }, 120))
        << "the recording did not start: " << c.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.signal(sig);
    EXPECT_EQ(c.wait(), code) << c.err();
    EXPECT_NE(c.err().find("stopped by"), std::string::npos) << c.err();
    EXPECT_EQ(slurp(out), "an earlier video");
    EXPECT_EQ(joined(entries(out.parent_path())), "video.mp4 ");
    EXPECT_EQ(joined(entries(data)), "") << "the partial recording is removed";
    EXPECT_EQ(joined(entries(tmp)), "") << "the temporary folder is removed";
  }
}

// After SIGKILL nothing can clean up at once; the next run removes the temporary folders of dead
// processes of this user (and only those). A preview has a folder of its own too, not a name
// shared by every user of the machine.
TEST(FaultStop, AfterSigkillTheNextRunCleansUp) {
  const ProjectFiles f = ProjectFiles::make("cmd-kill");
  const fs::path tmp = freshDir("kill-tmp");
  const fs::path out = freshDir("kill-out") / "video.mp4";
  // A folder of a live process (pid 1) of the same form stays.
  const fs::path alive = tmp / "vantrel-export-1-keepme";
  fs::create_directories(alive);
  // One process, whose folder holds the recording (workers of --jobs each have their own).
  Child c(exportArgs(f, out.string(), 30, {"--jobs", "1"}), tmp);
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const std::string& n : entries(tmp))
          if (n.rfind("vantrel-export-" + std::to_string(c.pid()) + "-", 0) == 0 && hasRecording(tmp / n)) return true;
        return false;
      },
      120))
      << c.err();
  c.signal(SIGKILL);
  EXPECT_EQ(c.wait(), 128 + SIGKILL);
  EXPECT_EQ(entries(tmp).size(), 2u) << "SIGKILL leaves its folder: " << joined(entries(tmp));
  const Ran p = run({"preview", "--theme", f.package, "--template", "SlideshowTheme", "--photos", f.photoA, "--song",
                     f.song, "--quiet", "--frames", "1"},
                    tmp);
  EXPECT_EQ(p.code, 0) << p.err;
  EXPECT_EQ(joined(entries(tmp)), "vantrel-export-1-keepme ") << "the dead run's folder and the preview's are gone";
  EXPECT_FALSE(fs::exists(out));
}

// ---------------------------------------------------------------- unbounded inputs

// Ten million empty fields once took gigabytes: an argument over 1 MiB is refused before it is
// queued, a list of more than 1000 fields by its handler, and nothing changes.
TEST(FaultInputs, HugeHostMessageArgumentsAreRefusedAndChangeNothing) {
  const ProjectFiles files = ProjectFiles::make("cmd-huge");
  FaultHost h(freshDir("huge-data").string());
  h.loadProject(files);
  const ProjectState before = ProjectState::now();
  const std::vector<std::string> paths = PreviewController::instance->Card_splitPath;
  const std::string huge(10 << 20, '?');
  const std::string many(kMaxListFields + 500, '?');  // 1501 fields
  struct Case {
    const char* object;
    const char* operation;
    const std::string& argument;
    std::string logged;
  } cases[] = {
      {"ThemeLoader", "ChangeImages", huge, "Host message ThemeLoader.ChangeImages refused: its argument is 10485760 bytes"},
      {"ThemeLoader", "DownloadAssetBundle", huge, "Host message ThemeLoader.DownloadAssetBundle refused"},
      {"PreviewController", "GetSelectedImgPath", huge, "Host message PreviewController.GetSelectedImgPath refused"},
      {"ThemeLoader", "ChangeImages", many, "ChangeImages refused: the list has 1501 fields, more than 1000"},
      {"ThemeLoader", "DownloadAssetBundle", many, "DownloadAssetBundle refused: the list has 1501 fields"},
      {"PreviewController", "GetSelectedImgPath", many, "GetSelectedImgPath refused: the list has 1501 fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    const int dialogs = h.calls("ShowDailog");
    h.send(c.object, c.operation, c.argument);
    h.frames(3);
    EXPECT_EQ(h.logged(c.logged), 1) << h.dump().substr(0, 4000);
    EXPECT_EQ(ProjectState::now(), before);
    EXPECT_EQ(PreviewController::instance->Card_splitPath, paths);
    EXPECT_EQ(h.calls("ShowDailog"), dialogs) << "no waiting dialog";
  }
  h.expectPreviewUsable();
}

// Script lines: a bad line is echoed as a short prefix, and numbers out of the documented range
// (frames up to 108000, seconds up to 1800) are malformed lines, not runs of no frames or runs
// without end.
TEST(FaultInputs, ScriptLinesAndNumbersOutOfRange) {
  const ScriptRun unknown = runScriptText(std::string(10 << 20, 'x') + "\n");
  EXPECT_EQ(unknown.code, 2);
  EXPECT_LT(unknown.errors.size(), 200u) << unknown.errors.substr(0, 300);
  EXPECT_NE(unknown.errors.find("unknown command 'xxxx"), std::string::npos);
  for (const char* line : {"frames 99999999999999999999", "frames 1e18", "frames 108001", "frames -1", "run 1e308",
                           "run 1801", "run inf", "until-call LoadVideo 1e9"}) {
    SCOPED_TRACE(line);
    const ScriptRun r = runScriptText(std::string(line) + "\n");
    EXPECT_EQ(r.code, 2) << r.dump();
    EXPECT_NE(r.errors.find("must be a number from 0 to"), std::string::npos) << r.errors;
  }
}

// The command line: numbers out of range are usage errors (exit 2) with one clear line, as are
// unknown options and missing ones (CLI11 gave 105, 106 and 109 and a self-contradicting range).
TEST(FaultInputs, CommandLineNumbersOutOfRangeAreUsageErrors) {
  const ProjectFiles f = ProjectFiles::make("cmd-numbers");
  const std::vector<std::string> project = {"--theme", f.package, "--template", "SlideshowTheme", "--photos", f.photoA,
                                            "--song", f.song};
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"export", {"--slide-seconds", "300000"}, "--slide-seconds: must be a number from 0.1 to 600 (seconds), not '300000'"},
      {"export", {"--slide-seconds", "0"}, "must be a number from 0.1 to 600"},
      {"export", {"--slide-seconds", "-1"}, "must be a number from 0.1 to 600"},
      {"export", {"--slide-seconds", "inf"}, "must be a number from 0.1 to 600"},
      {"export", {"--slide-seconds", "1e308"}, "must be a number from 0.1 to 600"},
      {"preview", {"--frames", "-5"}, "--frames: must be a whole number from 0 to 108000"},
      {"preview", {"--frames", "99999999999999999999"}, "must be a whole number from 0 to 108000"},
      {"preview", {"--every", "0"}, "--every: must be a whole number from 1 to 108000"},
      {"export", {"--bogus"}, "--bogus"},
      {"export", {"--quality", "1080"}, "--quality"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + joined(c.args));
    std::vector<std::string> args = {c.command};
    args.insert(args.end(), project.begin(), project.end());
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.command == "export") args.insert(args.end(), {"-o", (scratch() / "cmd-never.mp4").string()});
    const Ran r = run(args);
    EXPECT_EQ(r.code, 2);
    expectOneErrorLine(r.err);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_LT(r.err.size(), 200u) << r.err;
  }
  const Ran missing = run({"export", "--theme", f.package});
  EXPECT_EQ(missing.code, 2);
  expectOneErrorLine(missing.err);
  EXPECT_FALSE(fs::exists(scratch() / "cmd-never.mp4"));
}

// A template that does not load is reported with its reason, as `vantrel inspect` shows it, not
// only as the module's "could not be loaded".
TEST(FaultMessages, ATemplateThatDoesNotLoadGivesItsReason) {
  std::string deep = R"({"name": "leaf"})";
  for (int i = 0; i < 250; ++i) deep = R"({"name": "n", "children": [)" + deep + "]}";
  const std::string package = writePackage("cmd-deep/deep.pkg", {{"Deep", R"({"roots": [)" + deep + "]}"}});
  const ProjectFiles f = ProjectFiles::make("cmd-deep-project");
  const std::vector<std::string> base = {"export", "--photos", f.photoA, "--song", f.song, "--quiet",
                                         "-o", (scratch() / "cmd-deep.mp4").string()};
  for (const std::vector<std::string>& which :
       {std::vector<std::string>{"--theme", package, "--template", "Deep"},
        std::vector<std::string>{"--theme", f.package, "--template", "SlideshowTheme", "--overlay", package + ":Deep"},
        std::vector<std::string>{"--theme", f.package, "--template", "SlideshowTheme", "--particle", package + ":Deep"}}) {
    SCOPED_TRACE(joined(which));
    std::vector<std::string> args = base;
    args.insert(args.end(), which.begin(), which.end());
    const Ran r = run(args);
    EXPECT_EQ(r.code, 1);
    expectOneErrorLine(r.err);
    EXPECT_NE(r.err.find("nested too deeply"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vantrel inspect"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(scratch() / "cmd-deep.mp4"));
}

}  // namespace
}  // namespace vantrel::test
