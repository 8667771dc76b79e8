// Template files: the JSON form of a template.
//
//   {"roots": [{"name": "Root", "id": "root", "tag": "Theme", "layer": 0, "active": true,
//               "transform": {"localPosition": [0, 1, 0]},
//               "components": [{"type": "Spinner", "id": "spin", "fields": {"speed": 2,
//                               "target": {"ref": "arm"}, "sprite": {"asset": "img/a.sprite.json"}}}],
//               "children": [{"name": "Arm", "id": "arm"}]}]}
//
// Objects carry "transform" (fields of Transform) or "rectTransform" (fields of RectTransform),
// components are given by registered type name with fields by registered field name. {"ref": ID}
// names an object or component of the same template by its id, {"asset": PATH} an asset of the
// same package by its path. Files with the suffix ".tmpl.json" are read by this reader.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/assets/asset_readers.h"
#include "engine/core/template.h"

namespace vantrel {

using AssetResolver = std::function<Ref<Object>(const std::string& path)>;

/// Builds and validates a template from its JSON text. Every {"asset": PATH} reference is
/// loaded once through `resolve` and kept in the template's `assets`. Throws AssetError whose
/// message starts with the JSON path at fault ("roots[0].components[1].fields.speed: ...").
Ref<Template> readTemplateJson(std::string_view text, const AssetResolver& resolve);

}  // namespace vantrel
