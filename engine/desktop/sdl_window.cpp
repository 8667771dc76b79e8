// The desktop program's window: an SDL2 window with an OpenGL ES 3.0 context, which the graphics
// device opens through Device::openWindow once this library is linked in.
#include <SDL2/SDL.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/render/gl_device.h"

namespace vantrel::gpu {
namespace {

class SdlWindow final : public Window {
 public:
  SdlWindow(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~SdlWindow() override {
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void drawableSize(int* w, int* h) override { SDL_GL_GetDrawableSize(window_, w, h); }
  void swap() override { SDL_GL_SwapWindow(window_); }
  bool poll() override {
    bool open = true;
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) open = false;
    return open;
  }
  void resize(int w, int h) override { SDL_SetWindowSize(window_, w, h); }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

std::unique_ptr<Window> openSdlWindow(int w, int h, const std::string& title, std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("SDL cannot start its video: ") + SDL_GetError();
    return nullptr;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  if (w <= 0 || h <= 0) w = 360, h = 640;
  // A display with less room than the window asks for gets it smaller, in the same proportions.
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0 && (usable.w < w || usable.h < h)) {
    const double s = std::min(static_cast<double>(usable.w) / w, static_cast<double>(usable.h) / h);
    w = std::max(1, static_cast<int>(w * s)), h = std::max(1, static_cast<int>(h * s));
  }
  SDL_Window* win = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
  if (!win) {
    *error = std::string("SDL cannot open a window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_GLContext ctx = SDL_GL_CreateContext(win);
  if (!ctx) {
    *error = std::string("SDL cannot make an OpenGL ES 3.0 context: ") + SDL_GetError();
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_GL_MakeCurrent(win, ctx);
  SDL_GL_SetSwapInterval(1);
  // It may be resized, down to two fifths of its first size (the picture is fitted into it).
  SDL_SetWindowMinimumSize(win, std::max(1, w * 2 / 5), std::max(1, h * 2 / 5));
  return std::make_unique<SdlWindow>(win, ctx);
}

[[maybe_unused]] const bool kInstalled = (Device::setDesktopWindowOpener(&openSdlWindow), true);

}  // namespace
}  // namespace vantrel::gpu
