/*
 * Turns a theme source directory into a package and checks the result by loading it.
 * packThemeSource collects and sorts the files, builds the manifest, writes everything to an
 * OutputFile's temporary path, loads that package back and commits it only when checkPackage finds
 * no problem. PackageChecker loads the files first, remembering which object came from which file,
 * then instantiates each template and runs the checks of its components and animators. Problems
 * come back as lines naming a file and, where known, the JSON path.
 */
#include "app/pack_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "engine/anim/animation_check.h"
#include "engine/assets/asset_readers.h"
#include "engine/core/template.h"

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;

const std::string kTemplateSuffix = ".tmpl.json";

// The strict comparison means a name that is nothing but the suffix does not match.
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Looks at each part of the path, so "img/.cache/a.png" is hidden because of its folder.
bool hidden(const fs::path& rel) {
  for (const auto& part : rel)
    if (!part.empty() && part.string()[0] == '.') return true;
  return false;
}

// PNG and JPEG data is already compressed. The match is case-sensitive: "a.PNG" is not included.
bool storedAsIs(const std::string& name) {
  for (const char* s : {".png", ".jpg", ".jpeg"})
    if (endsWith(name, s)) return true;
  return false;
}

/// Lines in the order found, each once.
class Problems {
 public:
  void add(std::string line) {
    // insert copies the line into the set, so moving it into the list afterwards is fine.
    if (seen_.insert(line).second) lines_.push_back(std::move(line));
  }
  // Empties the list but not the set of seen lines, so this is the last call on the object.
  std::vector<std::string> take() { return std::move(lines_); }

 private:
  std::set<std::string> seen_;
  std::vector<std::string> lines_;
};

/// JSON paths of a template's objects as its file writes them: "roots[0].children[2]". Objects
/// come in the file's order (each after its parent, children in order).
std::vector<std::string> objectPaths(const Template& t) {
  // Parents -1, 0, 0, -1, 2 give roots[0], roots[0].children[0], roots[0].children[1], roots[1]
  // and roots[0].children[1].children[0]. A parent must come before its children, because its path
  // is read while theirs are built.
  std::vector<std::string> paths(t.objects.size());
  std::vector<int> childCount(t.objects.size(), 0);
  int rootCount = 0;
  for (size_t i = 0; i < t.objects.size(); ++i) {
    int p = t.objects[i].parent;
    if (p < 0) paths[i] = "roots[" + std::to_string(rootCount++) + "]";
    else paths[i] = paths[p] + ".children[" + std::to_string(childCount[p]++) + "]";
  }
  return paths;
}

// Holds the package by reference, so the package must outlive the checker. Meant for one run.
class PackageChecker {
 public:
  explicit PackageChecker(AssetPackage& package) : package_(package) {}

  std::vector<std::string> run() {
    // Has to come first: checkAnimator looks clips up in the map filled here.
    loadEveryFile();
    for (const auto& [name, file] : package_.manifest().templates) checkTemplate(name, file);
    return problems_.take();
  }

 private:
  void loadEveryFile() {
    for (const auto& f : package_.files()) {
      if (f == PackageManifest::kFileName || !findAssetReader(f)) continue;
      try {
        Ref<Object> a = package_.LoadAsset(f);
        // Keyed by the object's address, so a clip reached through an Animator can be traced back
        // to its file.
        if (a.get()) fileOf_[a.get()] = f;
      } catch (const AssetError& e) {
        // A file that fails only because a file it names fails is that file's fault, reported
        // when that file is loaded itself.
        if (!e.origin().empty() && e.origin() != f) continue;
        report(f, e.what());
      } catch (const std::exception& e) {
        report(f, e.what());
      }
    }
  }

  // Messages of the file itself start with its path; others get it added.
  void report(const std::string& file, std::string what) {
    // rfind from position 0 tests the start only. One form for each message also lets Problems
    // recognise repeats of the same fault.
    if (what.rfind(file + ":", 0) != 0) what = file + ": " + what;
    problems_.add(std::move(what));
  }

  // Loads the template by its manifest name, then builds an instance, because the component checks
  // need real components. A template that cannot be instantiated yields one problem and no
  // component checks.
  void checkTemplate(const std::string& name, const std::string& file) {
    Ref<Template> t;
    try {
      t = package_.LoadAsset(name, &Template::staticType()).as<Template>();
    } catch (const std::exception&) {
      return;  // reported with the file
    }
    if (!t.get()) return;
    const std::vector<std::string> paths = objectPaths(*t);
    std::unique_ptr<DetachedInstance> instance;
    try {
      instance = std::make_unique<DetachedInstance>(*t);
    } catch (const TemplateError& e) {
      // Object 2, component 0, field "color" and value path "[1]" give, with the second child of
      // the first root, "roots[0].children[1].components[0].fields.color[1]". An object number
      // outside the template adds no object path, and an empty path falls back to the exception's
      // full text.
      std::string at = e.object >= 0 && static_cast<size_t>(e.object) < paths.size() ? paths[e.object] : "";
      if (e.component >= 0) at += ".components[" + std::to_string(e.component) + "].fields";
      if (!e.field.empty()) at += "." + e.field + e.valuePath;
      problems_.add(file + ": " + (at.empty() ? e.what() : at + ": " + e.message));
      return;
    } catch (const std::exception& e) {
      problems_.add(file + ": " + e.what());
      return;
    }
    const auto& objects = instance->objects();
    // Uses one index for instance objects and paths, so both must be in the template's order.
    for (size_t i = 0; i < objects.size(); ++i) {
      const auto& comps = objects[i]->components();
      // components()[0] is the transform; the template's components follow in order.
      for (size_t k = 1; k < comps.size(); ++k) {
        const Component& c = *comps[k];
        // k - 1 undoes the shift made by the transform: comps[1] is reported as components[0], as
        // the file numbers it.
        const std::string at = file + ": " + paths[i] + ".components[" + std::to_string(k - 1) + "]";
        // Walks up the base types too, so checks registered on a base also apply to components
        // derived from it.
        for (const TypeInfo* type = &c.type(); type; type = type->base)
          for (const auto& check : type->checks)
            check(c, [&](std::string_view field, const std::string& message) {
              problems_.add(at + (field.empty() ? "" : ".fields." + std::string(field)) + ": " + message);
            });
        if (auto* animator = dynamic_cast<const Animator*>(&c)) checkAnimator(*animator, at);
      }
    }
  }

  void checkAnimator(const Animator& animator, const std::string& at) {
    // A fault is placed in the clip's own file when the clip came from one. The Animator's path is
    // part of the line, so one clip played by two Animators gives two lines.
    for (const auto& p : checkAnimatorTargets(animator)) {
      auto it = fileOf_.find(p.clip);
      std::string where;
      if (it != fileOf_.end()) where = it->second + ": " + p.member;
      else where = "clip '" + p.clip->name + "' (inline in its controller): " + p.member;
      problems_.add(where + ": " + p.message + " (played by the Animator at " + at + ")");
    }
  }

  AssetPackage& package_;
  std::map<const Object*, std::string> fileOf_;
  Problems problems_;
};

}  // namespace

std::vector<std::string> checkPackage(AssetPackage& package) { return PackageChecker(package).run(); }

// Returns early with `errors` filled when a stage fails; the output path is not touched before
// commit.
PackResult packThemeSource(const std::string& srcDir, const std::string& out, Overwrite policy) {
  PackResult result;
  auto& errors = result.errors;
  std::error_code ec;
  if (!fs::is_directory(srcDir, ec)) {
    errors.push_back(srcDir + " is not a directory");
    return result;
  }
  std::vector<std::string> files;
  std::vector<std::string> inputs;  // every file of the source, packed or not
  for (auto it = fs::recursive_directory_iterator(srcDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::path rel = fs::relative(it->path(), srcDir, ec);
    if (ec || !it->is_regular_file(ec)) continue;
    // Recorded before the filters below, so a hidden or skipped source file cannot be chosen as
    // the output either.
    inputs.push_back(it->path().string());
    if (hidden(rel)) continue;
    std::string name = rel.generic_string();
    if (name == PackageManifest::kFileName) {
      errors.push_back(name + ": the manifest is written by pack; remove it from the source");
      continue;
    }
    if (!isSafeEntryName(name)) {
      errors.push_back(name + ": not a usable package path");
      continue;
    }
    if (!findAssetReader(name)) {
      result.skipped.push_back(name + ": no asset type reads this file; not packed");
      continue;
    }
    files.push_back(name);
  }
  if (ec) {
    errors.push_back("cannot read " + srcDir + ": " + ec.message());
    return result;
  }
  // Directory iteration has no fixed order. Sorting makes the order in the package, and the file
  // that wins a duplicate template name, the same on each run.
  std::sort(files.begin(), files.end());
  if (std::string p = outputProblem(out, inputs, policy); !p.empty()) {
    errors.push_back(p);
    return result;
  }

  PackageManifest manifest;
  for (const auto& f : files) {
    if (!endsWith(f, kTemplateSuffix)) continue;
    std::string base = fs::path(f).filename().string();
    std::string name = base.substr(0, base.size() - kTemplateSuffix.size());
    // emplace keeps the first entry: with "a/x.tmpl.json" and "b/x.tmpl.json" both named "x", the
    // error is reported for the second and names the first.
    auto [it, fresh] = manifest.templates.emplace(name, f);
    if (!fresh) errors.push_back(f + ": template name \"" + name + "\" is already taken by " + it->second);
  }
  if (manifest.templates.empty()) errors.push_back("no templates (*" + kTemplateSuffix + ") in " + srcDir);
  // Faults of the source files are gathered up to this point, so one run reports them together.
  if (!errors.empty()) return result;

  PackageWriter writer;
  {
    std::string m = manifest.toJson();
    auto* p = reinterpret_cast<const std::byte*>(m.data());
    writer.add(PackageManifest::kFileName, std::vector<std::byte>(p, p + m.size()));
  }
  for (const auto& f : files) {
    std::ifstream in(fs::path(srcDir) / f, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      errors.push_back(f + ": cannot be read");
      return result;
    }
    auto* p = reinterpret_cast<const std::byte*>(bytes.data());
    writer.add(f, std::vector<std::byte>(p, p + bytes.size()), !storedAsIs(f));
  }

  // Written to a file of ours beside the output and put in place once it checks out.
  OutputFile output(out, policy);
  std::string error;
  if (!output.open(&error)) {
    errors.push_back(error);
    return result;
  }
  const std::string tmp = output.tempPath();
  try {
    writer.write(tmp);
  } catch (const std::exception& e) {
    std::string what = e.what();
    // The writer knows only the temporary path; the user should read the name they gave.
    for (size_t at; (at = what.find(tmp)) != std::string::npos;) what.replace(at, tmp.size(), out);
    errors.push_back(what);
    return result;
  }
  // Reads back the file just written, so the checks see the package as stored and not the source
  // files.
  Ref<AssetPackage> package = AssetPackage::LoadFromFile(tmp, &error);
  if (!package.get()) {
    errors.push_back("the written package does not load: " + error);
    return result;
  }
  errors = checkPackage(*package);
  package->Unload(false);
  // Returning here destroys `output`, which removes the temporary file and leaves an existing
  // package as it was.
  if (!errors.empty()) return result;
  if (!output.commit(&error)) {
    errors.push_back(error);
    return result;
  }
  // Set only on success. The file count includes the templates but not the manifest.
  result.files = files.size();
  result.templates = manifest.templates.size();
  return result;
}

}  // namespace vantrel::app
