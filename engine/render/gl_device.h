// The GL device: one OpenGL ES 3 context for the process, made current on the thread that first
// asks for it (the main thread). Headless it is an EGL context on Mesa's surfaceless platform
// (llvmpipe when there is no GPU); with a window it is the window's context (SDL2).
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

/// Where a w x h picture shows when it is fitted into an area of areaW x areaH keeping its
/// proportions: centred, with bars on two sides; x and y from the area's top left.
struct FitRect {
  int x = 0, y = 0, width = 0, height = 0;
};
FitRect fitKeepingAspect(int areaW, int areaH, int w, int h);

class Device {
 public:
  /// The device, made on first call; nullptr when no context can be made (see failure()).
  /// Only usable on the thread that made it; from any other thread it returns nullptr.
  static Device* get();
  /// Why get() returned nullptr (empty while it has not failed).
  static std::string failure();
  /// Asks for a resizable window of w x h pixels (smaller, in the same proportions, when the
  /// display's usable area is smaller) instead of a headless context. Must come before the first
  /// get(); returns false (with the reason in *error) when a window cannot be opened.
  static bool openWindow(int w, int h, const std::string& title, std::string* error);

  bool hasWindow() const { return window_ != nullptr; }
  /// Draws `texture` (w x h) scaled to fit into the window and shows it.
  void present(GLuint texture, int w, int h);
  /// Handles window events; false once the window has been closed.
  bool pollWindow();
  /// Resizes the window (the screen size changed).
  void resizeWindow(int w, int h);
  /// The window's size in window coordinates (those of mouse events); 0 x 0 without a window.
  void windowSize(int* w, int* h) const;
  /// The point of a w x h screen (pixels, from its bottom left) that a window point (window
  /// coordinates, from the top left) shows, as present() fits the screen into the window; false
  /// when the point is on the bars beside the picture.
  bool windowToScreen(int windowX, int windowY, int w, int h, float* x, float* y) const;
  /// Keeps the window from being made smaller than w x h.
  void setMinimumWindowSize(int w, int h);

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
  void readCapabilities();

  void* eglDisplay_ = nullptr;
  void* eglContext_ = nullptr;
  void* window_ = nullptr;     // SDL_Window*
  void* sdlContext_ = nullptr; // SDL_GLContext
  std::thread::id thread_;
  GLuint presentProgram_ = 0;
  GLuint presentVao_ = 0;
};

}  // namespace vantrel::gpu
