/*
 * Copies materials and looks up their properties by name. A getter never adds an entry: a missing
 * name gives a default, which HasProperty can tell from a stored value.
 */
#include "engine/assets/material.h"

#include "engine/core/reflect.h"

namespace vantrel {

Ref<Material> Material::Instance() const {
  auto m = makeObject<Material>(shader);
  m->name = name + " (Instance)";
  // The maps are copied, so setting a property on the instance leaves this material alone; the
  // texture entries still refer to the same Texture objects.
  m->colors = colors;
  m->floats = floats;
  m->vectors = vectors;
  m->textures = textures;
  m->renderQueue = renderQueue;
  return m;
}

Color Material::GetColor(const std::string& n) const {
  auto it = colors.find(n);
  // A missing colour reads as white, unlike a missing float, which reads as 0.
  return it == colors.end() ? Color::white() : it->second;
}

bool Material::HasProperty(const std::string& n) const {
  return colors.count(n) || floats.count(n) || vectors.count(n) || textures.count(n);
}

float Material::GetFloat(const std::string& n) const {
  auto it = floats.find(n);
  return it == floats.end() ? 0.0f : it->second;
}

Vector4 Material::GetVector(const std::string& n) const {
  auto it = vectors.find(n);
  return it == vectors.end() ? Vector4{} : it->second;
}

Ref<Texture> Material::GetTexture(const std::string& n) const {
  auto it = textures.find(n);
  return it == textures.end() ? Ref<Texture>() : it->second;
}

VANTREL_REGISTER(Material) {
  t.field("shader", &Material::shader);
  t.field("renderQueue", &Material::renderQueue);
}

}  // namespace vantrel
