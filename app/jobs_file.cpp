/*
 * Turns JSON Lines text into checked export command lines. One table of fields drives which
 * members a line may hold, how addArguments turns each value into arguments, and what jobsSchema
 * publishes. readJobsFile finds the base folder and hands the text to parseJobs, which parses each
 * line, passes it to checkLine and then compares its output and id with those of earlier lines.
 * Problems travel as strings where empty means success; a bad line adds one error and is left out
 * of the jobs while the reading goes on.
 */
#include "app/jobs_file.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/cli.h"

namespace vantrel::app {
namespace fs = std::filesystem;

namespace {

enum class Kind {
  Text,      // a string given as --option=TEXT
  Path,      // a file path, made absolute
  Packaged,  // PKG:NAME, the package path made absolute
  Paths,     // an array of file paths, at least one
  Texts,     // an array of strings
  Flag,      // true adds the option, false leaves it out
  Choice,    // one of `choices`
  Integer,   // one of `choices` as whole numbers
  Number,    // from `min` to `max`
};

// One row of the table. `choices` matters to Choice and Integer alone, `min` and `max` to Number
// alone, and both ends of the range are allowed.
struct Field {
  const char* key;     // the member of a jobs line
  const char* option;  // the export option it becomes (nullptr: not passed to the export)
  Kind kind;
  bool required;
  const char* description;
  std::vector<std::string> choices = {};
  double min = 0, max = 0;
};

// Every member a jobs line may hold, in the order the export's help lists the options. A new
// export option is one more row here.
const std::vector<Field>& fields() {
  // Built on the first call and constant afterwards, so the pointers findField hands out stay
  // valid. checkLine walks the rows in this order, which fixes the order of the arguments and
  // which problem of a line is reported first.
  static const std::vector<Field> kFields = {
      {"id", nullptr, Kind::Text, false, "A name for the job in the report (default: \"line N\")"},
      {"theme", "--theme", Kind::Path, true, "The theme's package file"},
      {"template", "--template", Kind::Text, true, "The theme template in the package"},
      {"photos", "--photos", Kind::Paths, true, "The photos (JPEG or PNG), in order"},
      {"song", "--song", Kind::Path, false, "The song (default: a song file beside the package)"},
      {"particle", "--particle", Kind::Packaged, false, "Particles from a package: PKG:NAME"},
      {"overlay", "--overlay", Kind::Packaged, false, "An overlay from a package: PKG:NAME"},
      {"frame", "--frame", Kind::Packaged, false, "A frame from a package: PKG:NAME"},
      {"orientation",
       "--orientation",
       Kind::Choice,
       false,
       "portrait, insta or square (default portrait)",
       {"portrait", "insta", "square"}},
      {"quality", "--quality", Kind::Integer, false, "720, 480 or 360 (default 720)", {"720", "480", "360"}},
      {"slideSeconds",
       "--slide-seconds",
       Kind::Number,
       false,
       "Seconds per slide, 0.1 to 600 (default 3)",
       {},
       kMinSlideSeconds,
       kMaxSlideSeconds},
      {"names", "--name", Kind::Texts, false, "The theme's texts, in order"},
      {"noWatermark", "--no-watermark", Kind::Flag, false, "No watermark"},
      {"motion",
       "--motion",
       Kind::Choice,
       false,
       "The theme's beat-driven motion: on or off (default on)",
       {"on", "off"}},
      {"dataDir", "--data-dir", Kind::Path, false, "The app's persistent data directory (default: a temporary one)"},
      {"logLevel",
       "--log-level",
       Kind::Choice,
       false,
       "The module's log: quiet, error, warning, info or debug",
       {"quiet", "error", "warning", "info", "debug"}},
      {"fallbackFonts", "--fallback-fonts", Kind::Paths, false,
       "Fonts (files or folders, in order) for characters a theme's fonts lack"},
      {"hostAddsSong", "--host-adds-song", Kind::Flag, false, "The module records no sound; the host adds the song"},
      {"realtime", "--realtime", Kind::Flag, false, "Record in real time, as on a device"},
      {"output", "--output", Kind::Path, true, "The MP4 file to write"},
      {"overwrite", "--overwrite", Kind::Flag, false,
       "Replace a file at the output path that is not a finished video (a finished one is always kept)"},
  };
  return kFields;
}

// Works on the text alone without looking at the disk, so the path need not exist. With the base
// /jobs, "../pics/a.jpg" becomes "/pics/a.jpg"; an absolute path is just normalized.
std::string absolute(const std::string& path, const std::string& baseDir) {
  fs::path p(path);
  if (p.is_relative()) p = fs::path(baseDir) / p;
  return p.lexically_normal().string();
}

std::string typeName(const Json& v) {
  if (v.is_string()) return "a string";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_array()) return "an array";
  if (v.is_object()) return "an object";
  return "null";
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  // For 720, 480, 360 the second item has i + 1 = 2, not 3, and gets ", "; the third reaches 3 and
  // gets " or ", giving "720, 480 or 360".
  for (size_t i = 0; i < items.size(); ++i) out += (i ? i + 1 == items.size() ? " or " : ", " : "") + items[i];
  return out;
}

// A text that can be one argument of the export: argv holds no NUL, and the export's own checks
// say what else a field may not hold.
std::string textProblem(const std::string& what, const std::string& s) {
  if (s.find('\0') != std::string::npos) return what + " holds a NUL character";
  if (s.empty()) return what + " is empty";
  return {};
}

// Adds the arguments for `field` with value `v` to `args`, or returns what is wrong with it.
std::string addArguments(const Field& f, const Json& v, const std::string& baseDir, std::vector<std::string>& args) {
  const std::string what = std::string("\"") + f.key + "\"";
  // Empty for `id`, the one row without an option: its value is checked here but adds no argument.
  const std::string option = f.option ? f.option : "";
  switch (f.kind) {
    case Kind::Text:
    case Kind::Path:
    case Kind::Packaged: {
      if (!v.is_string()) return what + " must be a string, not " + typeName(v);
      std::string s = v.get<std::string>();
      if (std::string p = textProblem(what, s); !p.empty()) return p;
      if (f.kind == Kind::Path) s = absolute(s, baseDir);
      if (f.kind == Kind::Packaged) {
        // The last colon divides the two, so the package path may hold colons and the name may
        // not. With the base /jobs, "packs/a.pkg:Snow" becomes "/jobs/packs/a.pkg:Snow".
        const size_t colon = s.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == s.size())
          return what + " must be PKG:NAME, not '" + shortened(s) + "'";
        s = absolute(s.substr(0, colon), baseDir) + s.substr(colon);
      }
      // --option=VALUE: a value starting with '-' stays a value.
      if (!option.empty()) args.push_back(option + "=" + s);
      return {};
    }
    case Kind::Paths:
    case Kind::Texts: {
      if (!v.is_array()) return what + " must be an array of strings, not " + typeName(v);
      // An empty list of texts is accepted and adds nothing, the same as leaving the member out;
      // an empty list of paths is an error.
      if (v.empty()) return f.kind == Kind::Paths ? what + " must name at least one file" : std::string();
      std::vector<std::string> items;
      for (size_t i = 0; i < v.size(); ++i) {
        const std::string item = what + "[" + std::to_string(i) + "]";
        if (!v[i].is_string()) return item + " must be a string, not " + typeName(v[i]);
        std::string s = v[i].get<std::string>();
        if (f.kind == Kind::Paths) {
          if (std::string p = textProblem(item, s); !p.empty()) return p;
          s = absolute(s, baseDir);  // absolute: never taken for an option
        } else if (s.find('\0') != std::string::npos) {
          return item + " holds a NUL character";
        } else if (v.size() > 1 && !s.empty() && s[0] == '-') {
          // Several values follow one option; one that starts with '-' would be read as an option.
          return item + " '" + shortened(s) + "' starts with '-', which the export takes only as a single text";
        }
        items.push_back(std::move(s));
      }
      // One item is tied to the option with '=', which lets a single text start with '-': ["-5"]
      // becomes "--name=-5". Several items follow the option as separate arguments, as in --photos
      // /a.jpg /b.jpg.
      if (items.size() == 1) {
        args.push_back(option + "=" + items[0]);
      } else {
        args.push_back(option);
        args.insert(args.end(), items.begin(), items.end());
      }
      return {};
    }
    case Kind::Flag:
      if (!v.is_boolean()) return what + " must be true or false, not " + typeName(v);
      if (v.get<bool>()) args.push_back(option);
      return {};
    case Kind::Choice:
      if (!v.is_string()) return what + " must be a string, not " + typeName(v);
      for (const std::string& c : f.choices)
        if (v.get<std::string>() == c) {
          args.push_back(option + "=" + c);
          return {};
        }
      return what + " must be " + joined(f.choices) + ", not '" + shortened(v.get<std::string>()) + "'";
    case Kind::Integer:
      if (v.is_number_integer() || (v.is_number_float() && v.get<double>() == std::floor(v.get<double>()))) {
        const std::string n = std::to_string(static_cast<long long>(v.get<double>()));
        for (const std::string& c : f.choices)
          if (n == c) {
            args.push_back(option + "=" + c);
            return {};
          }
      }
      return what + " must be " + joined(f.choices) + ", not " + (v.is_number() ? v.dump() : typeName(v));
    case Kind::Number: {
      if (!v.is_number()) return what + " must be a number, not " + typeName(v);
      const double d = v.get<double>();
      // The finite test is needed because a NaN compares false with both limits and would pass
      // them.
      if (!std::isfinite(d) || d < f.min || d > f.max) {
        std::ostringstream range;
        range << f.min << " to " << f.max;
        return what + " must be from " + range.str() + ", not " + v.dump();
      }
      std::ostringstream text;
      // With 17 significant digits the text reads back as the same double; the stream's default of
      // 6 would turn 2.3456789 into 2.34568.
      text.precision(17);
      text << d;
      args.push_back(option + "=" + text.str());
      return {};
    }
  }
  return {};
}

const Field* findField(const std::string& key) {
  for (const Field& f : fields())
    if (key == f.key) return &f;
  return nullptr;
}

// Fills `job` from one parsed line and returns the first problem, or an empty string. After a
// problem `job` may be half filled and must be dropped, as parseJobs does.
std::string checkLine(const Json& line, int number, const std::string& baseDir, BatchJob& job) {
  if (!line.is_object()) return "a job must be a JSON object, not " + typeName(line);
  // Unknown members are looked for before missing ones, so a misspelt "ouput" is reported by that
  // name and not as a missing "output".
  for (const auto& [key, value] : line.items())
    if (!findField(key)) return "unknown field \"" + shortened(key) + "\" (see vantrel schema --jobs)";
  job.line = number;
  job.id = "line " + std::to_string(number);
  for (const Field& f : fields()) {
    auto it = line.find(f.key);
    if (it == line.end()) {
      if (f.required) return "no \"" + std::string(f.key) + "\"";
      continue;
    }
    if (std::string p = addArguments(f, *it, baseDir, job.args); !p.empty()) return p;
    // addArguments has already made sure that the value is a non-empty string, so it can be read
    // as one without another check.
    if (std::string(f.key) == "id") job.id = it->get<std::string>();
    if (std::string(f.key) == "output") job.output = absolute(it->get<std::string>(), baseDir);
  }
  return {};
}

}  // namespace

JobsFile parseJobs(const std::string& text, const std::string& name, const std::string& baseDir) {
  JobsFile out;
  std::map<std::string, int> outputs, ids;
  std::istringstream in(text);
  std::string lineText;
  // Blank lines are counted too, so the number matches the one an editor shows.
  for (int number = 1; std::getline(in, lineText); ++number) {
    // getline removes the line feed but leaves the carriage return of a CRLF file.
    if (!lineText.empty() && lineText.back() == '\r') lineText.pop_back();
    if (lineText.find_first_not_of(" \t") == std::string::npos) continue;
    const std::string where = name + ":" + std::to_string(number) + ": ";
    Json line;
    try {
      line = Json::parse(lineText);
    } catch (const Json::parse_error& e) {
      std::string why = e.what();
      // The JSON library opens its message with a tag of its own; cutting it off leaves the part a
      // user can read.
      if (const size_t at = why.find("parse error"); at != std::string::npos) why = why.substr(at);
      out.errors.push_back(where + "not a JSON object: " + why);
      continue;
    }
    BatchJob job;
    if (std::string p = checkLine(line, number, baseDir, job); !p.empty()) {
      out.errors.push_back(where + p);
      continue;
    }
    // Two jobs writing one file would each replace the other's video.
    if (auto [it, fresh] = outputs.emplace(job.output, number); !fresh) {
      out.errors.push_back(where + "the output " + job.output + " is also the output of line " +
                           std::to_string(it->second));
      continue;
    }
    if (auto [it, fresh] = ids.emplace(job.id, number); !fresh) {
      out.errors.push_back(where + "the id \"" + shortened(job.id) + "\" is also the id of line " +
                           std::to_string(it->second));
      continue;
    }
    out.jobs.push_back(std::move(job));
  }
  if (out.jobs.empty() && out.errors.empty()) out.errors.push_back(name + ": no jobs in the file");
  return out;
}

JobsFile readJobsFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {{}, {"the jobs file " + path + " does not exist or is not a file"}};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, {"the jobs file " + path + " cannot be read"}};
  std::stringstream text;
  text << in.rdbuf();
  // Made absolute first, since a bare "jobs.jsonl" has an empty parent path and relative members
  // would then stay relative. Read from /work, it gives the base /work.
  const fs::path base = fs::absolute(fs::path(path), ec).parent_path();
  return parseJobs(text.str(), path, base.string());
}

// A line that fits the schema can still be refused: the schema does not say that one of several
// texts must not start with '-', and outputs and ids are compared across lines by parseJobs alone.
Json jobsSchema() {
  Json props = Json::object();
  Json required = Json::array();
  for (const Field& f : fields()) {
    Json s;
    switch (f.kind) {
      case Kind::Text:
      case Kind::Path: s = {{"type", "string"}, {"minLength", 1}}; break;
      // Mirrors the split at the last colon in addArguments: no colon in the name and at least one
      // character on each side.
      case Kind::Packaged: s = {{"type", "string"}, {"pattern", "^.+:[^:]+$"}}; break;
      case Kind::Paths:
        s = {{"type", "array"}, {"items", {{"type", "string"}, {"minLength", 1}}}, {"minItems", 1}};
        break;
      case Kind::Texts: s = {{"type", "array"}, {"items", {{"type", "string"}}}}; break;
      case Kind::Flag: s = {{"type", "boolean"}}; break;
      case Kind::Choice: s = {{"type", "string"}, {"enum", f.choices}}; break;
      case Kind::Integer: {
        Json values = Json::array();
        // The table keeps the choices as text, but the schema needs numbers, so "720" becomes 720.
        // Each choice of an Integer row must therefore be a number stoi can read.
        for (const std::string& c : f.choices) values.push_back(std::stoi(c));
        s = {{"type", "integer"}, {"enum", values}};
        break;
      }
      case Kind::Number: s = {{"type", "number"}, {"minimum", f.min}, {"maximum", f.max}}; break;
    }
    s["description"] = f.description;
    props[f.key] = std::move(s);
    if (f.required) required.push_back(f.key);
  }
  return {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
          {"title", "Vantrel batch job (one line of a jobs file)"},
          {"description",
           "One export: the options of vantrel export. Relative paths are taken from the jobs "
           "file's folder."},
          {"type", "object"},
          {"properties", std::move(props)},
          {"required", std::move(required)},
          {"additionalProperties", false}};
}

}  // namespace vantrel::app
