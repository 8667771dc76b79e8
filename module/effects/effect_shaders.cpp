// The image effects' shaders: "Vantrel/VideoBloom" (five passes) and "Vantrel/DistortionFX".
// Templates name them through shader files ({"shader": "Vantrel/VideoBloom"}).
#include "engine/render/shader.h"

namespace vantrel {
namespace {

// Four taps around the pixel, at the step's two offsets (in texels) and their mirrors.
const char* kBlurCommon = R"(
uniform sampler2D _MainTex;
uniform vec4 _MainTex_TexelSize;
uniform vec4 _Param0;
uniform float _Param2;
vec4 blur(float scale) {
  vec2 a = _Param0.xy * _MainTex_TexelSize.xy * scale;
  vec2 b = _Param0.zw * _MainTex_TexelSize.xy * scale;
  return 0.25 * (texture(_MainTex, v_uv + a) + texture(_MainTex, v_uv - a) +
                 texture(_MainTex, v_uv + b) + texture(_MainTex, v_uv - b));
}
)";

const std::string kBlurStep = std::string(kBlurCommon) + R"(
void main() { fragColor = blur(1.0); }
)";

// The last step goes only the fraction `_Param2` of a further step.
const std::string kBlurFinal = std::string(kBlurCommon) + R"(
void main() { fragColor = blur(clamp(_Param2, 0.0, 1.0)); }
)";

// Keeps what is brighter than the threshold `_Param2`, scaled by how far above it it is.
const char* kBright = R"(
uniform sampler2D _MainTex;
uniform float _Param2;
void main() {
  vec4 c = texture(_MainTex, v_uv);
  float lum = max(c.r, max(c.g, c.b));
  float keep = max(lum - _Param2, 0.0) / max(lum, 1e-4);
  fragColor = vec4(c.rgb * keep, 1.0);
}
)";

const char* kCompositeCommon = R"(
uniform sampler2D _MainTex;
uniform sampler2D _MediumBloom;
uniform sampler2D _LargeBloom;
uniform vec4 _Param0;
uniform vec4 _Param1;
vec3 glow() {
  vec3 g = texture(_MediumBloom, v_uv).rgb * _Param0.x + texture(_LargeBloom, v_uv).rgb * _Param0.y;
  return g * _Param1.rgb;
}
)";

const std::string kAdd = std::string(kCompositeCommon) + R"(
void main() {
  vec4 c = texture(_MainTex, v_uv);
  fragColor = vec4(c.rgb + glow(), c.a);
}
)";

const std::string kScreen = std::string(kCompositeCommon) + R"(
void main() {
  vec4 c = texture(_MainTex, v_uv);
  vec3 g = clamp(glow(), 0.0, 1.0);
  fragColor = vec4(1.0 - (1.0 - clamp(c.rgb, 0.0, 1.0)) * (1.0 - g), c.a);
}
)";

// A barrel bend with a slight ripple; `_Strength` 0 leaves the picture as it is.
const char* kDistortion = R"(
uniform sampler2D _MainTex;
uniform float _Strength;
void main() {
  vec2 d = v_uv - 0.5;
  float r2 = dot(d, d);
  vec2 uv = 0.5 + d * (1.0 - _Strength * 0.35 * r2);
  uv += _Strength * 0.006 * vec2(sin(v_uv.y * 37.0), cos(v_uv.x * 29.0));
  fragColor = texture(_MainTex, uv);
}
)";

const bool registered = [] {
  registerShaderSource("Vantrel/VideoBloom", {{},
                                              {{kBlurStep, BlendMode::Off},
                                               {kBlurFinal, BlendMode::Off},
                                               {kBright, BlendMode::Off},
                                               {kAdd, BlendMode::Off},
                                               {kScreen, BlendMode::Off}}});
  registerShaderSource("Vantrel/DistortionFX", {{}, {{kDistortion, BlendMode::Off}}});
  return true;
}();

}  // namespace
}  // namespace vantrel
