// Fuzz target for host message sequences: the scripted host runs the module while the bytes pick
// a sequence of host messages (any object and operation the host can address), their arguments
// (raw texts, numbers, field lists naming the sample packages, photos and songs) and the frames
// between them. A logged failure is fine; a crash, a leak or undefined behaviour is a finding.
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

struct Vocabulary {
  std::vector<std::pair<std::string, std::string>> messages;  // object, operation
  std::vector<std::string> words;                            // argument pieces
  std::string dataDir;
};

const Vocabulary& vocabulary() {
  static const Vocabulary v = [] {
    vantrel::setLogToStderr(false);
    Vocabulary out;
    for (const char* receiver :
         {"PreviewController", "PreviewTexture", "screenResolutionManage", "ThemeLoader", "LoadOverlayFrame",
          "SoundReturn", "getTextData", "SlideManager", "videoPreviewTimeManager", "dontDestroyScript", "AudioLoad"}) {
      const vantrel::TypeInfo* type = vantrel::Registry::find(receiver);
      for (const vantrel::TypeInfo* t = type; t; t = t->base)
        for (const vantrel::OpInfo& op : t->ops) out.messages.emplace_back(receiver, op.name);
    }
    out.words = {"", "0", "1", "2", "-1", "3", "33", "144", "0.5", "1e39", "NaN", "99999999999999999999",
                 "Tiny", "Second", "PhotoTheme", "SlideshowTheme", "{\"Bdate\":\"1\",\"Bmonth\":\"May\",\"data\":[\"A\",\"B\"]}",
                 "{\"data\":[1]}", "/nonexistent/file", "true", "false"};
    const std::string corpus = VANTREL_FUZZ_CORPUS;
    for (const char* f : {"/package_reader/tiny-theme.pkg", "/package_reader/images.pkg", "/package_reader/refs.pkg",
                          "/image_loader/small.jpg", "/image_loader/small.png", "/image_loader/exif6.jpg",
                          "/audio_decoder/tone.wav", "/audio_decoder/tone.mp3"})
      out.words.push_back(corpus + f);
    const std::string packages = VANTREL_FUZZ_PACKAGES;
    for (const char* f : {"/tiny-theme.pkg", "/photo-theme.pkg", "/slideshow-theme.pkg", "/scene-elements.pkg"})
      if (std::filesystem::exists(packages + f)) out.words.push_back(packages + f);
    const char* tmp = std::getenv("TMPDIR");
    out.dataDir = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_host_messages." + std::to_string(getpid());
    return out;
  }();
  return v;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Vocabulary& v = vocabulary();
  FuzzedDataProvider in(data, size);
  std::string script;
  for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
    const auto& [object, operation] = v.messages[in.ConsumeIntegralInRange<size_t>(0, v.messages.size() - 1)];
    std::string argument;
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0:
        argument = in.ConsumeRandomLengthString(64);
        break;
      case 1:
        argument = v.words[in.ConsumeIntegralInRange<size_t>(0, v.words.size() - 1)];
        break;
      default: {
        const int fields = in.ConsumeIntegralInRange(1, 5);
        for (int i = 0; i < fields; ++i) {
          if (i) argument += '?';
          argument += in.ConsumeBool() ? v.words[in.ConsumeIntegralInRange<size_t>(0, v.words.size() - 1)]
                                       : in.ConsumeRandomLengthString(16);
        }
      }
    }
    script += "send " + object + " " + operation + (argument.empty() ? "" : " " + escaped(argument)) + "\n";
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
