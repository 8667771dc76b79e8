// Materials: a shader name and named colour, float, vector and texture properties. Renderers
// that change their material's properties work on their own instance (a copy) so that other
// renderers sharing the original are not affected.
#pragma once

#include <map>
#include <string>

#include "engine/assets/texture.h"
#include "engine/core/component.h"

namespace vantrel {

class Material : public Object {
  VANTREL_OBJECT(Material, Object)
 public:
  Material() = default;
  explicit Material(std::string shaderName) : shader(std::move(shaderName)) {}

  /// Name of a GLSL ES program shipped with the engine or the module.
  std::string shader;
  std::map<std::string, Color> colors;
  std::map<std::string, float> floats;
  std::map<std::string, Vector4> vectors;
  std::map<std::string, Ref<Texture>> textures;
  /// Render queue / sort hint; lower draws first.
  int renderQueue = 3000;

  /// A new material with the same shader and properties.
  Ref<Material> Instance() const;

  void SetColor(const std::string& n, Color c) { colors[n] = c; }
  Color GetColor(const std::string& n) const;
  bool HasProperty(const std::string& n) const;
  void SetFloat(const std::string& n, float v) { floats[n] = v; }
  float GetFloat(const std::string& n) const;
  void SetVector(const std::string& n, Vector4 v) { vectors[n] = v; }
  Vector4 GetVector(const std::string& n) const;
  void SetTexture(const std::string& n, Ref<Texture> t) { textures[n] = std::move(t); }
  Ref<Texture> GetTexture(const std::string& n) const;
  /// The "_Color" property, the usual main colour.
  Color color() const { return GetColor("_Color"); }
  void setColor(Color c) { SetColor("_Color", c); }
};

}  // namespace vantrel
