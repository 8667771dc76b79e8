// Shaders: named GLSL ES programs with one or more passes, shipped as sources inside the engine
// and the module and named by materials ("shader": "Vantrel/VideoBloom").
//
// Every pass is a fragment shader; the vertex shader is shared unless a source brings its own.
// What a fragment shader gets, before its own text:
//
//   #version 300 es, precision highp float, the variant's #defines, and
//   in vec2 v_uv;      texture coordinates (0,0 at the bottom left of the texture)
//   in vec4 v_color;   vertex colour (the element's colour, a particle's colour, ...)
//   in vec2 v_uv2;     position inside the drawn element, 0..1 (gradients)
//   in vec3 v_world;   world position (lit shaders)
//   out vec4 fragColor;
//
// Uniforms are filled from the material by name and type: float from its floats, vec4 from its
// vectors or colours, sampler2D from its textures (a missing "_MainTex" reads white, any other
// missing texture transparent black), and NAME_TexelSize (vec4: 1/width, 1/height, width,
// height) for each texture. Lit shaders also get u_lightCount, u_lightPos[4] (xyz, w range),
// u_lightColor[4] and u_ambient.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/material.h"
#include "engine/core/component.h"
#include "engine/render/gl.h"

namespace vantrel {

/// How a pass combines its output with what is already in the target.
enum class BlendMode { Off, Alpha, Additive, Premultiplied };

struct ShaderPass {
  std::string fragment;
  BlendMode blend = BlendMode::Off;
};

struct ShaderSource {
  /// Empty: the standard vertex shader.
  std::string vertex;
  std::vector<ShaderPass> passes;
  /// Receives the scene's lights.
  bool lit = false;
};

/// Adds (or replaces) the program `name`. Call from static initialisers or before drawing.
void registerShaderSource(const std::string& name, ShaderSource source);
/// Whether a program of this name is known.
bool shaderSourceExists(const std::string& name);
/// The number of passes of `name` (0 when unknown).
int shaderPassCount(std::string_view name);
/// Whether `name` receives lights.
bool shaderIsLit(const std::string& name);

/// A shader as an object that components hold ("videoBloomShader"). Templates name one with an
/// asset file NAME.shader.json holding {"shader": "Vantrel/VideoBloom"}.
class Shader : public Object {
  VANTREL_OBJECT(Shader, Object)
 public:
  /// The shader of that name (one object per name), or empty when no program has that name.
  static Ref<Shader> Find(const std::string& name);
  /// Known, and every pass compiles on this device (false without a device).
  bool isSupported() const;
  int passCount() const { return shaderPassCount(name); }
};

/// Makes a material for `shader` that is kept out of saved scenes (effects' working materials).
Ref<Material> makeHiddenMaterial(const Ref<Shader>& shader);

namespace gpu {

/// A linked program for one pass and variant, with its active uniforms.
struct Program {
  GLuint name = 0;
  BlendMode blend = BlendMode::Off;
  bool lit = false;
  struct Uniform {
    GLint location;
    GLenum type;
    GLint size;
    /// For a sampler: the location of its "<name>_TexelSize" vector, -1 when it has none.
    GLint texelSizeLocation = -1;
  };
  std::map<std::string, Uniform> uniforms;
};

/// The program for pass `pass` of `shader` with `defines` (lines of "#define X"); nullptr (with
/// one log line per program) when it is unknown or does not compile.
const Program* program(std::string_view shader, int pass, std::string_view defines = {});

}  // namespace gpu
}  // namespace vantrel
