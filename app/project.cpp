/*
 * Turns the options that describe a slideshow project into checked files, and then into a theme
 * loaded in a running host session. Options are bound to a ProjectOptions by the parser, checked
 * and completed in place by checkProject, and then sent as messages by loadProject, which runs
 * frames until the module answers or its log shows a failure. checkProject has to come first,
 * because the later steps split PKG:NAME values and use the song path without testing them again.
 * The checking and loading functions report through their returned string: empty means success,
 * other text is the problem to show the user.
 */
#include "app/project.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/cli.h"
#include "app/host_session.h"
#include "app/sample_packages.h"
#include "app/stop_signal.h"
#include "engine/assets/asset_package.h"
#include "engine/core/template.h"
#include "engine/core/player.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/content/load_overlay_frame.h"
#include "module/content/theme_parts.h"
#include "module/content/text_data.h"

namespace vantrel::app {
namespace fs = std::filesystem;

namespace {

// The song extensions looked for beside a package, in this order.
const char* const kSongExtensions[] = {".mp3", ".m4a", ".aac", ".ogg", ".opus", ".flac", ".wav"};

// The separator goes before each item but the first, so empty items still keep their place:
// loadProject relies on this for fields that are not given.
std::string join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
  return out;
}

// The host's messages separate their fields with '?' and the module reads one line of text per
// field: a path or name holding either would be read as other fields.
std::string fieldProblem(const std::string& what, const std::string& text) {
  if (text.find('?') != std::string::npos) return what + " '" + text + "' holds a '?', which cannot be sent to the module";
  if (text.find_first_of("\n\r") != std::string::npos) return what + " holds a line break";
  return {};
}

// The error_code overloads keep file system errors from throwing; a path that cannot be examined
// is reported as not existing. Opening the file is what finds missing read permission. A good file
// is still refused when its path holds a character the messages cannot carry.
std::string readableFile(const std::string& what, const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return what + " " + path + " does not exist";
  if (!fs::is_regular_file(path, ec)) return what + " " + path + " is not a file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return what + " " + path + " cannot be read";
  return fieldProblem(what, path);
}

// A JPEG or PNG by its first bytes (the module decodes it; this only catches what is plainly not
// a photo before an export starts).
std::string photoProblem(const std::string& path) {
  if (std::string p = readableFile("photo", path); !p.empty()) return p;
  std::ifstream in(path, std::ios::binary);
  unsigned char head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // gcount guards against short files: a JPEG needs three bytes read, while a PNG needs all eight
  // even though only four are compared. An empty file matches neither and is refused.
  const bool jpeg = in.gcount() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  const bool png = in.gcount() == 8 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
  if (!jpeg && !png) return "photo " + path + " is not a JPEG or PNG image";
  return {};
}

// Declared ahead because packagedProblem calls it before its definition. The default for asTheme
// stands here only, since C++ does not allow the definition to repeat it.
std::string templateProblem(const std::string& packagePath, const std::string& name, bool asTheme = false);

std::string packagedProblem(const std::string& option, const std::string& value, PackagedName* out) {
  // The last colon splits the value, so a package path may hold colons but a template name may
  // not: "a:b.pkg:Snow" gives package "a:b.pkg" and name "Snow". A missing colon, an empty package
  // (":Snow") and an empty name ("b.pkg:") are all refused.
  const size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
    return option + " must be PKG:NAME, not '" + value + "'";
  out->package = value.substr(0, colon);
  out->name = value.substr(colon + 1);
  if (std::string p = readableFile(option + " package", out->package); !p.empty()) return p;
  if (std::string p = fieldProblem(option + " name", out->name); !p.empty()) return p;
  return templateProblem(out->package, out->name);
}

// What a template plainly is when it is not a theme: the option of the decoration whose data
// component it holds, or empty. A theme is played by a slideshow or a photo theme; only those end
// their recording.
std::string decorationKind(const Template& t) {
  // Looks through the components of every object for an exact type name, and skips components that
  // have no type.
  auto holds = [&t](const char* type) {
    for (const TemplateObject& o : t.objects)
      for (const TemplateComponent& c : o.components)
        if (c.type && c.type->name == type) return true;
    return false;
  };
  // This test comes first so that a theme which also carries frame, overlay or particle data is
  // not taken for a decoration. The words returned below double as option names: templateProblem
  // puts "--" before them in its message.
  if (holds("SlideShowTemplate") || holds("VideoImageLoop")) return {};
  if (holds("FrameData")) return "frame";
  if (holds("OverlayData")) return "overlay";
  if (holds("ParticleData")) return "particle";
  return {};
}

// The package opens and its template `name` loads as the module will load it, so that a template
// that cannot be used is reported with its reason (the module's own log gives only that it could
// not be loaded). Given as the theme (`asTheme`), a template that plainly is a decoration is
// refused with the option it belongs to.
std::string templateProblem(const std::string& packagePath, const std::string& name, bool asTheme) {
  std::string error;
  Ref<AssetPackage> package = AssetPackage::LoadFromFile(packagePath, &error);
  if (!package.get()) return "package " + packagePath + " cannot be used: " + error;
  const std::vector<std::string> names = package->templateNames();
  std::string problem;
  // From here on a problem is stored rather than returned, so that the package is unloaded whether
  // the name is missing, loading throws or all is well.
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    problem = "package " + packagePath + " has no template '" + name + "' (it has: " +
              (names.empty() ? std::string("none") : join(names, ", ")) + ")";
  } else {
    try {
      Ref<Object> loaded = package->LoadAsset(name, &Template::staticType());
      const auto* t = dynamic_cast<const Template*>(loaded.get());
      // The kind is only looked up for a theme. Templates given as decorations come with asTheme
      // false and are only required to load.
      if (const std::string kind = asTheme && t ? decorationKind(*t) : std::string(); !kind.empty())
        problem = "the template '" + name + "' in " + packagePath + " is " + (kind == "overlay" ? "an " : "a ") + kind +
                  ", not a theme; give it as --" + kind + " " + packagePath + ":" + name + " with a theme's template";
    } catch (const std::exception& e) {
      problem = "the template '" + name + "' in " + packagePath + " cannot be loaded: " + e.what() +
                "; vantrel inspect " + packagePath + " shows its trees";
    }
  }
  package->Unload(false);
  return problem;
}

// Needs a value that packagedProblem has accepted. Without a colon, npos + 1 wraps to 0 and both
// fields would be the whole value.
PackagedName split(const std::string& value) {
  const size_t colon = value.rfind(':');
  return {value.substr(0, colon), value.substr(colon + 1)};
}

}  // namespace

// The options write straight into the fields of o, so o must outlive the parsing of cmd. A field
// whose option is not given keeps the value it had.
void addProjectOptions(CLI::App* cmd, ProjectOptions& o) {
  cmd->add_option("--theme", o.theme, "The theme's package file, or the name of a sample package (beat-pulse)")
      ->required();
  cmd->add_option("--template", o.templateName, "The theme template in the package")->required();
  cmd->add_option("--photos", o.photos, "The photos (JPEG or PNG), in order")->required()->expected(1, -1);
  cmd->add_option("--song", o.song, "The song (default: a song file beside the package, PKG with a song extension)");
  cmd->add_option("--particle", o.particle, "Particles from a package: PKG:NAME");
  cmd->add_option("--overlay", o.overlay, "An overlay from a package: PKG:NAME");
  cmd->add_option("--frame", o.frame, "A frame from a package: PKG:NAME");
  cmd->add_option("--orientation", o.orientation, "portrait, insta or square (default portrait)")
      ->check(CLI::IsMember({"portrait", "insta", "square"}));
  cmd->add_option("--quality", o.quality, "720, 480 or 360 (default 720)")->check(CLI::IsMember({720, 480, 360}));
  cmd->add_option("--slide-seconds", o.slideSeconds, "Seconds per slide, 0.1 to 600 (default 3)")
      ->check(numberIn(kMinSlideSeconds, kMaxSlideSeconds, "(seconds)"));
  cmd->add_option("--name", o.names, "A text of the theme (repeat for several)")->take_all();
  cmd->add_flag("--no-watermark", o.noWatermark, "No watermark");
  cmd->add_option("--motion", o.motion, "The theme's beat-driven motion: on or off (default on)")
      ->check(CLI::IsMember({"on", "off"}));
  cmd->add_option("--data-dir", o.dataDir, "The app's persistent data directory (default: a temporary one)");
  // The callback runs only when the option is given, which lets projectArguments tell a chosen
  // level from the default.
  addLogLevelOption(cmd, o.logLevel)->each([&o](const std::string&) { o.logLevelGiven = true; });
  addFallbackFontsOption(cmd, o.fallbackFonts);
}

// The reverse of addProjectOptions: parsing these arguments gives the same project again. Photos,
// names and fonts repeat their option once per value, which keeps their order. Empty optional
// values are left out, so a new option has to be added in both functions.
std::vector<std::string> projectArguments(const ProjectOptions& o) {
  // "--option=value" throughout: a value may start with a dash.
  std::vector<std::string> a;
  auto add = [&a](const std::string& option, const std::string& value) { a.push_back(option + "=" + value); };
  // 17 significant digits are enough for a double to survive being written and parsed: 0.1 becomes
  // 0.10000000000000001, which reads back as the same value. The default six digits could change
  // it.
  auto number = [](double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
  };
  add("--theme", o.theme);
  add("--template", o.templateName);
  for (const std::string& p : o.photos) add("--photos", p);
  if (!o.song.empty()) add("--song", o.song);
  if (!o.particle.empty()) add("--particle", o.particle);
  if (!o.overlay.empty()) add("--overlay", o.overlay);
  if (!o.frame.empty()) add("--frame", o.frame);
  add("--orientation", o.orientation);
  add("--quality", std::to_string(o.quality));
  add("--slide-seconds", number(o.slideSeconds));
  for (const std::string& n : o.names) add("--name", n);
  if (o.noWatermark) a.push_back("--no-watermark");
  add("--motion", o.motion);
  if (!o.dataDir.empty()) add("--data-dir", o.dataDir);
  // Indexed by the numeric value of the log level, so the order must match that enum. A level
  // added there without a name here would read past the end of the array.
  static const char* const kLevels[] = {"quiet", "error", "warning", "info", "debug"};
  if (o.logLevelGiven) add("--log-level", kLevels[static_cast<int>(o.logLevel)]);
  for (const std::string& f : o.fallbackFonts) add("--fallback-fonts", f);
  return a;
}

void addFallbackFontsOption(CLI::App* cmd, std::vector<std::string>& paths) {
  cmd->add_option("--fallback-fonts", paths,
                  "Fonts (files or folders, in order) for characters a theme's fonts lack "
                  "(default: fontconfig's sans-serif fonts)")
      ->expected(1, -1);
}

// Any other text, "portrait" included, gives 1.
int orientationCode(const std::string& orientation) {
  if (orientation == "insta") return 2;
  if (orientation == "square") return 3;
  return 1;
}

// Changes o as well as checking it: sample names become package paths and an empty song is filled
// in, so callers must go on with the same object. The first problem found ends the check.
std::string checkProject(ProjectOptions& o) {
  // A bare name is a sample package that comes with the program.
  o.theme = resolvePackage(o.theme);
  // Only the part before the last colon is resolved; the colon and name are put back unchanged. A
  // value with no colon, or with nothing before it, is left as it is for packagedProblem to refuse
  // below.
  for (std::string* decoration : {&o.particle, &o.overlay, &o.frame})
    if (const size_t colon = decoration->rfind(':'); colon != std::string::npos && colon > 0)
      *decoration = resolvePackage(decoration->substr(0, colon)) + decoration->substr(colon);
  if (std::string p = readableFile("package", o.theme); !p.empty()) return p;
  if (std::string p = fieldProblem("template", o.templateName); !p.empty()) return p;
  if (std::string p = templateProblem(o.theme, o.templateName, true); !p.empty()) return p;
  if (o.photos.empty()) return "no photos given";
  for (const std::string& photo : o.photos)
    if (std::string p = photoProblem(photo); !p.empty()) return p;
  if (o.song.empty()) {
    o.song = songBeside(o.theme);
    if (o.song.empty()) return "no song: give --song FILE (the package has no song file beside it)";
  }
  if (std::string p = readableFile("song", o.song); !p.empty()) return p;
  // Only the verdict matters here; loadProject splits the values again when it sends them.
  PackagedName unused;
  if (!o.particle.empty())
    if (std::string p = packagedProblem("--particle", o.particle, &unused); !p.empty()) return p;
  if (!o.overlay.empty())
    if (std::string p = packagedProblem("--overlay", o.overlay, &unused); !p.empty()) return p;
  if (!o.frame.empty())
    if (std::string p = packagedProblem("--frame", o.frame, &unused); !p.empty()) return p;
  // A '?' is allowed in these texts, unlike in paths and template names, because loadProject sends
  // them as JSON and not as fields joined by '?'.
  for (const std::string& name : o.names)
    if (name.find_first_of("\n\r") != std::string::npos) return "--name holds a line break";
  // The finite test is needed for NaN, which compares false with both limits and would otherwise
  // pass.
  if (!std::isfinite(o.slideSeconds) || o.slideSeconds < kMinSlideSeconds || o.slideSeconds > kMaxSlideSeconds)
    return "--slide-seconds must be from 0.1 to 600";
  return {};
}

// Checks a theme without the rest of a project. Unlike checkProject it does not resolve sample
// names, so package must already be a path.
std::string themeProblem(const std::string& package, const std::string& templateName) {
  if (std::string p = readableFile("package", package); !p.empty()) return p;
  return templateProblem(package, templateName, true);
}

// Swaps the extension and takes the first file that exists: for "a/beat.pkg" it tries
// "a/beat.mp3", then "a/beat.m4a" and so on. When both are there, the .mp3 wins.
std::string songBeside(const std::string& path) {
  for (const char* ext : kSongExtensions) {
    const fs::path beside = fs::path(path).replace_extension(ext);
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return beside.string();
  }
  return {};
}

// Call after checkProject, so that a song found beside the package is included. A package that
// serves both as theme and as a decoration is listed twice.
std::vector<std::string> projectInputs(const ProjectOptions& o) {
  std::vector<std::string> in{o.theme};
  in.insert(in.end(), o.photos.begin(), o.photos.end());
  if (!o.song.empty()) in.push_back(o.song);
  for (const std::string* p : {&o.particle, &o.overlay, &o.frame})
    if (!p->empty()) in.push_back(split(*p).package);
  return in;
}

namespace {

// The module's failure lines are a fixed prefix followed directly by the message (its log's own
// form, kept as it is there); for the user the prefix is said in words, apart from the message.
struct FailurePrefix {
  const char* prefix;
  const char* meaning;  // nullptr: the line reads well as it is
};
// Prefixes are compared with the start of a line, spaces and colons included, and what follows is
// shown after the meaning: "E4 : no data" becomes "a package cannot be loaded: no data".
const FailurePrefix kFailurePrefixes[] = {
    {"Photo could not be loaded", nullptr},
    {"LoadMusic EX", "the song cannot be read"},
    {"The song could not be read", nullptr},
    {"Theme load failed", nullptr},
    {"DownloadAssetBundle call Ex : ", "the theme cannot be loaded"},
    {"load Ex", "a template cannot be loaded"},
    {"E3 : ", "a package cannot be loaded"},
    {"E4 : ", "a package cannot be loaded"},
    {"E5 : ", "a template cannot be loaded from its package"},
    {"ErrorText : ", "the texts cannot be used"},
    {"EditText respawn failed", nullptr},
    {"particle Camera Add Ex :", "the particles cannot be shown"},
    {"Call particleEnable ex: ", "the particles cannot be shown"},
    {"Video export failed", nullptr},
};

// The first of the module's log lines since `from` that says part of the project could not be
// used (the module goes on without it; an export must not), in the user's words. The engine's
// package line before it, when there is one, gives the reason.
std::string loadFailure(const std::vector<std::string>& log, size_t from) {
  std::string reason;
  for (size_t i = from; i < log.size(); ++i) {
    const std::string& line = log[i];
    // 14 is the length of "AssetPackage: ". Such a line is no failure by itself; the latest one is
    // kept as the reason for a failure line that follows.
    if (line.rfind("AssetPackage: ", 0) == 0) reason = line.substr(14);
    for (const FailurePrefix& f : kFailurePrefixes) {
      if (line.rfind(f.prefix, 0) != 0) continue;
      if (!f.meaning) return line;
      std::string text = std::string(f.meaning) + ": " + line.substr(std::strlen(f.prefix));
      // The reason is added only when the message does not already contain it.
      if (!reason.empty() && text.find(reason) == std::string::npos) text += " (" + reason + ")";
      return text;
    }
    if (line.find(" could not be loaded from ") != std::string::npos)
      return reason.empty() ? line : line + " (" + reason + ")";
  }
  return {};
}

// Runs frames until `ready` or a failure in the log; the failure, or a text naming `what` on a
// timeout, or empty.
std::string waitFor(HostSession& session, const std::function<std::vector<std::string>()>& log, size_t from,
                    const std::function<bool()>& ready, const std::string& what) {
  // The 30 s are counted on the player's unscaled clock, which is read again after each frame.
  const double until = session.player().unscaledTime() + 30;
  for (;;) {
    if (stopSignal()) return "stopped";
    // Failures are looked for before readiness, so a part that is ready but has logged a failure
    // still stops the load. Both come before the first frame, so something already done costs no
    // frame.
    if (std::string f = loadFailure(log(), from); !f.empty()) return f;
    if (ready()) return {};
    if (session.player().unscaledTime() >= until) return what + " did not load within 30 s";
    session.frame();
  }
}

// Six significant digits, unlike the helper in projectArguments. Within the accepted 0.1 to 600
// this never gives an exponent: 2.5 is sent as "2.5" and 3 as "3".
std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

// Expects options that checkProject has accepted. The steps run one after another, each waited for
// before the next is sent, so a timeout can name the part that did not load.
std::string loadProject(HostSession& session, const ProjectOptions& o,
                        const std::function<std::vector<std::string>()>& log) {
  for (int i = 0; i < 2; ++i) session.frame();
  session.send({"ThemeLoader", "themeSize", std::to_string(orientationCode(o.orientation))});
  session.send({"ThemeLoader", "ChangeImages", join(o.photos, "?")});
  session.send({"SlideManager", "ChangeDuration", number(o.slideSeconds)});
  std::string particleName, particlePackage;
  if (!o.particle.empty()) {
    const PackagedName p = split(o.particle);
    particleName = p.name;
    particlePackage = p.package;
  }
  // Taken just before the theme is requested, so older log lines do not count as failures. Every
  // later wait searches from this same point and so also catches a late failure of an earlier
  // step.
  const size_t before = log().size();
  session.send({"ThemeLoader", "DownloadAssetBundle",
                join({o.templateName, o.theme, o.song, particleName, particlePackage}, "?")});
  // When the call does not come in time, a failure line in the log explains it better than the
  // timeout, so that is looked for first.
  if (!session.runUntilCall("CloseDailog", 30)) {
    const std::string f = loadFailure(log(), before);
    return f.empty() ? "the theme did not load within 30 s" : f;
  }
  // The song is read after the theme is shown.
  if (std::string f = waitFor(session, log, before, [] {
        return dontDestroyScript::instance && dontDestroyScript::instance->FinalAudioClip;
      }, "the song"); !f.empty())
    return f;
  if (!o.names.empty()) {
    TextData text;
    text.setData(o.names);
    Json record = Json::parse(text.toJson());
    record.erase("Bdate");
    record.erase("Bmonth");
    // Loading the theme has already made this call, so only a higher count shows that the texts
    // are done: with 1 counted here, the wait ends at 2. It is read before sending so that a call
    // made during the send is not missed.
    const int closes = session.callCount("CloseDailog");
    session.send({"getTextData", "EditText", record.dump()});
    if (std::string f = waitFor(session, log, before, [&] { return session.callCount("CloseDailog") > closes; },
                                "the theme's texts");
        !f.empty())
      return f;
  }
  // No call is counted here; the overlay is done once the module holds its object. The frame below
  // works the same way.
  if (!o.overlay.empty()) {
    const PackagedName p = split(o.overlay);
    session.send({"LoadOverlayFrame", "LoadOverlay", p.name + "?" + p.package});
    if (std::string f = waitFor(session, log, before, [] {
          return LoadOverlayFrame::instance && LoadOverlayFrame::instance->OverlayBundleObject;
        }, "the overlay");
        !f.empty())
      return f;
  }
  if (!o.frame.empty()) {
    const PackagedName p = split(o.frame);
    session.send({"LoadOverlayFrame", "LoadFrame", p.name + "?" + p.package});
    if (std::string f = waitFor(session, log, before, [] {
          return LoadOverlayFrame::instance && LoadOverlayFrame::instance->FrameBundleObject;
        }, "the frame");
        !f.empty())
      return f;
  }
  session.send({"PreviewController", "MotionManage", o.motion == "on" ? "1" : "0"});
  // These frames give the module time to log a late failure, which the final search of the log
  // then returns.
  for (int i = 0; i < 3; ++i) session.frame();
  return loadFailure(log(), before);
}

std::string unplacedTextsWarning(const ProjectOptions& o) {
  const size_t places = content::userTextPlaces();
  // This early return also keeps the unsigned subtraction below from wrapping.
  if (o.names.size() <= places) return {};
  std::string unused;
  // Texts fill the places in order, so those from index `places` on are left over. With names A, B
  // and C and one place, the list reads "B", "C" and the verb is "are".
  for (size_t i = places; i < o.names.size(); ++i) unused += (i > places ? ", \"" : "\"") + o.names[i] + "\"";
  return "the theme " + o.templateName + " has " +
         (places == 0 ? std::string("no editable texts") : "places for " + std::to_string(places) + " texts") +
         "; --name " + unused + (o.names.size() - places == 1 ? " is" : " are") + " not shown";
}

}  // namespace vantrel::app
