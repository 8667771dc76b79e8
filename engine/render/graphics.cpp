/*
 * Draws triangles into render targets and builds full-target blits and the screen target on top of
 * that. A caller picks a target with bindTarget, may clear it, sets lights if its shaders need
 * them, then calls draw, which fills the shader's uniforms by name and streams the geometry
 * through one shared set of buffers. Blit follows the same path with a fixed quad and then reports
 * to the observer. The bound target and the lights persist between calls, so their order matters.
 */
#include "engine/render/graphics.h"

#include <cstring>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/render/gl_device.h"
#include "engine/render/gpu_resources.h"
#include "engine/render/render_texture_pool.h"

namespace vantrel {
namespace {

// Allocated once and not destroyed, so the stored function stays valid while other statics are
// torn down at exit.
std::function<void(const BlitRecord&)>& blitObserver() {
  static auto* f = new std::function<void(const BlitRecord&)>;
  return *f;
}

struct Buffers {
  GLuint vao = 0, vbo = 0, ibo = 0;
};

// Creates the shared vertex array on first use; draw only replaces the buffers' contents
// afterwards. Locations 0 to 3 are position, uv, color and uv2, and a shader's inputs must use the
// same numbers. A change to Vertex needs a matching change here.
Buffers& buffers() {
  static Buffers b;
  if (!b.vao) {
    glGenVertexArrays(1, &b.vao);
    glGenBuffers(1, &b.vbo);
    glGenBuffers(1, &b.ibo);
    gpu::Device::noteMade(gpu::Device::Kind::VertexArray);
    gpu::Device::noteMade(gpu::Device::Kind::Buffer, 2);
    glBindVertexArray(b.vao);
    glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ibo);
    const GLsizei stride = sizeof(Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, color)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, uv2)));
    // Unbound so that later element-buffer bindings cannot alter this vertex array.
    glBindVertexArray(0);
  }
  return b;
}

struct Lights {
  std::vector<LightInput> list;
  Color ambient{0.2f, 0.2f, 0.2f, 1};
};
Lights& lights() {
  static Lights l;
  return l;
}

// Like the observer, not destroyed at exit, so the screen texture is not released during static
// teardown.
Ref<RenderTexture>& screenSlot() {
  static auto* s = new Ref<RenderTexture>;
  return *s;
}

void applyBlend(BlendMode b) {
  switch (b) {
    case BlendMode::Off: glDisable(GL_BLEND); break;
    case BlendMode::Alpha:
      glEnable(GL_BLEND);
      // Alpha has its own factors so that coverage accumulates: 0.5 over 0.5 gives 0.5 + 0.5 x 0.5
      // = 0.75. With the colour factors it would stay at 0.5.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case BlendMode::Additive:
      glEnable(GL_BLEND);
      // Adds colour weighted by source alpha and leaves the target's alpha as it was: 0.4 at alpha
      // 0.5 over 0.3 gives 0.5.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
      break;
    case BlendMode::Premultiplied:
      glEnable(GL_BLEND);
      // The source colour already contains its alpha, so it is added at full weight.
      glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
  }
}

// Supplies the reciprocal size and the size: 256 x 128 gives (1/256, 1/128, 256, 128). If either
// side is not positive both become 1, which avoids dividing by zero.
void texelSize(GLint loc, int w, int h) {
  if (loc < 0) return;
  if (w <= 0 || h <= 0) w = h = 1;
  glUniform4f(loc, 1.0f / w, 1.0f / h, static_cast<float>(w), static_cast<float>(h));
}

// Corners run from -1 to 1, the full extent of clip space, and uv (0, 0) lies at the bottom left,
// where GL's row 0 is. The two triangles share the diagonal from corner 0 to corner 2.
void fullQuad(std::vector<Vertex>& v, std::vector<uint32_t>& i) {
  v = {{{-1, -1, 0}, {0, 0}, Color::white(), {0, 0}},
       {{1, -1, 0}, {1, 0}, Color::white(), {1, 0}},
       {{1, 1, 0}, {1, 1}, Color::white(), {1, 1}},
       {{-1, 1, 0}, {0, 1}, Color::white(), {0, 1}}};
  i = {0, 1, 2, 0, 2, 3};
}

}  // namespace

Ref<RenderTexture> Graphics::screen() {
  Player* p = Player::currentOrNull();
  if (!p || !gpu::Device::get()) return {};
  auto& s = screenSlot();
  // A screen size of 0 is raised to 1, since ensureCreated refuses empty targets.
  int w = std::max(1, p->screenWidth), h = std::max(1, p->screenHeight);
  if (!s.get() || s->width != w || s->height != h) {
    // Other holders may still refer to the old texture, so its GL side is released explicitly
    // instead of waiting for the last reference.
    if (s.get()) s->Release();
    s = makeObject<RenderTexture>(w, h, 24, RenderTextureFormat::ARGB32);
    s->name = "Screen";
  }
  return s;
}

void Graphics::setBlitObserver(std::function<void(const BlitRecord&)> fn) { blitObserver() = std::move(fn); }

// Resolves the destination, copies the source if it is also the destination, draws the requested
// passes and informs the observer. An empty source still draws; without a material the shader then
// samples the white texture.
void Graphics::Blit(const Ref<Texture>& source, const Ref<RenderTexture>& destination, const Ref<Material>& material,
                    int pass) {
  if (!gpu::Device::get()) return;
  Ref<RenderTexture> dst = destination.get() ? destination : screen();
  if (!dst.get()) return;
  Ref<Texture> src = source;
  Ref<RenderTexture> copy;
  if (src.get() == dst.get()) {
    // Reading and writing one texture at once is undefined: read from a copy.
    copy = RenderTexturePool::GetTemporary(dst->width, dst->height, 0, dst->format);
    if (!copy.get()) return;
    // This inner call is a blit of its own, so the observer gets a record for it first, and the
    // outer record names the copy as its source.
    Blit(src, copy);
    src = copy;
  }
  Material* mat = material.get();
  const std::string_view shader = mat && !mat->shader.empty() ? std::string_view(mat->shader) : "Vantrel/Blit";
  if (mat) mat->SetTexture("_MainTex", src);
  int passes = shaderPassCount(shader);
  // With three passes, -1 runs 0 to 2 and 1 runs only pass 1. A pass past the end draws nothing,
  // though the observer is still told.
  int first = pass < 0 ? 0 : pass, last = pass < 0 ? passes - 1 : pass;
  if (passes == 0) logLine("Blit: no shader is called '" + std::string(shader) + "'");
  if (gpu::bindTarget(dst.get())) {
    // The quad is the same for every blit; blits happen on the drawing thread only.
    static std::vector<Vertex> v;
    static std::vector<uint32_t> idx;
    if (v.empty()) fullQuad(v, idx);
    for (int p = first; p <= last && p < passes; ++p) {
      gpu::DrawCall call;
      call.shader = shader;
      call.pass = p;
      call.material = mat;
      call.mainTexture = src.get();
      // DrawCall's blend defaults to Off, so a plain copy overwrites the destination, alpha
      // included, whatever blending the shader declares.
      if (!mat) call.overrideBlend = true;
      gpu::draw(call, v, idx);
    }
  }
  if (auto& obs = blitObserver()) {
    BlitRecord r;
    // Raw pointers: the record does not keep these textures alive, so an observer should not rely
    // on them after it returns.
    r.source = src.get();
    r.destination = dst.get();
    r.shader = std::string(shader);
    r.material = material;
    r.pass = pass;
    if (mat) {
      for (auto& [k, t] : mat->textures) r.textures[k] = t.get();
      for (auto& [k, c] : mat->colors) r.vectors[k] = {c.r, c.g, c.b, c.a};
      for (auto& [k, vv] : mat->vectors) r.vectors[k] = vv;
      r.floats = mat->floats;
    }
    obs(r);
  }
  if (copy.get()) RenderTexturePool::ReleaseTemporary(copy);
}

namespace gpu {

// The framebuffer is fetched before it is bound because fetching may build the target and leave
// framebuffer 0 bound.
bool bindTarget(RenderTexture* target, Rect pixels) {
  Device* dev = Device::get();
  if (!dev) return false;
  Ref<RenderTexture> scr;
  if (!target) {
    scr = Graphics::screen();
    target = scr.get();
    if (!target) return false;
  }
  GLuint fbo = framebufferOf(*target);
  if (!fbo) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  if (pixels.width <= 0 || pixels.height <= 0) pixels = {0, 0, static_cast<float>(target->width),
                                                         static_cast<float>(target->height)};
  GLint x = static_cast<GLint>(std::lround(pixels.x)), y = static_cast<GLint>(std::lround(pixels.y));
  GLsizei w = static_cast<GLsizei>(std::lround(pixels.width)), h = static_cast<GLsizei>(std::lround(pixels.height));
  glViewport(x, y, w, h);
  // glClear ignores the viewport but obeys the scissor, so the same rectangle is stored here for
  // clear, which enables the test.
  glScissor(x, y, w, h);
  return true;
}

// Needs a preceding bindTarget, which sets both the framebuffer and the rectangle. Clearing depth
// clears stencil as well.
void clear(bool color, Color c, bool depth) {
  if (!color && !depth) return;
  glEnable(GL_SCISSOR_TEST);
  // glClear respects the write masks, so a mask left off by earlier state would make it skip a
  // buffer.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glClearColor(c.r, c.g, c.b, c.a);
  glClearDepthf(1.0f);
  glClear((color ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
  glDisable(GL_SCISSOR_TEST);
}

void setLights(const std::vector<LightInput>& list, Color ambient) {
  lights().list = list;
  lights().ambient = ambient;
}

namespace {
uint64_t gDrawCalls = 0;
}

uint64_t drawCallsMade() { return gDrawCalls; }

// Walks the program's active uniforms and looks up a value for each by name, with the call's own
// values ahead of the material's. Empty geometry counts as success, and the shader is not checked
// in that case.
bool draw(const DrawCall& call, const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices) {
  if (vertices.empty() || indices.empty()) return true;
  const Program* prog = program(call.shader, call.pass, call.defines);
  if (!prog) return false;
  Device::get()->collectGarbage();
  glUseProgram(prog->name);
  applyBlend(call.overrideBlend ? call.blend : prog->blend);
  // With the test off GL writes no depth either, so later draws cover earlier ones and callers
  // control layering by order.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  int unit = 0;
  const Material* m = call.material;
  for (const auto& [name, u] : prog->uniforms) {
    if (u.location < 0) continue;
    if (name == "u_mvp") {
      glUniformMatrix4fv(u.location, 1, GL_FALSE, call.mvp.m);
    } else if (name == "u_model") {
      glUniformMatrix4fv(u.location, 1, GL_FALSE, call.model.m);
    } else if (name == "u_lightCount") {
      // Capped at 4, the number of lights the arrays below hold; with six lights set, the first
      // four are used.
      glUniform1i(u.location, static_cast<GLint>(std::min<size_t>(lights().list.size(), 4)));
    } else if (name == "u_lightPos" || name == "u_lightColor") {
      // Four floats for each light. Unused slots stay zero, so with two lights entries 8 to 15
      // clear whatever an earlier draw left there.
      float data[16] = {0};
      for (size_t i = 0; i < lights().list.size() && i < 4; ++i) {
        const LightInput& l = lights().list[i];
        float* d = data + i * 4;
        if (name == "u_lightPos") {
          d[0] = l.position.x, d[1] = l.position.y, d[2] = l.position.z, d[3] = l.range;
        } else {
          d[0] = l.color.r, d[1] = l.color.g, d[2] = l.color.b, d[3] = l.color.a;
        }
      }
      // Bounded by the shader's own array length too, so a shader with fewer slots gets only what
      // it declares.
      glUniform4fv(u.location, std::min<GLint>(u.size, 4), data);
    } else if (name == "u_ambient") {
      Color a = lights().ambient;
      glUniform4f(u.location, a.r, a.g, a.b, a.a);
    } else if (u.type == GL_SAMPLER_2D) {
      GLuint tex = 0;
      int tw = 1, th = 1;
      // A raw GL name wins over the call's texture, which wins over the material's. The raw name
      // carries no size, so its texel size is reported as 1 x 1.
      if (name == "_MainTex" && call.mainTextureName) {
        tex = call.mainTextureName;
      } else if (name == "_MainTex" && call.mainTexture) {
        tex = textureOf(*call.mainTexture);
        tw = call.mainTexture->width, th = call.mainTexture->height;
      } else if (m) {
        if (auto it = m->textures.find(name); it != m->textures.end() && it->second.get()) {
          tex = textureOf(*it->second);
          tw = it->second->width, th = it->second->height;
        }
      }
      // A missing main texture becomes white, which leaves a multiplied colour unchanged; other
      // missing inputs become transparent black.
      if (!tex) tex = name == "_MainTex" ? whiteTexture() : blackTexture();
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, tex);
      glUniform1i(u.location, unit);
      if (u.texelSizeLocation >= 0) texelSize(u.texelSizeLocation, tw, th);
      ++unit;
    } else if (u.type == GL_FLOAT) {
      float v = 0;
      if (const float* f = call.floats.find(name))
        v = *f;
      else if (m && m->floats.count(name))
        v = m->floats.at(name);
      else
        continue;
      glUniform1f(u.location, v);
    } else if (u.type == GL_FLOAT_VEC4) {
      // These are filled in with their sampler above; skipping them keeps a material value from
      // overwriting the real size. The suffix is 10 characters long, and a name must have
      // something before it.
      if (name.size() > 10 && name.compare(name.size() - 10, 10, "_TexelSize") == 0) continue;
      Vector4 v;
      if (const Vector4* f = call.vectors.find(name))
        v = *f;
      else if (m && m->vectors.count(name))
        v = m->vectors.at(name);
      else if (m && m->colors.count(name)) {
        Color c = m->colors.at(name);
        v = {c.r, c.g, c.b, c.a};
      } else if (name == "_Color" || name == "_TintColor") {
        v = name == "_Color" ? Vector4{1, 1, 1, 1} : Vector4{0.5f, 0.5f, 0.5f, 0.5f};
      } else {
        continue;
      }
      glUniform4f(u.location, v.x, v.y, v.z, v.w);
    }
  }
  Buffers& b = buffers();
  // Bound before the index buffer, because the element-buffer binding is part of the vertex
  // array's state.
  glBindVertexArray(b.vao);
  glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
               GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
               GL_STREAM_DRAW);
  // The null pointer means offset 0 in the bound index buffer, not client memory.
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
  ++gDrawCalls;
  glBindVertexArray(0);
  return true;
}

}  // namespace gpu
}  // namespace vantrel
