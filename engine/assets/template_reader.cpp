/*
 * Reads a JSON document into a Template, checking its shape on the way and naming the JSON path of
 * a fault in the AssetError. Reader walks the object tree depth first and flattens it into the
 * template's object list, resolving asset references as it meets them. It records where each
 * object came from, because Template::validate runs only after the walk and reports faults by
 * object index, which must be turned back into a path.
 */
#include "engine/assets/template_reader.h"

#include <map>

#include "engine/core/log.h"
#include "engine/core/suggest.h"

namespace vantrel {
namespace {

// Deeper trees than this are refused rather than walked (hostile files).
constexpr int kMaxObjectDepth = 200;
// Counted separately for each field value, from 0 at the value itself, and independent of how deep
// the object sits in the tree.
constexpr int kMaxValueDepth = 64;

// An empty path stands for the document itself: member("", "roots") gives "roots", and
// member("roots[0]", "name") gives "roots[0].name".
std::string member(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}
std::string index(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Never returns, so code after a failed check can use the checked value without an else branch.
[[noreturn]] void fail(const std::string& path, const std::string& message) {
  throw AssetError(path.empty() ? message : path + ": " + message);
}

// j must already be known to be an object, since key() throws on an array's iterator; the callers
// here test that first.
void onlyMembers(const Json& j, const std::string& path, std::initializer_list<std::string_view> known) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool ok = false;
    for (auto k : known) ok = ok || it.key() == k;
    if (!ok) fail(member(path, it.key()), "unknown member");
  }
}

// Applies the same conditions as readComponent, so a suggested name is one that readComponent
// would accept.
std::vector<std::string> componentTypeNames() {
  std::vector<std::string> names;
  for (const TypeInfo* t : Registry::all())
    if (t->factory && t->isA(Component::staticType()) && !t->isA(Transform::staticType())) names.push_back(t->name);
  return names;
}

std::vector<std::string> fieldNames(const TypeInfo& type) {
  std::vector<std::string> names;
  for (const FieldInfo* f : type.allFields()) names.push_back(f->name);
  return names;
}

std::string jsonText(const Json& j, const std::string& path) {
  if (!j.is_string()) fail(path, std::string("expected a string, found ") + j.type_name());
  return j.get<std::string>();
}

class Reader {
 public:
  Reader(const AssetResolver& resolve) : resolve_(resolve), t_(makeObject<Template>()) {}

  // Meant for one document per Reader, since ids, paths and the template accumulate in the
  // members.
  Ref<Template> read(const Json& doc) {
    if (!doc.is_object()) fail("", std::string("expected an object, found ") + doc.type_name());
    onlyMembers(doc, "", {"roots"});
    auto roots = doc.find("roots");
    if (roots == doc.end()) fail("roots", "missing");
    if (!roots->is_array() || roots->empty()) fail("roots", "expected a non-empty array of objects");
    for (size_t i = 0; i < roots->size(); ++i) readObject((*roots)[i], index("roots", i), -1, 0);
    validate();
    return t_;
  }

 private:
  // Appends the object before reading its children, so a parent's index is lower than its
  // children's. A root with children A and B, where A has a child C, is stored as root 0, A 1, C
  // 2, B 3, with parents -1, 0, 1, 0.
  void readObject(const Json& j, const std::string& path, int parent, int depth) {
    // Roots are at depth 0, so 201 levels pass and the next one is refused.
    if (depth > kMaxObjectDepth) fail(path, "objects are nested too deeply");
    if (!j.is_object()) fail(path, std::string("expected an object, found ") + j.type_name());
    onlyMembers(j, path, {"name", "id", "tag", "layer", "active", "transform", "rectTransform", "components", "children"});
    TemplateObject o;
    o.parent = parent;
    auto name = j.find("name");
    if (name == j.end()) fail(member(path, "name"), "missing");
    o.name = jsonText(*name, member(path, "name"));
    if (auto it = j.find("id"); it != j.end()) o.id = addId(jsonText(*it, member(path, "id")), member(path, "id"));
    if (auto it = j.find("tag"); it != j.end()) o.tag = jsonText(*it, member(path, "tag"));
    if (auto it = j.find("layer"); it != j.end()) {
      // Compared as 64-bit before narrowing; read straight into an int, a value such as 4294967296
      // could wrap to 0 and pass.
      if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 31)
        fail(member(path, "layer"), "expected an integer from 0 to 31");
      o.layer = it->get<int>();
    }
    if (auto it = j.find("active"); it != j.end()) {
      if (!it->is_boolean()) fail(member(path, "active"), std::string("expected true or false, found ") + it->type_name());
      o.active = it->get<bool>();
    }
    std::string transformKey = "transform";
    if (j.contains("transform") && j.contains("rectTransform"))
      fail(member(path, "rectTransform"), "an object has either a transform or a rect transform");
    if (j.contains("rectTransform")) {
      transformKey = "rectTransform";
      o.transformType = Registry::find("RectTransform");
      if (!o.transformType) fail(member(path, transformKey), "RectTransform is not a registered type");
    }
    if (auto it = j.find(transformKey); it != j.end()) {
      // A null transformType stands for the plain Transform.
      const TypeInfo& tt = o.transformType ? *o.transformType : Transform::staticType();
      checkFields(tt, *it, member(path, transformKey));
      o.transformFields = *it;
    }
    if (auto it = j.find("components"); it != j.end()) {
      const std::string cpath = member(path, "components");
      if (!it->is_array()) fail(cpath, std::string("expected an array, found ") + it->type_name());
      for (size_t k = 0; k < it->size(); ++k) o.components.push_back(readComponent((*it)[k], index(cpath, k)));
    }
    // Children refer to their parent by index because the recursion below grows the vector, which
    // can move its elements and leave a reference dangling.
    const int self = static_cast<int>(t_->objects.size());
    t_->objects.push_back(std::move(o));
    // objectPaths_ and transformKeys_ run parallel to t_->objects. All three must grow together,
    // before the children are read, or validate would report the wrong path.
    objectPaths_.push_back(path);
    transformKeys_.push_back(transformKey);
    if (auto it = j.find("children"); it != j.end()) {
      const std::string kpath = member(path, "children");
      if (!it->is_array()) fail(kpath, std::string("expected an array, found ") + it->type_name());
      for (size_t k = 0; k < it->size(); ++k) readObject((*it)[k], index(kpath, k), self, depth + 1);
    }
  }

  TemplateComponent readComponent(const Json& j, const std::string& path) {
    if (!j.is_object()) fail(path, std::string("expected an object, found ") + j.type_name());
    onlyMembers(j, path, {"type", "id", "fields"});
    auto type = j.find("type");
    if (type == j.end()) fail(member(path, "type"), "missing");
    std::string typeName = jsonText(*type, member(path, "type"));
    TemplateComponent c;
    c.type = Registry::find(typeName);
    // The null test has to come before the checks below, which dereference the type.
    if (!c.type) fail(member(path, "type"), "unknown type \"" + typeName + "\"" + suggestName(typeName, componentTypeNames(), 0));
    if (!c.type->isA(Component::staticType()) || !c.type->factory)
      fail(member(path, "type"), typeName + " is not a component type");
    // Types derived from Transform are refused as well, because an object's transform comes from
    // its own member and not from the component list.
    if (c.type->isA(Transform::staticType()))
      fail(member(path, "type"), "the transform is given by the object's \"transform\" or \"rectTransform\"");
    if (auto it = j.find("id"); it != j.end()) c.id = addId(jsonText(*it, member(path, "id")), member(path, "id"));
    if (auto it = j.find("fields"); it != j.end()) {
      checkFields(*c.type, *it, member(path, "fields"));
      c.fields = *it;
    }
    return c;
  }

  // Objects and components share one set of ids, so a component can't reuse an object's id.
  // emplace leaves an existing entry alone, so on a duplicate it->second is still the path of the
  // first use.
  std::string addId(std::string id, const std::string& path) {
    if (id.empty()) fail(path, "an id must not be empty");
    auto [it, fresh] = ids_.emplace(id, path);
    if (!fresh) fail(path, "id \"" + id + "\" is already used at " + it->second);
    return id;
  }

  // Unknown fields are found here, with their path; value errors are left to Template::validate,
  // which knows every field type.
  void checkFields(const TypeInfo& type, const Json& fields, const std::string& path) {
    if (!fields.is_object()) fail(path, std::string("expected an object, found ") + fields.type_name());
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      const std::string fpath = member(path, it.key());
      // Checked before loadAssets, so nothing is resolved for a field the type doesn't have.
      if (!type.findField(it.key()))
        fail(fpath, "unknown field '" + it.key() + "' of " + type.name + suggestName(it.key(), fieldNames(type)));
      loadAssets(it.value(), fpath, 0);
    }
  }

  // Searches a field value for asset references at any nesting. Only an object whose single member
  // is a string "asset" counts as one; {"asset": "a.png", "x": 1} is walked like any other object.
  // {"ref": ID} is passed over unchanged, and plain values end the recursion.
  void loadAssets(const Json& v, const std::string& path, int depth) {
    if (depth > kMaxValueDepth) fail(path, "value is nested too deeply");
    if (v.is_object()) {
      if (v.size() == 1 && v.contains("asset") && v["asset"].is_string()) {
        std::string p = v["asset"].get<std::string>();
        // Assets are keyed by path, so a path used by several fields is resolved the first time
        // only.
        if (t_->assets.count(p)) return;
        Ref<Object> a;
        try {
          // An empty resolver gives a null reference, reported below as a missing asset, where
          // calling it would throw std::bad_function_call.
          a = resolve_ ? resolve_(p) : Ref<Object>();
        } catch (const std::exception& e) {
          fail(member(path, "asset"), e.what());
        }
        if (!a.get()) fail(member(path, "asset"), "no asset \"" + p + "\"");
        t_->assets[p] = a;
        return;
      }
      for (auto it = v.begin(); it != v.end(); ++it) loadAssets(it.value(), member(path, it.key()), depth + 1);
    } else if (v.is_array()) {
      for (size_t i = 0; i < v.size(); ++i) loadAssets(v[i], index(path, i), depth + 1);
    }
  }

  // Translates a TemplateError's indices into a JSON path. If object 1 was read from
  // "roots[0].children[0]", an error in field speed of its component 2 becomes
  // "roots[0].children[0].components[2].fields.speed: ...".
  void validate() {
    try {
      t_->validate();
    } catch (const TemplateError& e) {
      // An error that belongs to no recorded object has no path, so its text is passed on alone.
      // The negative test must come first, before the cast to size_t.
      if (e.object < 0 || static_cast<size_t>(e.object) >= objectPaths_.size()) throw AssetError(e.what());
      std::string p = objectPaths_[e.object];
      // Uses the key the file was written with, so the path says "rectTransform" where that was
      // the member. Other negative component values leave the path at the object.
      if (e.component == TemplateError::kTransform) p = member(p, transformKeys_[e.object]);
      else if (e.component >= 0) p = member(index(member(p, "components"), e.component), "fields");
      // valuePath is appended as it is, so it has to bring its own separators.
      if (!e.field.empty()) p = member(p, e.field) + e.valuePath;
      fail(p, e.message);
    } catch (const std::exception& e) {
      throw AssetError(e.what());
    }
  }

  // Held by reference, so the resolver must outlive the Reader; readTemplateJson uses the Reader
  // as a temporary within one call.
  const AssetResolver& resolve_;
  Ref<Template> t_;
  std::vector<std::string> objectPaths_;
  // Holds "transform" also for objects that give no transform at all.
  std::vector<std::string> transformKeys_;
  std::map<std::string, std::string> ids_;
};

}  // namespace

Ref<Template> readTemplateJson(std::string_view text, const AssetResolver& resolve) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw AssetError(std::string("not valid JSON: ") + e.what());
  }
  return Reader(resolve).read(doc);
}

}  // namespace vantrel

// Hands on the source's own resolver, through which the template's asset references are then
// loaded.
VANTREL_ASSET_READER(template_file, ".tmpl.json", [](const vantrel::AssetSource& s) -> vantrel::Ref<vantrel::Object> {
  return vantrel::readTemplateJson(s.text(), s.resolve);
})
