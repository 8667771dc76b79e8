// The engine's own shaders: copies, UI elements (with the gradient, tone and glyph variants),
// particles, 2D lights, lens flares, lines and a simple lit shader.
#include "engine/render/shader.h"

namespace vantrel {
namespace {

const char* kCopy = R"(
uniform sampler2D _MainTex;
void main() { fragColor = texture(_MainTex, v_uv); }
)";

// UI elements. UI_ALPHA8 reads a one-channel glyph atlas as coverage. UI_GRADIENT tints along a
// direction: u_gradDir.xy points from color1's side to color2's, u_gradDir.z is the offset of
// the blend point, u_gradOffset2D moves it across and up. UI_TONE mixes towards a tone:
// u_tone.x the mode (1 grey, 2 sepia, 3 negative, 4 pixelated), u_tone.y the level.
const char* kUI = R"(
uniform sampler2D _MainTex;
uniform vec4 _Color;
#ifdef UI_GRADIENT
uniform vec4 u_gradColor1;
uniform vec4 u_gradColor2;
uniform vec4 u_gradDir;
uniform vec4 u_gradOffset2D;
#endif
#ifdef UI_TONE
uniform vec4 u_tone;
#endif
void main() {
  vec2 uv = v_uv;
#ifdef UI_TONE
  if (u_tone.x > 3.5 && u_tone.y > 0.0) {
    float cells = max(1.0, (1.0 - u_tone.y) * 512.0);
    vec2 size = vec2(cells);
    uv = (floor(uv * size) + 0.5) / size;
  }
#endif
#ifdef UI_ALPHA8
  vec4 c = vec4(v_color.rgb, v_color.a * texture(_MainTex, uv).r);
#else
  vec4 c = texture(_MainTex, uv) * v_color;
#endif
  c *= _Color;
#ifdef UI_GRADIENT
  vec2 p = v_uv2 - 0.5 - u_gradOffset2D.xy * 0.5;
  float t = clamp(dot(p, u_gradDir.xy) + 0.5 - u_gradDir.z * 0.5, 0.0, 1.0);
  c *= mix(u_gradColor1, u_gradColor2, t);
#endif
#ifdef UI_TONE
  float level = clamp(u_tone.y, 0.0, 1.0);
  float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  if (u_tone.x > 0.5 && u_tone.x < 1.5) c.rgb = mix(c.rgb, vec3(grey), level);
  else if (u_tone.x < 2.5 && u_tone.x > 1.5) c.rgb = mix(c.rgb, vec3(grey * 1.07, grey * 0.74, grey * 0.43), level);
  else if (u_tone.x < 3.5 && u_tone.x > 2.5) c.rgb = mix(c.rgb, vec3(1.0) - c.rgb, level);
#endif
  fragColor = c;
}
)";

// Particles: texture times vertex colour times twice the tint, as particle materials expect.
const char* kParticle = R"(
uniform sampler2D _MainTex;
uniform vec4 _TintColor;
void main() { fragColor = 2.0 * _TintColor * v_color * texture(_MainTex, v_uv); }
)";

// A 2D light: full strength at the centre of its quad, nothing at the rim.
const char* kLight2D = R"(
void main() {
  float d = length(v_uv * 2.0 - 1.0);
  float a = clamp(1.0 - d, 0.0, 1.0);
  fragColor = vec4(v_color.rgb, v_color.a * a * a);
}
)";

const char* kFlare = R"(
uniform sampler2D _MainTex;
void main() {
  vec4 t = texture(_MainTex, v_uv);
  fragColor = vec4(t.rgb * v_color.rgb, t.a * v_color.a);
}
)";

const char* kLine = R"(
uniform sampler2D _MainTex;
uniform vec4 _Color;
void main() { fragColor = texture(_MainTex, v_uv) * v_color * _Color; }
)";

// Lit: the texture and colour, lit by up to four point lights falling off linearly to their
// range, plus the ambient light.
const char* kLit = R"(
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform int u_lightCount;
uniform vec4 u_lightPos[4];
uniform vec4 u_lightColor[4];
uniform vec4 u_ambient;
void main() {
  vec3 light = u_ambient.rgb;
  for (int i = 0; i < 4; ++i) {
    if (i >= u_lightCount) break;
    float d = distance(u_lightPos[i].xyz, v_world);
    float f = clamp(1.0 - d / max(u_lightPos[i].w, 1e-4), 0.0, 1.0);
    light += u_lightColor[i].rgb * f;
  }
  vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
  fragColor = vec4(c.rgb * light, c.a);
}
)";

const bool registered = [] {
  registerShaderSource("Vantrel/Blit", {{}, {{kCopy, BlendMode::Off}}});
  registerShaderSource("UI/Default", {{}, {{kUI, BlendMode::Alpha}}});
  registerShaderSource("Particles/Additive", {{}, {{kParticle, BlendMode::Additive}}});
  registerShaderSource("Particles/Alpha Blended", {{}, {{kParticle, BlendMode::Alpha}}});
  registerShaderSource("Vantrel/Light2D", {{}, {{kLight2D, BlendMode::Additive}}});
  registerShaderSource("Vantrel/LensFlare", {{}, {{kFlare, BlendMode::Additive}}});
  registerShaderSource("Sprites/Default", {{}, {{kLine, BlendMode::Alpha}}});
  registerShaderSource("Vantrel/Lit", {{}, {{kLit, BlendMode::Alpha}}, true});
  return true;
}();

}  // namespace
}  // namespace vantrel
