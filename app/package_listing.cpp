// `vantrel inspect`: what a package holds. Lists every template with its object tree, the
// components of each object and the assets the template uses; exits non-zero when the package
// or one of its templates does not load.
#include <cstdio>
#include <string>
#include <vector>

#include "app/commands.h"
#include "engine/assets/asset_package.h"
#include "engine/core/template.h"

namespace vantrel::app {
namespace {

// Children of each object, in file order: one pass over the objects, so a template of many
// objects lists in time proportional to their number.
using ChildLists = std::vector<std::vector<int>>;

ChildLists childLists(const Template& t) {
  ChildLists children(t.objects.size());
  for (size_t k = 0; k < t.objects.size(); ++k) {
    const int parent = t.objects[k].parent;
    if (parent >= 0 && static_cast<size_t>(parent) < t.objects.size()) children[parent].push_back(static_cast<int>(k));
  }
  return children;
}

void printObject(const Template& t, const ChildLists& children, int index, int depth) {
  const TemplateObject& o = t.objects[index];
  std::string line(static_cast<size_t>(depth) * 2 + 2, ' ');
  line += o.name;
  if (!o.id.empty()) line += " #" + o.id;
  if (o.tag != "Untagged") line += " tag=" + o.tag;
  if (o.layer != 0) line += " layer=" + std::to_string(o.layer);
  if (!o.active) line += " inactive";
  if (o.transformType) line += " (" + o.transformType->name + ")";
  std::printf("%s\n", line.c_str());
  for (const auto& c : o.components) {
    std::string cl(static_cast<size_t>(depth) * 2 + 4, ' ');
    cl += "+ " + c.type->name;
    if (!c.id.empty()) cl += " #" + c.id;
    if (!c.fields.empty()) {
      cl += " {";
      bool first = true;
      for (auto it = c.fields.begin(); it != c.fields.end(); ++it) {
        cl += (first ? "" : ", ") + it.key();
        first = false;
      }
      cl += "}";
    }
    std::printf("%s\n", cl.c_str());
  }
  for (int k : children[index]) printObject(t, children, k, depth + 1);
}

int inspect(const std::string& path) {
  std::string error;
  Ref<AssetPackage> package = AssetPackage::LoadFromFile(path, &error);
  if (!package.get()) {
    std::fprintf(stderr, "vantrel: inspect: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  const auto names = package->templateNames();
  std::printf("package %s: %zu files, %zu templates\n", path.c_str(), package->files().size(), names.size());
  int failures = 0;
  for (const auto& name : names) {
    Ref<Template> t;
    try {
      t = package->LoadAsset(name, &Template::staticType()).as<Template>();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vantrel: inspect: template %s: %s\n", name.c_str(), e.what());
      ++failures;
      continue;
    }
    std::printf("template %s (%s): %zu objects\n", name.c_str(), package->manifest().templates.at(name).c_str(),
                t->objects.size());
    const ChildLists children = childLists(*t);
    for (int r : t->roots()) printObject(*t, children, r, 0);
    for (const auto& [p, a] : t->assets) std::printf("  asset %s: %s\n", p.c_str(), a->type().name.c_str());
  }
  package->Unload(false);
  return failures ? 1 : 0;
}

}  // namespace

Command addInspectCommand(CLI::App& app) {
  auto* sub = app.add_subcommand("inspect", "List the templates of a package with their object trees");
  auto path = std::make_shared<std::string>();
  sub->add_option("PKG", *path, "Package file")->required();
  return {sub, [path] { return inspect(*path); }};
}

}  // namespace vantrel::app
