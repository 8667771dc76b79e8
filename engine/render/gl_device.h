// The GL device: one OpenGL ES 3 context for the process, made current on the thread that first
// asks for it (the main thread). Headless it is an EGL context on Mesa's surfaceless platform
// (llvmpipe when there is no GPU); with a desktop window it is the window's context (the desktop
// program's SDL2 window, engine/desktop); for an embedding host it is an EGL context on the
// platform's own display that draws into the native windows the host hands it (an X11 window
// here, an ANativeWindow on a phone) and stays alive while they come and go.
//
// GL objects that die elsewhere (a texture dropped on a loader thread, or after the context is
// gone) are not deleted there: their names go on a queue that the device empties on its thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/gl.h"

namespace vantrel::gpu {

/// GL objects the engine has made and not yet deleted, by kind. Every place that makes or deletes
/// a GL object (other than a shader stage, which lives only while its program links) reports it,
/// so that a long run can show it does not leak them.
struct GlObjectCounts {
  int64_t textures = 0, framebuffers = 0, renderbuffers = 0, buffers = 0, programs = 0, vertexArrays = 0, syncs = 0;
  int64_t total() const { return textures + framebuffers + renderbuffers + buffers + programs + vertexArrays + syncs; }
};
GlObjectCounts liveGlObjects();

class Device;

/// Where the device shows the screen: a window and the default framebuffer of the device's
/// context in it.
class Window {
 public:
  virtual ~Window() = default;
  /// The size of the window's framebuffer in pixels.
  virtual void drawableSize(int* w, int* h) = 0;
  /// Shows what was drawn into the window's framebuffer.
  virtual void swap() = 0;
  /// Handles window events; false once the window has been closed.
  virtual bool poll() { return true; }
  /// Asks for another window size (windows that the device does not own ignore it).
  virtual void resize(int /*w*/, int /*h*/) {}
};

/// Opens a desktop window with an OpenGL ES 3.0 context current on the calling thread; null, with
/// the reason in *error, when it cannot.
using DesktopWindowOpener = std::unique_ptr<Window> (*)(int w, int h, const std::string& title, std::string* error);

class Device {
 public:
  /// The device, made on first call; nullptr when no context can be made (see failure()).
  /// Only usable on the thread that made it; from any other thread it returns nullptr.
  static Device* get();
  /// Why get() returned nullptr (empty while it has not failed).
  static std::string failure();
  /// Asks for a window of w x h pixels instead of a headless context. Must come before the first
  /// get(); returns false (with the reason in *error) when a window cannot be opened.
  static bool openWindow(int w, int h, const std::string& title, std::string* error);
  /// Installs what openWindow uses (from a static initialiser of the library that brings it; a
  /// program without one has no desktop window).
  static void setDesktopWindowOpener(DesktopWindowOpener open);
  /// Asks for a context that can draw into native windows (attachNativeWindow): on the platform's
  /// default display (X11 here, Android's on a phone) instead of the surfaceless one. Must come
  /// before the first get(); false (with the reason) once the device runs without them.
  static bool useNativeWindows(std::string* error);

  bool hasWindow() const { return window_ != nullptr; }
  /// True when the context was made for native windows (useNativeWindows).
  bool nativeWindows() const { return nativeWindows_; }
  /// Draws into `window` (an X11 Window id here, an ANativeWindow* on a phone) from now on,
  /// replacing a native window drawn into before. False, with the reason, when the device was not
  /// made for native windows or EGL refuses the window.
  bool attachNativeWindow(uintptr_t window, std::string* error);
  /// Stops drawing into the native window (it is about to be destroyed); the context and every
  /// GL object stay.
  void detachNativeWindow();
  /// Draws `texture` (w x h) scaled to fit into the window and shows it.
  void present(GLuint texture, int w, int h);
  /// Handles window events; false once the window has been closed.
  bool pollWindow();
  /// Resizes the window (the screen size changed).
  void resizeWindow(int w, int h);

  // ---- what the context offers ----
  int glesMajor = 0, glesMinor = 0;
  /// GLSL ES version as major * 10 + minor (30 for OpenGL ES 3.0).
  int shadingLanguageLevel = 0;
  /// RGBA half-float textures can be rendered into.
  bool halfFloatTargets = false;
  int maxTextureSize = 0;
  std::string rendererName;
  std::string versionText;

  /// Queues a GL object name for deletion on the device's thread. Safe from any thread.
  /// (VertexArray and Sync are counted only; they are never queued.)
  enum class Kind { Texture, Framebuffer, Renderbuffer, Buffer, Program, VertexArray, Sync };
  static void deleteLater(Kind kind, GLuint name);
  /// Counts `n` GL objects of `kind` made or deleted (see GlObjectCounts). Safe from any thread.
  static void noteMade(Kind kind, int n = 1);
  static void noteDeleted(Kind kind, int n = 1);
  /// Deletes what deleteLater queued.
  void collectGarbage();

  /// A fresh error check: logs and clears GL errors, prefixed with `where`. Returns true when
  /// there was none.
  bool checkErrors(const char* where);

 private:
  Device() = default;
  bool initHeadless(std::string* error);
  bool initWindow(int w, int h, const std::string& title, std::string* error);
  bool initNative(std::string* error);
  /// A context on `dpy` (initialised, ES bound) made current without a surface; takes the display.
  bool initContext(void* dpy, bool windows, std::string* error);
  void readCapabilities();

  void* eglDisplay_ = nullptr;
  void* eglContext_ = nullptr;
  void* eglConfig_ = nullptr;
  void* eglIdleSurface_ = nullptr;  // a 1 x 1 pbuffer where EGL cannot go without a surface
  bool nativeWindows_ = false;
  std::unique_ptr<Window> window_;
  std::thread::id thread_;
  GLuint presentProgram_ = 0;
  GLuint presentVao_ = 0;
};

/// Where a screen of w x h pixels is shown in a window of windowW x windowH: scaled to fit with its
/// proportions kept, centred (x, y from the window's bottom left, as GL's viewport).
struct ScreenFit {
  int x = 0, y = 0, width = 0, height = 0;
};
ScreenFit fitScreen(int w, int h, int windowW, int windowH);
/// A point of the window in window pixels (from the top left, as touch and pointer events give
/// it) as a point of the screen (from the bottom left, as the engine's input reads it). False
/// when it falls outside the screen (on the bars of a window of other proportions).
bool windowToScreen(float x, float y, int w, int h, int windowW, int windowH, float* sx, float* sy);

}  // namespace vantrel::gpu
