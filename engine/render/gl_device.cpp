#include "engine/render/gl_device.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <cstring>

#include "engine/core/log.h"

namespace vantrel::gpu {
namespace {

constexpr size_t kKinds = static_cast<size_t>(Device::Kind::Sync) + 1;

struct State {
  std::mutex mutex;
  bool tried = false;
  bool wantWindow = false;
  int windowW = 0, windowH = 0;
  std::string windowTitle;
  std::string failure;
  Device* device = nullptr;
  std::vector<std::pair<Device::Kind, GLuint>> garbage;
  // GL objects alive per kind; counted from any thread, so apart from the mutex.
  std::array<std::atomic<int64_t>, kKinds> live{};
};

State& state() {
  // Never destroyed: GL names may still be released by static destructors at exit.
  static State* s = new State;
  return *s;
}

bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

GLuint compile(GLenum kind, const char* src) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  return s;
}

}  // namespace

Device* Device::get() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.device) return s.device->thread_ == std::this_thread::get_id() ? s.device : nullptr;
  if (s.tried) return nullptr;
  s.tried = true;
  auto* d = new Device;
  std::string error;
  bool ok = s.wantWindow ? d->initWindow(s.windowW, s.windowH, s.windowTitle, &error) : d->initHeadless(&error);
  if (!ok) {
    delete d;
    s.failure = error.empty() ? "no OpenGL ES 3 context" : error;
    logLine("Rendering is off: " + s.failure);
    return nullptr;
  }
  d->thread_ = std::this_thread::get_id();
  d->readCapabilities();
  s.device = d;
  return d;
}

std::string Device::failure() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.failure;
}

bool Device::openWindow(int w, int h, const std::string& title, std::string* error) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (s.tried) {
      if (error) *error = "the graphics device is already running";
      return false;
    }
    s.wantWindow = true;
    s.windowW = w;
    s.windowH = h;
    s.windowTitle = title;
  }
  if (get()) return true;
  if (error) *error = failure();
  return false;
}

bool Device::initHeadless(std::string* error) {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!getPlatformDisplay || !hasExtension(clientExt, "EGL_MESA_platform_surfaceless")) {
    *error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
    return false;
  }
  EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &major, &minor)) {
    *error = "EGL cannot open the surfaceless display";
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    *error = "EGL has no OpenGL ES";
    eglTerminate(dpy);
    return false;
  }
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  EGLConfig* configPtr = &config;
  if (!eglChooseConfig(dpy, configAttribs, &config, 1, &count) || count < 1) {
    if (!hasExtension(eglQueryString(dpy, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
      *error = "EGL has no OpenGL ES 3 configuration";
      eglTerminate(dpy);
      return false;
    }
    configPtr = nullptr;
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, configPtr ? config : nullptr, EGL_NO_CONTEXT, contextAttribs);
  if (ctx == EGL_NO_CONTEXT) {
    *error = "EGL cannot make an OpenGL ES 3.0 context";
    eglTerminate(dpy);
    return false;
  }
  if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    *error = "EGL cannot make the context current without a surface";
    eglDestroyContext(dpy, ctx);
    eglTerminate(dpy);
    return false;
  }
  eglDisplay_ = dpy;
  eglContext_ = ctx;
  return true;
}

bool Device::initWindow(int w, int h, const std::string& title, std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("SDL cannot start its video: ") + SDL_GetError();
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  if (w <= 0 || h <= 0) w = 360, h = 640;
  // A display smaller than the window asked for gets it smaller, in the same proportions.
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0 && (usable.w < w || usable.h < h)) {
    const FitRect fit = fitKeepingAspect(std::min(usable.w, w), std::min(usable.h, h), w, h);
    w = std::max(fit.width, 1), h = std::max(fit.height, 1);
  }
  SDL_Window* win = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
  if (!win) {
    *error = std::string("SDL cannot open a window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_GLContext ctx = SDL_GL_CreateContext(win);
  if (!ctx) {
    *error = std::string("SDL cannot make an OpenGL ES 3.0 context: ") + SDL_GetError();
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_GL_MakeCurrent(win, ctx);
  SDL_GL_SetSwapInterval(1);
  window_ = win;
  sdlContext_ = ctx;
  return true;
}

void Device::readCapabilities() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  versionText = version ? version : "";
  rendererName = renderer ? renderer : "";
  glGetIntegerv(GL_MAJOR_VERSION, &glesMajor);
  glGetIntegerv(GL_MINOR_VERSION, &glesMinor);
  const char* glsl = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
  int a = 0, b = 0;
  if (glsl && std::sscanf(glsl, "OpenGL ES GLSL ES %d.%d", &a, &b) == 2)
    shadingLanguageLevel = a * 10 + b / 10 % 10;
  else
    shadingLanguageLevel = glesMajor * 10 + glesMinor;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (!e) continue;
    if (!std::strcmp(e, "GL_EXT_color_buffer_half_float") || !std::strcmp(e, "GL_EXT_color_buffer_float"))
      halfFloatTargets = true;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetError();
}

void Device::deleteLater(Kind kind, GLuint name) {
  if (!name) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.garbage.emplace_back(kind, name);
}

void Device::noteMade(Kind kind, int n) { state().live[static_cast<size_t>(kind)].fetch_add(n, std::memory_order_relaxed); }
void Device::noteDeleted(Kind kind, int n) { state().live[static_cast<size_t>(kind)].fetch_sub(n, std::memory_order_relaxed); }

GlObjectCounts liveGlObjects() {
  auto at = [](Device::Kind k) { return state().live[static_cast<size_t>(k)].load(std::memory_order_relaxed); };
  GlObjectCounts c;
  c.textures = at(Device::Kind::Texture);
  c.framebuffers = at(Device::Kind::Framebuffer);
  c.renderbuffers = at(Device::Kind::Renderbuffer);
  c.buffers = at(Device::Kind::Buffer);
  c.programs = at(Device::Kind::Program);
  c.vertexArrays = at(Device::Kind::VertexArray);
  c.syncs = at(Device::Kind::Sync);
  return c;
}

void Device::collectGarbage() {
  std::vector<std::pair<Kind, GLuint>> list;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    list.swap(s.garbage);
  }
  for (auto [kind, name] : list) {
    switch (kind) {
      case Kind::Texture: glDeleteTextures(1, &name); break;
      case Kind::Framebuffer: glDeleteFramebuffers(1, &name); break;
      case Kind::Renderbuffer: glDeleteRenderbuffers(1, &name); break;
      case Kind::Buffer: glDeleteBuffers(1, &name); break;
      case Kind::Program: glDeleteProgram(name); break;
      case Kind::VertexArray: glDeleteVertexArrays(1, &name); break;
      case Kind::Sync: continue;  // never queued
    }
    noteDeleted(kind);
  }
}

bool Device::checkErrors(const char* where) {
  bool clean = true;
  for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) {
    if (clean) logLine(std::string("GL error in ") + where + ": 0x" + [&] {
                         char buf[16];
                         std::snprintf(buf, sizeof buf, "%04x", e);
                         return std::string(buf);
                       }());
    clean = false;
  }
  return clean;
}

FitRect fitKeepingAspect(int areaW, int areaH, int w, int h) {
  if (areaW <= 0 || areaH <= 0 || w <= 0 || h <= 0) return {};
  // Compared in integers, so a window of exactly the picture's proportions has no bar at all.
  FitRect r;
  if (static_cast<int64_t>(areaW) * h <= static_cast<int64_t>(areaH) * w) {
    r.width = areaW;
    r.height = static_cast<int>((static_cast<int64_t>(areaW) * h + w / 2) / w);
  } else {
    r.height = areaH;
    r.width = static_cast<int>((static_cast<int64_t>(areaH) * w + h / 2) / h);
  }
  r.x = (areaW - r.width) / 2;
  r.y = (areaH - r.height) / 2;
  return r;
}

void Device::present(GLuint texture, int w, int h) {
  if (!window_ || w <= 0 || h <= 0) return;
  auto* win = static_cast<SDL_Window*>(window_);
  if (!presentProgram_) {
    const char* vs =
        "#version 300 es\nout vec2 v_uv;\nvoid main(){vec2 p=vec2(float(gl_VertexID&1),float(gl_VertexID>>1));"
        "v_uv=p;gl_Position=vec4(p*2.0-1.0,0.0,1.0);}\n";
    const char* fs =
        "#version 300 es\nprecision mediump float;\nin vec2 v_uv;\nuniform sampler2D u_tex;\nout vec4 o;\n"
        "void main(){o=vec4(texture(u_tex,v_uv).rgb,1.0);}\n";
    GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
    presentProgram_ = glCreateProgram();
    noteMade(Kind::Program);
    glAttachShader(presentProgram_, v);
    glAttachShader(presentProgram_, f);
    glLinkProgram(presentProgram_);
    glDeleteShader(v);
    glDeleteShader(f);
    glGenVertexArrays(1, &presentVao_);
    noteMade(Kind::VertexArray);
  }
  int ww = 0, wh = 0;
  SDL_GL_GetDrawableSize(win, &ww, &wh);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, ww, wh);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Fit the screen into the window, keeping its proportions (the bars are symmetric, so the
  // viewport's bottom-left origin needs no flip beyond the picture's own).
  const FitRect fit = fitKeepingAspect(ww, wh, w, h);
  glViewport(fit.x, wh - fit.y - fit.height, fit.width, fit.height);
  glUseProgram(presentProgram_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // A window smaller or larger than the screen shows it filtered, not with dropped pixels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glUniform1i(glGetUniformLocation(presentProgram_, "u_tex"), 0);
  glBindVertexArray(presentVao_);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  SDL_GL_SwapWindow(win);
}

bool Device::pollWindow() {
  if (!window_) return true;
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e))
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) open = false;
  return open;
}

void Device::resizeWindow(int w, int h) {
  if (window_ && w > 0 && h > 0) SDL_SetWindowSize(static_cast<SDL_Window*>(window_), w, h);
}

void Device::windowSize(int* w, int* h) const {
  *w = *h = 0;
  if (window_) SDL_GetWindowSize(static_cast<SDL_Window*>(window_), w, h);
}

bool Device::windowToScreen(int windowX, int windowY, int w, int h, float* x, float* y) const {
  int ww = 0, wh = 0;
  windowSize(&ww, &wh);
  if (ww <= 0 || wh <= 0 || w <= 0 || h <= 0) return false;
  // Mouse events come in window coordinates; present() fits in drawable pixels, which only differ
  // by a uniform factor on a high-density display, so the fit is the same in either.
  const FitRect fit = fitKeepingAspect(ww, wh, w, h);
  if (fit.width <= 0 || fit.height <= 0) return false;
  const float fx = (windowX + 0.5f - fit.x) / fit.width, fy = (windowY + 0.5f - fit.y) / fit.height;
  if (fx < 0 || fx > 1 || fy < 0 || fy > 1) return false;
  *x = fx * w;
  *y = (1 - fy) * h;
  return true;
}

void Device::setMinimumWindowSize(int w, int h) {
  if (window_ && w > 0 && h > 0) SDL_SetWindowMinimumSize(static_cast<SDL_Window*>(window_), w, h);
}

}  // namespace vantrel::gpu
