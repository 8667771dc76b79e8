// Fuzz target for host message sequences: the scripted host runs the module while the bytes pick
// a sequence of steps and the frames between them. A step is a host message (any object and
// operation the host can address) with an argument, a control used, device input, or an answer
// the host gives from then on to one of the module's calls. Arguments are raw texts, numbers at
// the edges of their ranges, field lists naming the sample and test packages with their
// templates, photo lists and songs, or fields put together at random. A logged failure is fine;
// a crash, a leak or undefined behaviour is a finding.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/script.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"

namespace {

struct Answer {
  std::string method, object, operation;
};

struct Vocabulary {
  std::vector<std::pair<std::string, std::string>> messages;  // object, operation
  std::vector<std::pair<std::string, std::string>> themes;    // template, package path
  std::vector<std::pair<std::string, std::string>> particles;
  std::vector<std::string> photos, songs;
  std::vector<std::string> words;  // argument pieces
  std::vector<Answer> answers;
  std::string dataDir;
};

bool exists(const std::string& path) { return std::filesystem::exists(path); }

const Vocabulary& vocabulary() {
  static const Vocabulary v = [] {
    vantrel::setLogToStderr(false);
    Vocabulary out;
    for (const char* receiver :
         {"PreviewController", "PreviewTexture", "screenResolutionManage", "ThemeLoader", "LoadOverlayFrame",
          "SoundReturn", "getTextData", "SlideManager", "videoPreviewTimeManager", "dontDestroyScript", "AudioLoad",
          "ReplayCam"}) {
      const vantrel::TypeInfo* type = vantrel::Registry::find(receiver);
      for (const vantrel::TypeInfo* t = type; t; t = t->base)
        for (const vantrel::OpInfo& op : t->ops) out.messages.emplace_back(receiver, op.name);
    }

    // The packed test themes (when the tests are built) and the sample themes beside their songs.
    const std::string tests = VANTREL_FUZZ_PACKAGES;
    for (const auto& [name, file] : std::vector<std::pair<std::string, std::string>>{
             {"Tiny", "tiny-theme"}, {"Second", "tiny-theme"}, {"PhotoTheme", "photo-theme"},
             {"SlideshowTheme", "slideshow-theme"}, {"Elements", "scene-elements"}})
      if (exists(tests + "/" + file + ".pkg")) out.themes.emplace_back(name, tests + "/" + file + ".pkg");
    const std::string samples = VANTREL_FUZZ_SAMPLES;
    for (const auto& [name, file] : std::vector<std::pair<std::string, std::string>>{
             {"PhotoClassic", "photo-classic"}, {"PhotoMosaic", "photo-mosaic"}, {"SlideshowGlide", "slideshow-glide"},
             {"LightLeak", "lightleak"}, {"Polaroid", "polaroid"}, {"Sparkles", "sparkles"}}) {
      const std::string pkg = samples + "/" + file + ".pkg";
      if (!exists(pkg)) continue;
      (name == "Sparkles" ? out.particles : out.themes).emplace_back(name, pkg);
      if (exists(samples + "/" + file + ".m4a")) out.songs.push_back(samples + "/" + file + ".m4a");
    }
    // Seed files of the other targets: small packages, photos and songs.
    const std::string corpus = VANTREL_FUZZ_CORPUS;
    out.themes.emplace_back("Tiny", corpus + "/package_reader/tiny-theme.pkg");
    out.themes.emplace_back("Tiny", corpus + "/package_reader/images.pkg");
    for (const char* f : {"/image_loader/small.jpg", "/image_loader/small.png", "/image_loader/exif6.jpg",
                          "/image_loader/gray.png"})
      out.photos.push_back(corpus + f);
    for (const char* f : {"/audio_decoder/tone.wav", "/audio_decoder/tone.mp3", "/audio_decoder/tone.ogg"})
      out.songs.push_back(corpus + f);

    out.words = {"", "0", "1", "2", "3", "4", "-1", "33", "144", "360", "480", "720", "0.5", "-0.0", "1e39", "NaN",
                 "2147483647", "-2147483648", "99999999999999999999", "true", "false", "/nonexistent/file",
                 "{\"Bdate\":\"1\",\"Bmonth\":\"May\",\"data\":[\"A\",\"B\"]}", "{\"data\":[1]}", "{\"data\":[]}"};
    for (const auto& t : out.themes) out.words.insert(out.words.end(), {t.first, t.second});
    for (const auto& t : out.particles) out.words.insert(out.words.end(), {t.first, t.second});
    out.words.insert(out.words.end(), out.photos.begin(), out.photos.end());
    out.words.insert(out.words.end(), out.songs.begin(), out.songs.end());

    // The host's answers to the module's calls, as the desktop host would give them.
    out.answers = {{"CheckVersion", "PreviewTexture", "checkAndroidVersion"},
                   {"getNavigationBarHeight", "screenResolutionManage", "NavigationHeigth"},
                   {"SelectPhotos", "PreviewController", "GetSelectedImgPath"},
                   {"ArrangePhotos", "PreviewController", "GetnullImgPath"},
                   {"AddSound", "SoundReturn", "GetSelectedMusicPath"},
                   {"AddSound", "SoundReturn", "GetNullSong"},
                   {"EditInput", "getTextData", "EditText"},
                   {"ChangeTheme", "ThemeLoader", "DownloadAssetBundle"},
                   {"ChangeTheme", "PreviewController", "BackThemeSelector"},
                   {"OpenDuration", "SlideManager", "ChangeDuration"},
                   {"OpenParticale", "ThemeLoader", "changeParticle"},
                   {"OpenOverlay", "LoadOverlayFrame", "LoadOverlay"},
                   {"OpenFrame", "LoadOverlayFrame", "LoadFrame"},
                   {"SaveVideo", "PreviewController", "SaveVideo"},
                   {"SaveVideo", "PreviewTexture", "CheckWatermarkStatus"},
                   {"SaveVideo", "PreviewController", "SaveCancle"},
                   {"backToMain", "PreviewController", "StayHere"},
                   {"backToMain", "PreviewController", "ExitFromPreview"},
                   {"createVideo", "AudioLoad", "addAudioSuccess"},
                   {"WithAudiocreateVideo", "AudioLoad", "addAudioFail"},
                   {"RemoveWatermark", "PreviewTexture", "waterMarkDialogClose"}};

    const char* tmp = std::getenv("TMPDIR");
    out.dataDir = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_host_messages." + std::to_string(getpid());
    return out;
  }();
  return v;
}

template <typename T>
const T& pick(FuzzedDataProvider& in, const std::vector<T>& from) {
  return from[in.ConsumeIntegralInRange<size_t>(0, from.size() - 1)];
}

// A field list the handlers accept in form: a theme list (template, package, song, particle
// template, particle package), a two-field list, or photo paths; any field may be left empty.
std::string wellFormedList(FuzzedDataProvider& in, const Vocabulary& v) {
  auto maybe = [&](const std::string& s) { return in.ConsumeIntegralInRange(0, 7) == 0 ? std::string() : s; };
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: {
      const auto& theme = pick(in, v.themes);
      std::string list = maybe(theme.first) + "?" + maybe(theme.second) + "?" + (in.ConsumeBool() ? pick(in, v.songs) : "");
      if (!v.particles.empty() && in.ConsumeBool()) {
        const auto& particle = pick(in, v.particles);
        list += "?" + maybe(particle.first) + "?" + maybe(particle.second);
      } else {
        list += in.ConsumeBool() ? "??" : "?";
      }
      return list;
    }
    case 1: {
      const auto& p = in.ConsumeBool() || v.particles.empty() ? pick(in, v.themes) : pick(in, v.particles);
      return maybe(p.first) + "?" + maybe(p.second);
    }
    default: {
      std::string list;
      const int n = in.ConsumeIntegralInRange(1, 6);
      for (int i = 0; i < n; ++i) list += (i ? "?" : "") + maybe(pick(in, v.photos));
      return list;
    }
  }
}

std::string argument(FuzzedDataProvider& in, const Vocabulary& v) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return in.ConsumeRandomLengthString(64);
    case 1:
      return pick(in, v.words);
    case 2:
      return wellFormedList(in, v);
    default: {
      std::string out;
      const int fields = in.ConsumeIntegralInRange(1, 5);
      for (int i = 0; i < fields; ++i) {
        if (i) out += '?';
        out += in.ConsumeBool() ? pick(in, v.words) : in.ConsumeRandomLengthString(16);
      }
      return out;
    }
  }
}

// The argument as a script line writes it: \n for a line feed, \\ for a backslash.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += ' ';
    else out += c;
  }
  return out;
}

std::string withArgument(const std::string& line, const std::string& arg) {
  return line + (arg.empty() ? "" : " " + escaped(arg)) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Vocabulary& v = vocabulary();
  FuzzedDataProvider in(data, size);
  std::string script;
  for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
    const int kind = in.ConsumeIntegralInRange(0, 15);
    if (kind <= 10) {
      const auto& message = pick(in, v.messages);
      script += withArgument("send " + message.first + " " + message.second, argument(in, v));
    } else if (kind == 11) {
      const auto& message = pick(in, v.messages);
      script += "click " + message.first + " " + message.second + "\n";
    } else if (kind == 12) {
      const Answer& a = pick(in, v.answers);
      script += withArgument("answer " + a.method + " " + a.object + " " + a.operation, argument(in, v));
    } else if (kind == 13) {
      script += "fail " + pick(in, v.answers).method + "\n";
    } else {
      static const std::vector<std::string> input = {"key back",  "tap",       "pause-app",  "resume-app",
                                                     "focus on",  "focus off", "toggle mute"};
      script += pick(in, input) + "\n";
    }
    script += "frames " + std::to_string(in.ConsumeIntegralInRange(0, 4)) + "\n";
  }
  script += "frames 2\n";
  std::filesystem::remove_all(v.dataDir);
  std::filesystem::create_directories(v.dataDir);
  vantrel::app::ScriptOptions options;
  options.dataDir = v.dataDir;
  options.scriptPath = "fuzz.script";
  std::istringstream script_in(script);
  std::ostringstream out, err;
  const int code = vantrel::app::runScript(options, script_in, out, err);
  if (code == 2) __builtin_trap();  // every generated line is well formed
  return 0;
}
