// `vantrel schema`: a JSON Schema of template files, built from the type registry, so that an
// editor can check a theme source and complete type and field names while it is written.
//
// Every registered type gets a definition of its fields (its bases' fields included) under
// "$defs"; a component's "fields" object is checked against the definition its "type" names. Only
// standard keywords are used, so strict validators take the document as it is: each field's
// schema carries the registry's type name as its "title", each definition its type's name as its
// "title" and what kind of type it is (and its base) in its "description".
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/commands.h"
#include "app/jobs_file.h"
#include "app/output_file.h"
#include "engine/core/component.h"
#include "engine/core/registry.h"

namespace vantrel::app {
namespace {

bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

Json numbers(size_t min, size_t max) {
  return Json{{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", min}, {"maxItems", max}};
}

Json defRef(const std::string& type) { return Json{{"$ref", "#/$defs/" + type}}; }

/// The schema of a value of the registry type `name` (as FieldInfo::typeName() spells it);
/// `enumNames` are the value names of the enum it is or holds (FieldInfo::enumNames).
Json valueSchema(const std::string& name, const std::vector<std::string>& enumNames) {
  if (name == "bool") return {{"type", "boolean"}};
  if (name == "int") return {{"type", "integer"}};
  if (name == "float" || name == "double") return {{"type", "number"}};
  if (name == "string") return {{"type", "string"}};
  if (name == "enum") {
    // Templates give an enum's value by name; the reader takes its number as well.
    if (enumNames.empty()) return {{"type", "integer"}};
    return {{"anyOf", Json::array({Json{{"enum", enumNames}}, Json{{"type", "integer"}}})}};
  }
  if (name == "Vector2") return numbers(2, 2);
  if (name == "Vector3") return numbers(3, 3);
  if (name == "Vector4" || name == "Rect") return numbers(4, 4);
  if (name == "Color")
    return {{"anyOf", Json::array({numbers(3, 4), Json{{"type", "string"}, {"pattern", "^#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$"}}})}};
  if (name == "Quaternion") return numbers(3, 4);
  if (startsWith(name, "Ref<")) return defRef("reference");
  if (startsWith(name, "list<") && name.back() == '>')
    return {{"type", "array"}, {"items", valueSchema(name.substr(5, name.size() - 6), enumNames)}};
  if (name.back() == ']') {
    const size_t open = name.rfind('[');
    if (open != std::string::npos) {
      const size_t n = std::stoul(name.substr(open + 1, name.size() - open - 2));
      return {{"type", "array"}, {"items", valueSchema(name.substr(0, open), enumNames)}, {"maxItems", n}};
    }
  }
  if (Registry::find(name)) return defRef(name);
  return Json::object();  // a type the schema does not describe: anything goes
}

/// The fields of `t` and its bases, as an object schema.
/// Editors show these beside the fields that need more than their name: this program's own
/// additions to what templates store.
const char* fieldNote(const TypeInfo& t, const std::string& field) {
  if (field == "timeStep" && t.name.rfind("AddInSynchronize", 0) == 0)
    return "Seconds after a beat before the synchronizer this adds may fire the next, copied onto it (its own "
           "timeStep). 0.005 by default, as the synchronizer's; a little longer than a kick's rise and fall (0.09 in "
           "the sample themes) fires once per kick instead of twice (docs/beats.md).";
  if (field == "normalizeLoudness")
    return "Read the song as if it were mastered at -14 LUFS (its EBU R128 loudness is measured when it loads), so that one "
           "Beats threshold fits quiet and loud songs. Off by default: the value is band 0 times speed as written "
           "(docs/beats.md).";
  if (field == "bestFit")
    return "Draw the text smaller than fontSize where it would not fit its rectangle (a long name in a box made for a "
           "short one), at the largest size that fits, not below minFontSize. Off by default: the text is drawn at "
           "fontSize as written (docs/authoring.md).";
  if (field == "minFontSize")
    return "The smallest size bestFit draws the text at; below it the text runs over its rectangle (10 by default).";
  return nullptr;
}

Json fieldsSchema(const TypeInfo& t) {
  Json props = Json::object();
  for (const FieldInfo* f : t.allFields()) {
    const std::string type = f->typeName ? f->typeName() : std::string();
    Json s = valueSchema(type, f->enumNames ? f->enumNames() : std::vector<std::string>());
    s["title"] = type;
    if (const char* note = fieldNote(t, f->name)) s["description"] = note;
    props[f->name] = std::move(s);
  }
  Json out{{"title", t.name}, {"type", "object"}, {"properties", std::move(props)}, {"additionalProperties", false}};
  if (t.isRecord) out["description"] = t.name + ": a record";
  else if (t.base) out["description"] = t.name + ": a type derived from " + t.base->name;
  else out["description"] = t.name + ": a type";
  return out;
}

Json buildSchema() {
  const TypeInfo& component = Component::staticType();
  Json defs = Json::object();
  Json componentNames = Json::array();
  Json byType = Json::array();
  for (const TypeInfo* t : Registry::all()) {
    defs[t->name] = fieldsSchema(*t);
    if (t->factory && !t->isRecord && t->isA(component) && t->name != "Transform" && t->name != "RectTransform") {
      componentNames.push_back(t->name);
      byType.push_back({{"if", {{"properties", {{"type", {{"const", t->name}}}}}}},
                        {"then", {{"properties", {{"fields", defRef(t->name)}}}}}});
    }
  }
  defs["reference"] = {
      {"description", "null, {\"ref\": ID} for an object or component of the same template, or {\"asset\": PATH}"},
      {"anyOf", Json::array({Json{{"type", "null"}},
                             Json{{"type", "object"},
                                  {"properties", {{"ref", {{"type", "string"}}}}},
                                  {"required", {"ref"}},
                                  {"additionalProperties", false}},
                             Json{{"type", "object"},
                                  {"properties", {{"asset", {{"type", "string"}}}}},
                                  {"required", {"asset"}},
                                  {"additionalProperties", false}}})}};
  defs["component"] = {{"type", "object"},
                       {"properties",
                        {{"type", {{"enum", componentNames}}},
                         {"id", {{"type", "string"}}},
                         {"fields", {{"type", "object"}}}}},
                       {"required", {"type"}},
                       {"additionalProperties", false},
                       {"allOf", byType}};
  defs["object"] = {{"type", "object"},
                    {"properties",
                     {{"name", {{"type", "string"}}},
                      {"id", {{"type", "string"}}},
                      {"tag", {{"type", "string"}}},
                      {"layer", {{"type", "integer"}, {"minimum", 0}, {"maximum", 31}}},
                      {"active", {{"type", "boolean"}}},
                      {"transform", defRef("Transform")},
                      {"rectTransform", defRef("RectTransform")},
                      {"components", {{"type", "array"}, {"items", defRef("component")}}},
                      {"children", {{"type", "array"}, {"items", defRef("object")}}}}},
                    {"required", {"name"}},
                    {"additionalProperties", false}};
  return {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
          {"title", "Vantrel template (NAME.tmpl.json)"},
          {"type", "object"},
          {"properties", {{"roots", {{"type", "array"}, {"items", defRef("object")}}}}},
          {"required", {"roots"}},
          {"additionalProperties", false},
          {"$defs", std::move(defs)}};
}

int schema(const std::string& out, Overwrite policy, bool jobs) {
  const std::string text = (jobs ? jobsSchema() : buildSchema()).dump(2) + "\n";
  if (out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (std::string p = outputProblem(out, {}, policy); !p.empty()) return failure("schema: " + p);
  OutputFile file(out, policy);
  std::string error;
  if (!file.open(&error)) return failure("schema: " + error);
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(file.fd(), text.data() + done, text.size() - done);
    if (n <= 0) return failure("schema: cannot write " + out + ": " + writeErrorText(n < 0 ? errno : ENOSPC));
    done += static_cast<size_t>(n);
  }
  if (!file.commit(&error)) return failure("schema: " + error);
  return 0;
}

}  // namespace

Command addSchemaCommand(CLI::App& app) {
  auto* sub = app.add_subcommand("schema", "Print a JSON Schema of template files: every registered type and field");
  auto out = std::make_shared<std::string>();
  auto output = std::make_shared<OutputOptions>();
  sub->add_option("-o,--output", *out, "File to write instead of the standard output");
  addOutputOptions(sub, *output);
  auto jobs = std::make_shared<bool>(false);
  sub->add_flag("--jobs", *jobs, "The schema of a line of a jobs file (vantrel batch) instead");
  return {sub, [out, output, jobs] { return schema(*out, output->policy(), *jobs); }};
}

}  // namespace vantrel::app
