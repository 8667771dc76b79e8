/*
 * Keeps GLSL sources by name and turns them into linked GL programs the first time a pass is asked
 * for. Registration fills a library guarded by a mutex, and the queries, Shader::Find and the
 * asset reader look names up there. gpu::program copies a source out, compiles and links it, and
 * keeps the result by shader, pass and defines, so later lookups of it need neither the library
 * nor GL. Compile and link failures are remembered under the same key. The program caches have no
 * lock and belong to the device's thread; registering a source again does not change programs
 * already built.
 */
#include "engine/render/shader.h"

#include <mutex>
#include <set>
#include <string_view>
#include <tuple>

#include "engine/assets/asset_readers.h"
#include "engine/core/log.h"
#include "engine/core/reflect.h"
#include "engine/render/gl_device.h"

namespace vantrel {
namespace {

// The attribute locations are a contract with the code that sets up vertex data. The outputs must
// match kFragmentPrelude in name and type: a pass that reads an input the vertex shader does not
// declare fails to link.
const char* kStandardVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec2 a_uv2;
uniform mat4 u_mvp;
uniform mat4 u_model;
out vec2 v_uv;
out vec4 v_color;
out vec2 v_uv2;
out vec3 v_world;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  v_uv2 = a_uv2;
  v_world = (u_model * vec4(a_position, 1.0)).xyz;
  gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

// Goes in front of each pass's text, so a pass must not declare these names again.
const char* kFragmentPrelude = R"(
in vec2 v_uv;
in vec4 v_color;
in vec2 v_uv2;
in vec3 v_world;
out vec4 fragColor;
)";

struct Library {
  std::mutex mutex;
  std::map<std::string, ShaderSource, std::less<>> sources;  // looked up by views too
  // Filled by Shader::Find on first request; the reference held here keeps one object per name.
  std::map<std::string, Ref<Shader>> objects;
};

// Made on first use and never destroyed, so static initialisers can register sources in whatever
// order they run.
Library& library() {
  static Library* l = new Library;
  return *l;
}

struct ProgramKey {
  std::string shader;
  int pass;
  std::string defines;
};

// The same key by reference: a frame's lookups copy no names.
struct ProgramKeyView {
  std::string_view shader;
  int pass;
  std::string_view defines;
};

// Both kinds of key are compared as views, by shader, then pass, then defines, so they sort alike.
// is_transparent is what lets find() take a ProgramKeyView.
struct ProgramKeyLess {
  using is_transparent = void;
  static ProgramKeyView view(const ProgramKey& k) { return {k.shader, k.pass, k.defines}; }
  static ProgramKeyView view(const ProgramKeyView& k) { return k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const ProgramKeyView x = view(a), y = view(b);
    return std::tie(x.shader, x.pass, x.defines) < std::tie(y.shader, y.pass, y.defines);
  }
};

// Only touched on the device's thread.
std::map<ProgramKey, std::unique_ptr<gpu::Program>, ProgramKeyLess>& programs() {
  static auto* p = new std::map<ProgramKey, std::unique_ptr<gpu::Program>, ProgramKeyLess>;
  return *p;
}
std::set<ProgramKey, ProgramKeyLess>& failedPrograms() {
  static auto* f = new std::set<ProgramKey, ProgramKeyLess>;
  return *f;
}

// Returns the GL shader, or 0 with the driver's message in `log`. A failed shader is deleted here,
// so the caller frees only what it received.
GLuint compileStage(GLenum kind, const std::string& text, std::string* log) {
  GLuint s = glCreateShader(kind);
  const char* src = text.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048] = {0};
    glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
    *log = buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

void registerShaderSource(const std::string& name, ShaderSource source) {
  Library& l = library();
  std::lock_guard lock(l.mutex);
  l.sources[name] = std::move(source);
}

bool shaderSourceExists(const std::string& name) {
  Library& l = library();
  std::lock_guard lock(l.mutex);
  return l.sources.count(name) > 0;
}

int shaderPassCount(std::string_view name) {
  Library& l = library();
  std::lock_guard lock(l.mutex);
  auto it = l.sources.find(name);
  return it == l.sources.end() ? 0 : static_cast<int>(it->second.passes.size());
}

bool shaderIsLit(const std::string& name) {
  Library& l = library();
  std::lock_guard lock(l.mutex);
  auto it = l.sources.find(name);
  return it != l.sources.end() && it->second.lit;
}

Ref<Shader> Shader::Find(const std::string& name) {
  Library& l = library();
  std::lock_guard lock(l.mutex);
  // Checked before operator[] below, which would otherwise leave an empty slot for an unknown
  // name.
  if (!l.sources.count(name)) return {};
  auto& slot = l.objects[name];
  if (!slot.get()) {
    slot = makeObject<Shader>();
    slot->name = name;
  }
  return slot;
}

// Requests each pass without defines, which compiles those not yet cached, so this belongs on the
// device's thread and its first call may be slow.
bool Shader::isSupported() const {
  int n = passCount();
  if (n == 0 || !gpu::Device::get()) return false;
  for (int i = 0; i < n; ++i)
    if (!gpu::program(name, i)) return false;
  return true;
}

// Without a shader the material gets an empty shader name and is called "material (hidden)".
Ref<Material> makeHiddenMaterial(const Ref<Shader>& shader) {
  auto m = makeObject<Material>(shader.get() ? shader->name : std::string());
  m->name = (shader.get() ? shader->name : std::string("material")) + " (hidden)";
  return m;
}

VANTREL_REGISTER(Shader) {}

VANTREL_ASSET_READER(shader, ".shader.json", [](const AssetSource& s) -> Ref<Object> {
  Json j;
  // A parse error is rethrown as AssetError, the same type the other failures below use.
  try {
    j = Json::parse(s.text());
  } catch (const std::exception& e) {
    throw AssetError(std::string("not JSON: ") + e.what());
  }
  if (!j.is_object() || !j.contains("shader") || !j["shader"].is_string())
    throw AssetError("a shader file needs {\"shader\": NAME}");
  std::string name = j["shader"].get<std::string>();
  auto shader = Shader::Find(name);
  if (!shader.get()) throw AssetError("no shader is called '" + name + "'");
  return shader;
});

namespace gpu {

const Program* program(std::string_view shader, int pass, std::string_view defines) {
  auto& cache = programs();
  const ProgramKeyView lookup{shader, pass, defines};
  if (auto it = cache.find(lookup); it != cache.end()) return it->second.get();
  // A variant that failed is not compiled again on each draw, which also keeps its log to one
  // line.
  if (failedPrograms().find(lookup) != failedPrograms().end()) return nullptr;
  ProgramKey key{std::string(shader), pass, std::string(defines)};
  auto fail = [&](const std::string& why) -> const Program* {
    failedPrograms().insert(key);
    logLine("Shader '" + key.shader + "' pass " + std::to_string(pass) + ": " + why);
    return nullptr;
  };
  // Returns without recording a failure, so the same request can succeed once a device exists.
  if (!Device::get()) return nullptr;
  ShaderSource src;
  {
    // The source is copied so that the lock is not held while the driver compiles and links.
    Library& l = library();
    std::lock_guard lock(l.mutex);
    auto it = l.sources.find(key.shader);
    if (it == l.sources.end()) return fail("no such shader");
    src = it->second;
  }
  if (pass < 0 || pass >= static_cast<int>(src.passes.size())) return fail("no such pass");
  // GLSL ES requires #version on the very first line, so the defines can only follow it.
  std::string head = "#version 300 es\nprecision highp float;\nprecision highp int;\n" + key.defines + "\n";
  std::string log;
  GLuint vs = compileStage(GL_VERTEX_SHADER, head + (src.vertex.empty() ? kStandardVertex : src.vertex), &log);
  if (!vs) return fail("vertex shader: " + log);
  GLuint fs = compileStage(GL_FRAGMENT_SHADER, head + kFragmentPrelude + src.passes[pass].fragment, &log);
  if (!fs) {
    glDeleteShader(vs);
    return fail("fragment shader: " + log);
  }
  GLuint p = glCreateProgram();
  Device::noteMade(Device::Kind::Program);
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // GL keeps attached shaders until their program is deleted, so these calls only give up our own
  // names, whether or not the link worked.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[2048] = {0};
    glGetProgramInfoLog(p, sizeof buf - 1, nullptr, buf);
    glDeleteProgram(p);
    Device::noteDeleted(Device::Kind::Program);
    return fail(std::string("link: ") + buf);
  }
  auto prog = std::make_unique<Program>();
  prog->name = p;
  prog->blend = src.passes[pass].blend;
  prog->lit = src.lit;
  GLint count = 0;
  glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[256];
    GLsizei len = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(p, static_cast<GLuint>(i), sizeof name, &len, &size, &type, name);
    std::string n(name, static_cast<size_t>(len));
    // GL reports an array by its first element: "u_lightPos[0]" is stored as "u_lightPos", with
    // `size` holding its element count. The location is still asked for with the reported name.
    if (auto b = n.find('['); b != std::string::npos) n = n.substr(0, b);
    prog->uniforms[n] = {glGetUniformLocation(p, name), type, size};
  }
  // Runs after all uniforms are collected, since a sampler's _TexelSize vector may be listed after
  // it. "_MainTex" is paired with "_MainTex_TexelSize".
  for (auto& [n, u] : prog->uniforms)
    if (u.type == GL_SAMPLER_2D)
      if (auto ts = prog->uniforms.find(n + "_TexelSize"); ts != prog->uniforms.end()) u.texelSizeLocation = ts->second.location;
  // Taken before the move empties `prog`. The cache owns the program, and later insertions do not
  // move it, so callers may hold the pointer.
  const Program* out = prog.get();
  cache[key] = std::move(prog);
  return out;
}

}  // namespace gpu
}  // namespace vantrel
