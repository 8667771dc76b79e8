// Materials in packages (.mat.json):
//
//   {"shader": "UI/Glow", "renderQueue": 3000,
//    "colors": {"_Color": [1, 0.5, 0, 1]}, "floats": {"_Strength": 2},
//    "vectors": {"_Offset": [0, 0, 1, 1]}, "textures": {"_MainTex": "img/glow.png"}}
//
// Colours take [r, g, b], [r, g, b, a] or "#RRGGBB[AA]"; textures name package files.
#include "engine/assets/asset_json.h"
#include "engine/assets/material.h"
#include "engine/core/field_codec.h"

namespace vantrel {
namespace {

// Gives the object under `key`, or a shared empty one when the key is absent, so the loops below
// need no test for optional tables. The result refers into `j` or to the static, so `j` must
// outlive it.
const Json& table(const Json& j, const char* key) {
  static const Json empty = Json::object();
  const Json* t = asset_json::find(j, key);
  if (!t) return empty;
  if (!t->is_object()) asset_json::fail(key, std::string("expected an object, found ") + t->type_name());
  return *t;
}

// Checks the member names first, then builds the material field by field; a fault leaves through
// an exception, so no half-read material is returned.
Ref<Object> readMaterial(const AssetSource& s) {
  using namespace asset_json;
  Json j = parseObject(s.text());
  onlyMembers(j, "", {"shader", "renderQueue", "colors", "floats", "vectors", "textures"});
  const Json* shader = find(j, "shader");
  if (!shader) fail("shader", "missing");
  auto m = makeObject<Material>(text(*shader, "shader"));
  if (m->shader.empty()) fail("shader", "must not be empty");
  // Without this member the Material default of 3000 stays.
  if (const Json* q = find(j, "renderQueue")) m->renderQueue = integer(*q, "renderQueue", 0, 5000);
  // Both calls to table return the same object, so begin and end belong together.
  for (auto it = table(j, "colors").begin(); it != table(j, "colors").end(); ++it)
    m->colors[it.key()] = asset_json::read<Color>(it.value(), "colors." + it.key());
  for (auto it = table(j, "floats").begin(); it != table(j, "floats").end(); ++it)
    m->floats[it.key()] = number(it.value(), "floats." + it.key());
  for (auto it = table(j, "vectors").begin(); it != table(j, "vectors").end(); ++it)
    m->vectors[it.key()] = asset_json::read<Vector4>(it.value(), "vectors." + it.key());
  for (auto it = table(j, "textures").begin(); it != table(j, "textures").end(); ++it) {
    const std::string where = "textures." + it.key();
    std::string path = text(it.value(), where);
    Ref<Texture> t;
    try {
      // A failed load is caught and reported again under the JSON path that named it, such as
      // "textures._MainTex".
      t = s.resolve(path).as<Texture>();
    } catch (const std::exception& e) {
      fail(where, e.what());
    }
    // The file loaded but is another kind of asset, such as a font.
    if (!t.get()) fail(where, "\"" + path + "\" is not a texture");
    m->textures[it.key()] = t;
  }
  return m;
}

}  // namespace
}  // namespace vantrel

VANTREL_ASSET_READER(material, ".mat.json", &vantrel::readMaterial)
