// `vantrel schema` as an editor uses it: the built program's output is JSON, names the registered
// types with their fields and field types, and describes everything the sample themes use.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel::test {
namespace {

using nlohmann::json;

json schemaOutput() {
  FILE* p = popen(VANTREL_BINARY_DIR "/bin/vantrel schema", "r");
  if (!p) return nullptr;
  std::string text;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  if (pclose(p) != 0) return nullptr;
  return json::parse(text, nullptr, false);
}

TEST(SchemaCommand, NamesTheRegisteredTypesAndTheirFields) {
  const json s = schemaOutput();
  ASSERT_TRUE(s.is_object()) << "the output parses as JSON";
  ASSERT_TRUE(s.contains("$defs"));
  const json& defs = s["$defs"];
  struct Known {
    const char* type;
    const char* field;
    const char* typeName;  // as the registry names it
    const char* jsonType;  // the schema's "type", or "" for a reference to a definition
  };
  const Known known[] = {
      {"Camera", "orthographicSize", "float", "number"},
      {"ParticleData", "_720X1280", "Ref<GameObject>", ""},
      {"OverlayData", "OverlayObject", "list<Ref<GameObject>>", "array"},
      {"FrameData", "FrameObject", "list<Ref<GameObject>>", "array"},
      {"Image", "color", "Color", ""},
      {"Transform", "localPosition", "Vector3", "array"},
      {"GameObject", "", "", ""},
      {"Spectrolizer", "normalizeLoudness", "bool", "boolean"},
      {"AddInSpectrolizer", "normalizeLoudness", "bool", "boolean"},
      {"AddInSynchronizeScale", "timeStep", "float", "number"},
      {"AddInSynchronizeVibration", "timeStep", "float", "number"},
      {"Text", "bestFit", "bool", "boolean"},
      {"StyledText", "minFontSize", "float", "number"},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(std::string(k.type) + "." + k.field);
    ASSERT_TRUE(defs.contains(k.type));
    if (!*k.typeName) continue;  // the type alone
    const json& props = defs[k.type]["properties"];
    ASSERT_TRUE(props.contains(k.field));
    EXPECT_EQ(props[k.field]["title"], k.typeName);
    if (*k.jsonType) {
      EXPECT_EQ(props[k.field]["type"], k.jsonType);
    }
  }
  // The loudness switch is this program's addition to the sampler: the schema says what it does.
  for (const char* t : {"Spectrolizer", "AddInSpectrolizer"})
    EXPECT_NE(defs[t]["properties"]["normalizeLoudness"].value("description", "").find("LUFS"), std::string::npos) << t;
  // So is a configurator's time step; the synchronizer's own is the rule's field, without a note.
  EXPECT_NE(defs["AddInSynchronizeScale"]["properties"]["timeStep"].value("description", "").find("copied"),
            std::string::npos);
  EXPECT_FALSE(defs["SynchronizeScale"]["properties"]["timeStep"].contains("description"));
  // And a text's best fit, on every kind of text.
  for (const char* t : {"Text", "StyledText"})
    EXPECT_NE(defs[t]["properties"]["bestFit"].value("description", "").find("minFontSize"), std::string::npos) << t;
  EXPECT_EQ(defs["Image"]["description"], "Image: a type derived from Graphic") << "a type names its base";
  EXPECT_TRUE(defs["Graphic"]["properties"].contains("color")) << "and has its base's fields";
  const json& names = defs["component"]["properties"]["type"]["enum"];
  for (const char* c : {"Camera", "Image", "Canvas", "OverlayData", "FrameData", "VideoImageLoop"})
    EXPECT_NE(std::find(names.begin(), names.end(), c), names.end()) << c << " is a component type";
}

// The value names of an enum field's schema, or nothing when it is no enum with names.
const json* enumNames(const json& property) {
  if (!property.contains("anyOf")) return nullptr;
  for (const json& branch : property["anyOf"])
    if (branch.contains("enum")) return &branch["enum"];
  return nullptr;
}

TEST(SchemaCommand, EnumFieldsListTheNamesOfTheirValues) {
  const json s = schemaOutput();
  ASSERT_TRUE(s.is_object());
  const json& defs = s["$defs"];
  struct Known {
    const char* type;
    const char* field;
    std::vector<std::string> names;  // in declaration order
  };
  const Known known[] = {
      {"Canvas", "renderMode", {"ScreenSpaceOverlay", "ScreenSpaceCamera", "WorldSpace"}},
      {"Camera", "clearFlags", {"Skybox", "SolidColor", "Depth", "Nothing"}},
      {"Image", "type", {"Simple", "Sliced", "Tiled", "Filled"}},
      {"SynchronizeParticleSize", "_SelectAxis", {"x", "y", "z", "XYZ"}},
      {"AddInSynchronizeScale", "_ScaleOnAxis", {"All", "x", "y", "z"}},
      {"ParticleShapeModule", "shapeType", {"Circle", "Cone", "Box"}},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(std::string(k.type) + "." + k.field);
    const json& property = defs[k.type]["properties"][k.field];
    const json* names = enumNames(property);
    ASSERT_TRUE(names) << property.dump();
    EXPECT_EQ(*names, json(k.names));
    // The number of a value is read too, so an integer passes.
    EXPECT_NE(std::find(property["anyOf"].begin(), property["anyOf"].end(), json{{"type", "integer"}}),
              property["anyOf"].end());
  }
  // Every enum field of every registered type names its values.
  int enums = 0;
  for (const auto& [type, def] : defs.items()) {
    const json properties = def.value("properties", json::object());
    for (const auto& [field, property] : properties.items())
      if (property.is_object() && property.value("title", "") == "enum") {
        EXPECT_TRUE(enumNames(property)) << type << "." << field;
        ++enums;
      }
  }
  EXPECT_GT(enums, 15);
}

TEST(SchemaCommand, DescribesEveryComponentAndFieldOfTheSampleThemes) {
  const json s = schemaOutput();
  ASSERT_TRUE(s.is_object());
  const json& defs = s["$defs"];
  int seen = 0, enums = 0;
  // An enum value written by name is one of the names the schema lists; records (a particle
  // system's modules) and lists are followed into their fields and items.
  std::function<void(const json&, const json&)> checkValue = [&](const json& property, const json& value) {
    if (const json* names = enumNames(property); names && value.is_string()) {
      EXPECT_NE(std::find(names->begin(), names->end(), value), names->end()) << value;
      ++enums;
    } else if (property.contains("$ref") && value.is_object()) {
      const std::string ref = property["$ref"];
      const json& def = defs[ref.substr(ref.rfind('/') + 1)];
      for (const auto& [field, v] : value.items())
        if (def.contains("properties") && def["properties"].contains(field)) checkValue(def["properties"][field], v);
    } else if (property.contains("items") && value.is_array()) {
      for (const json& item : value) checkValue(property["items"], item);
    }
  };
  std::function<void(const json&, const std::string&)> visit = [&](const json& o, const std::string& file) {
    for (const json& c : o.value("components", json::array())) {
      const std::string type = c["type"];
      SCOPED_TRACE(file + ": " + type);
      ASSERT_TRUE(defs.contains(type));
      const json fields = c.value("fields", json::object());
      for (const auto& [field, value] : fields.items()) {
        EXPECT_TRUE(defs[type]["properties"].contains(field)) << field;
        if (defs[type]["properties"].contains(field)) checkValue(defs[type]["properties"][field], value);
      }
      ++seen;
    }
    for (const char* t : {"transform", "rectTransform"}) {
      const json fields = o.value(t, json::object());
      for (const auto& [field, value] : fields.items())
        EXPECT_TRUE(defs[*t == 't' ? "Transform" : "RectTransform"]["properties"].contains(field)) << file << ": " << field;
    }
    for (const json& child : o.value("children", json::array())) visit(child, file);
  };
  for (const auto& e : std::filesystem::recursive_directory_iterator(VANTREL_SOURCE_DIR "/themes")) {
    const std::string name = e.path().filename().string();
    if (name.size() < 10 || name.compare(name.size() - 10, 10, ".tmpl.json") != 0) continue;
    std::ifstream in(e.path());
    const json t = json::parse(in);
    for (const json& root : t["roots"]) visit(root, name);
  }
  EXPECT_GT(seen, 20);
  EXPECT_GT(enums, 20) << "the sample themes give their enum values by name";
}

}  // namespace
}  // namespace vantrel::test
