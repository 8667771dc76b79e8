/*
 * Makes and owns the process's one OpenGL ES context and shows finished frames in a window.
 * Requests for a window or native windows only leave their wishes in a shared, locked state; the
 * first call for the device reads them, chooses the matching EGL or desktop path once, and keeps
 * the result or the failure for good. GL names released from other threads wait in the same state
 * until the device's thread deletes them. The last part maps between screen and window
 * coordinates, with one fitting rule for both drawing and pointer input.
 */
#include "engine/render/gl_device.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <array>
#include <atomic>
#include <cstring>

#include "engine/core/log.h"

namespace vantrel::gpu {
namespace {

// Sync has to stay the last enumerator, since it sizes the counter array that is indexed by Kind.
constexpr size_t kKinds = static_cast<size_t>(Device::Kind::Sync) + 1;

// The mutex guards every field except the live counters, which are atomic.
struct State {
  std::mutex mutex;
  bool tried = false;
  bool wantWindow = false;
  bool wantNative = false;
  DesktopWindowOpener openDesktopWindow = nullptr;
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

// Matches whole names in a space-separated list. Looking for EGL_KHR_image in "EGL_KHR_image_base
// EGL_KHR_image", the first hit is followed by '_' and passed over, and the second ends the string
// and counts. A null list, which EGL returns when the query fails, holds nothing.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// eglGetError also resets the error, so this must run straight after the failed call, before
// another EGL call replaces the code.
std::string eglErrorText() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "EGL error 0x%04x", static_cast<unsigned>(eglGetError()));
  return buf;
}

// A native window drawn through an EGL window surface of the device's context. Going away, it
// leaves the context current without it (or on the idle pbuffer), so GL work goes on.
class NativeWindow final : public Window {
 public:
  // Only the surface belongs to this object; the display, context and idle surface are the
  // device's and must outlive it.
  NativeWindow(EGLDisplay dpy, EGLSurface surface, EGLContext ctx, EGLSurface idle)
      : dpy_(dpy), surface_(surface), ctx_(ctx), idle_(idle) {}
  ~NativeWindow() override {
    // EGL puts off destroying a surface while it is current, so the context moves off it first.
    eglMakeCurrent(dpy_, idle_, idle_, ctx_);
    eglDestroySurface(dpy_, surface_);
  }
  void drawableSize(int* w, int* h) override {
    // If a query fails the size stays 0, and present then skips the frame.
    EGLint ew = 0, eh = 0;
    eglQuerySurface(dpy_, surface_, EGL_WIDTH, &ew);
    eglQuerySurface(dpy_, surface_, EGL_HEIGHT, &eh);
    *w = ew;
    *h = eh;
  }
  void swap() override {
    // Logged once per window, since a lost window would otherwise fill the log on each frame.
    if (!eglSwapBuffers(dpy_, surface_) && !failedOnce_) {
      failedOnce_ = true;
      logLine("The window does not take the frame: " + eglErrorText());
    }
  }

 private:
  EGLDisplay dpy_;
  EGLSurface surface_;
  EGLContext ctx_;
  EGLSurface idle_;
  bool failedOnce_ = false;
};

GLuint compile(GLenum kind, const char* src) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  return s;
}

}  // namespace

// The lock is held while the context is made, so two threads cannot both make one. The mutex is
// not recursive: the init functions, and the desktop opener they call, must not come back to
// get(), failure() or deleteLater().
Device* Device::get() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.device) return s.device->thread_ == std::this_thread::get_id() ? s.device : nullptr;
  if (s.tried) return nullptr;
  // Set before the attempt, so a failure is final: later calls return null without trying again.
  s.tried = true;
  auto* d = new Device;
  std::string error;
  // A desktop window wins if both it and native windows were asked for.
  bool ok = s.wantWindow   ? d->initWindow(s.windowW, s.windowH, s.windowTitle, &error)
            : s.wantNative ? d->initNative(&error)
                           : d->initHeadless(&error);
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
  // The lock was released with the block above, because get() and failure() take the same mutex.
  if (get()) return true;
  if (error) *error = failure();
  return false;
}

void Device::setDesktopWindowOpener(DesktopWindowOpener open) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.openDesktopWindow = open;
}

// Before the first get() this only records the wish, so true does not yet mean that a context
// exists. Afterwards it is true only if the device came up with native windows.
bool Device::useNativeWindows(std::string* error) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.tried) {
    if (s.device && s.device->nativeWindows_) return true;
    if (error) *error = "the graphics device is already running without native windows";
    return false;
  }
  s.wantNative = true;
  return true;
}

bool Device::initHeadless(std::string* error) {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  // Both tests are needed: eglGetProcAddress may return a pointer for a function whose platform is
  // not supported.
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
  return initContext(dpy, false, error);
}

bool Device::initNative(std::string* error) {
#if defined(__ANDROID__)
  EGLDisplay dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
#else
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!getPlatformDisplay ||
      !(hasExtension(clientExt, "EGL_KHR_platform_x11") || hasExtension(clientExt, "EGL_EXT_platform_x11"))) {
    *error = "EGL has no X11 platform (EGL_KHR_platform_x11)";
    return false;
  }
  // The default display: EGL opens its own connection to the X server named by DISPLAY; window
  // ids are the server's, so the host's windows work through it.
  EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_X11_KHR, EGL_DEFAULT_DISPLAY, nullptr);
#endif
  EGLint major = 0, minor = 0;
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &major, &minor)) {
    *error = "EGL cannot open the window system's display (" + eglErrorText() + "; is DISPLAY set?)";
    return false;
  }
  if (!initContext(dpy, true, error)) return false;
  nativeWindows_ = true;
  return true;
}

// On each failure the display is terminated and the device's fields stay unset; they are filled
// only once the context is current.
bool Device::initContext(void* display, bool windows, std::string* error) {
  EGLDisplay dpy = display;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    *error = "EGL has no OpenGL ES";
    eglTerminate(dpy);
    return false;
  }
  const EGLint headlessAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
  const EGLint windowAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                                  EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  EGLConfig* configPtr = &config;
  // eglChooseConfig can succeed with no match, so the count is checked as well.
  if (!eglChooseConfig(dpy, windows ? windowAttribs : headlessAttribs, &config, 1, &count) || count < 1) {
    if (windows) {
      *error = "EGL has no OpenGL ES 3 configuration for windows";
      eglTerminate(dpy);
      return false;
    }
    // Window surfaces need a config, but a headless context can do without one where EGL offers
    // EGL_KHR_no_config_context; a null config then goes to eglCreateContext.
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
  EGLSurface idle = EGL_NO_SURFACE;
  if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    // Without EGL_KHR_surfaceless_context a window context waits on a 1 x 1 pbuffer.
    const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    if (windows) idle = eglCreatePbufferSurface(dpy, config, pbufferAttribs);
    // Without windows no pbuffer is tried, so idle is still EGL_NO_SURFACE here and a headless
    // context fails at once.
    if (idle == EGL_NO_SURFACE || !eglMakeCurrent(dpy, idle, idle, ctx)) {
      *error = "EGL cannot make the context current without a surface";
      if (idle != EGL_NO_SURFACE) eglDestroySurface(dpy, idle);
      eglDestroyContext(dpy, ctx);
      eglTerminate(dpy);
      return false;
    }
  }
  eglDisplay_ = dpy;
  eglContext_ = ctx;
  eglConfig_ = configPtr ? config : nullptr;
  eglIdleSurface_ = idle;
  return true;
}

bool Device::attachNativeWindow(uintptr_t window, std::string* error) {
  if (!nativeWindows_) {
    if (error) *error = "the graphics device was made without native windows";
    return false;
  }
  if (!window) {
    if (error) *error = "the window handle is null";
    return false;
  }
  // The old surface goes first, because EGL allows one window surface per native window and the
  // host may hand over the same window again. If a later step fails, the device is left with no
  // window.
  detachNativeWindow();
  // EGLNativeWindowType is an integer id on X11 and a pointer on Android: a cast fits both.
  EGLSurface surface =
      eglCreateWindowSurface(eglDisplay_, eglConfig_, (EGLNativeWindowType)window, nullptr);  // NOLINT
  if (surface == EGL_NO_SURFACE) {
    if (error) *error = "EGL refuses the window (" + eglErrorText() + ")";
    return false;
  }
  if (!eglMakeCurrent(eglDisplay_, surface, surface, eglContext_)) {
    if (error) *error = "EGL cannot draw into the window (" + eglErrorText() + ")";
    // Returns the context to its idle state before the surface goes, so GL work can go on after
    // the refusal. The error text was taken earlier, as this call would replace it.
    eglMakeCurrent(eglDisplay_, eglIdleSurface_, eglIdleSurface_, eglContext_);
    eglDestroySurface(eglDisplay_, surface);
    return false;
  }
  window_ = std::make_unique<NativeWindow>(eglDisplay_, surface, eglContext_, eglIdleSurface_);
  return true;
}

void Device::detachNativeWindow() {
  // A desktop window is left alone: its context comes with it, so dropping it here would take the
  // GL objects too.
  if (nativeWindows_) window_.reset();
}

bool Device::initWindow(int w, int h, const std::string& title, std::string* error) {
  DesktopWindowOpener open = state().openDesktopWindow;  // read under get()'s lock
  if (!open) {
    *error = "this program has no desktop window";
    return false;
  }
  window_ = open(w, h, title, error);
  return window_ != nullptr;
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
  // "3.00" gives a = 3, b = 0 and level 30; "3.10" gives b = 10 and level 31. If the text has
  // another form, the context version stands in.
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
  // Rows are packed without padding in both directions. With GL's default alignment of 4, an RGB
  // row of 3 pixels (9 bytes) would be taken as 12.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetError();
}

void Device::deleteLater(Kind kind, GLuint name) {
  if (!name) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The name still counts as alive until collectGarbage deletes it.
  s.garbage.emplace_back(kind, name);
}

// Relaxed order is enough, as the counters guard no other data.
void Device::noteMade(Kind kind, int n) { state().live[static_cast<size_t>(kind)].fetch_add(n, std::memory_order_relaxed); }
void Device::noteDeleted(Kind kind, int n) { state().live[static_cast<size_t>(kind)].fetch_sub(n, std::memory_order_relaxed); }

// The kinds are read one after another, so while other threads make or delete objects the counts
// may not belong to one moment.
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
    // Takes the whole queue in one swap, so other threads can go on queueing while the GL calls
    // run without the lock.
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
      // The continue also skips noteDeleted, so the count of syncs is left untouched.
      case Kind::Sync: continue;  // never queued
    }
    noteDeleted(kind);
  }
}

bool Device::checkErrors(const char* where) {
  bool clean = true;
  // GL can hold several errors, so the loop reads until none is left; only the first is logged.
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

// Changes GL state and does not restore it: framebuffer 0 stays bound, blending and scissor stay
// off, and the viewport, program and texture binding stay as set here. Code that draws next must
// set its own.
void Device::present(GLuint texture, int w, int h) {
  if (!window_ || w <= 0 || h <= 0) return;
  if (!presentProgram_) {
    // The quad needs no vertex buffer. gl_VertexID 0 to 3 gives the corners (0,0), (1,0), (0,1),
    // (1,1), which p * 2 - 1 spreads over the viewport as a strip.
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
    // Holds no attributes; it is there so that the draw does not depend on arrays left enabled in
    // another vertex array.
    glGenVertexArrays(1, &presentVao_);
    noteMade(Kind::VertexArray);
  }
  int ww = 0, wh = 0;
  window_->drawableSize(&ww, &wh);
  if (ww <= 0 || wh <= 0) return;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, ww, wh);
  glDisable(GL_BLEND);
  // glClear obeys the scissor but not the viewport, so with the scissor off the whole window turns
  // black, including the bars beside the picture.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const ScreenFit fit = fitScreen(w, h, ww, wh);
  glViewport(fit.x, fit.y, fit.width, fit.height);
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
  window_->swap();
}

bool Device::pollWindow() { return !window_ || window_->poll(); }

void Device::resizeWindow(int w, int h) {
  if (window_ && w > 0 && h > 0) window_->resize(w, h);
}

// The smaller ratio decides. A 400 x 200 screen in an 800 x 600 window has ratios 2 and 3, so it
// is shown at 800 x 400 from (0, 100), with bars of 100 above and below. An empty size gives the
// whole window.
ScreenFit fitScreen(int w, int h, int windowW, int windowH) {
  if (w <= 0 || h <= 0 || windowW <= 0 || windowH <= 0) return {0, 0, windowW, windowH};
  const float s = std::min(static_cast<float>(windowW) / w, static_cast<float>(windowH) / h);
  const int vw = static_cast<int>(w * s), vh = static_cast<int>(h * s);
  return {(windowW - vw) / 2, (windowH - vh) / 2, vw, vh};
}

bool windowToScreen(float x, float y, int w, int h, int windowW, int windowH, float* sx, float* sy) {
  const ScreenFit fit = fitScreen(w, h, windowW, windowH);
  // A very thin screen can round down to nothing: 1 x 4000 in 100 x 100 has scale 0.025 and width
  // 0, which would divide by zero below.
  if (fit.width <= 0 || fit.height <= 0) return false;
  // Window y runs down and screen y up. With the 400 x 200 screen in 800 x 600, point (200, 200)
  // is 400 from the bottom, so u = 0.25, v = 0.75 and the result is (100, 150). At y = 50, v is
  // 1.125: on the bar, and *sx and *sy stay unwritten.
  const float fromBottom = static_cast<float>(windowH) - y;
  const float u = (x - static_cast<float>(fit.x)) / static_cast<float>(fit.width);
  const float v = (fromBottom - static_cast<float>(fit.y)) / static_cast<float>(fit.height);
  if (u < 0 || u > 1 || v < 0 || v > 1) return false;
  *sx = u * static_cast<float>(w);
  *sy = v * static_cast<float>(h);
  return true;
}

}  // namespace vantrel::gpu
