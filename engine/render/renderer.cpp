// A frame is drawn in stages, one file each:
//   collect.cpp        what the world holds that draws (RenderWorld)
//   camera_pass.cpp    each camera into its target, with its image-effect chain
//     ui_pass.cpp        canvases and their elements, for a camera or the screen
//     scene2d_pass.cpp   particles, lines, 2D lights, lens flares, scene lights
//   presentation.cpp   overlay canvases over the screen, the window
// This file holds the frame itself and its attachment to a player.
#include "engine/render/renderer.h"

#include <algorithm>
#include <memory>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/scratch.h"
#include "engine/render/camera_pass.h"
#include "engine/render/frame_watch.h"
#include "engine/render/gl_device.h"
#include "engine/render/gpu_resources.h"
#include "engine/render/graphics.h"
#include "engine/render/png_io.h"
#include "engine/render/presentation.h"
#include "engine/render/render_context.h"
#include "engine/render/render_texture_pool.h"
#include "engine/render/scene2d_pass.h"
#include "engine/scene2d/camera.h"

namespace vantrel {
namespace {

// What the renderer keeps between frames. There is one screen, so one of these.
struct RendererState {
  RenderContext context;
  int64_t lastFrame = -1;
  bool presentToWindow = false;
  bool onlyWhenWatched = false;
  // The player whose Render phase draws, and the token its hook holds while it is installed.
  Player* attached = nullptr;
  std::weak_ptr<void> attachToken;
};

RendererState& state() {
  static RendererState s;
  return s;
}

// Whether `cam`'s own picture would be drawn for nobody: a recording draws the camera again into
// its own frame, the camera alone draws its target (clearing it, so no later frame builds on
// it), and nothing in the scene samples that target. Only asked while nobody sees the screen.
bool drawnForNobody(Player& p, const RenderWorld& w, Camera& cam, RenderTexture* screen) {
  RenderTexture* target = cameraTarget(cam, screen);
  if (target == screen || cam.clearFlags == CameraClearFlags::Depth || cam.clearFlags == CameraClearFlags::Nothing)
    return false;
  for (Camera* other : w.cameras)
    if (other != &cam && cameraTarget(*other, screen) == target) return false;
  return FrameWatch::recordingDrawsCamera(&cam) && !sceneSamples(p, target);
}

// `screenSeen` false: nobody looks at the screen (headless, drawn for a recording), so the overlay
// canvases, which draw only onto it, are left out, and so are cameras drawn for nobody.
bool renderWorld(Player& p, const std::vector<Camera*>* only, RenderTexture* overrideTarget, std::string* error,
                 bool screenSeen = true) {
  gpu::Device* dev = gpu::Device::get();
  if (!dev) {
    if (error) *error = "no graphics device: " + gpu::Device::failure();
    return false;
  }
  dev->collectGarbage();
  gpu::beginFrame(p.frameCount());
  RendererState& s = state();
  RenderContext& ctx = s.context;
  RenderWorldPool::Lease lease(ctx.worlds());
  RenderWorld& w = *lease;
  collectWorld(p, w);
  setSceneLights(w);
  Ref<RenderTexture> screen = Graphics::screen();
  if (!screen.get() || !gpu::ensureCreated(*screen)) {
    if (error) *error = "the screen target cannot be made";
    return false;
  }
  Scratch<Camera*> camsScratch;
  std::vector<Camera*>& cams = *camsScratch;
  cams.assign(only ? only->begin() : w.cameras.begin(), only ? only->end() : w.cameras.end());
  if (overrideTarget) {
    if (!gpu::bindTarget(overrideTarget)) {
      if (error) *error = "the target cannot be made";
      return false;
    }
    gpu::clear(true, Color::black(), true);
    for (Camera* c : cams) renderCamera(ctx, *c, w, overrideTarget);
  } else {
    gpu::bindTarget(screen.get());
    gpu::clear(true, Color::black(), true);
    for (Camera* c : cams)
      if (screenSeen || !drawnForNobody(p, w, *c, screen.get())) renderCamera(ctx, *c, w, cameraTarget(*c, screen.get()));
    if (screenSeen) drawOverlays(ctx, w, *screen);
    s.lastFrame = p.frameCount();
    if (s.presentToWindow) presentToWindow(*screen);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  RenderTexturePool::endFrame();
  dev->checkErrors("drawing the frame");
  return true;
}

// Whether `player`'s current frame can be left out without changing a later one.
bool frameStandsAlone(Player& player) {
  RenderWorldPool::Lease lease(state().context.worlds());
  collectWorld(player, *lease);
  return framesStandAlone(*lease);
}

// The renderer follows cameras: a camera waking in a player makes it draw that player's frames.
[[maybe_unused]] const bool kFollowsCameras =
    (Player::addWakeHook(Camera::staticType(), [](Player& p) { Renderer::attach(p); }), true);

}  // namespace

void Renderer::attach(Player& player) {
  FrameWatch::attached();
  RendererState& s = state();
  if (s.attached == &player && !s.attachToken.expired()) return;
  std::shared_ptr<void> token = std::make_shared<int>(0);
  s.attached = &player;
  s.attachToken = token;
  player.addPhaseHook(FramePhase::Render, [token, &player] {
    if (!gpu::Device::get()) return;
    const RendererState& st = state();
    const bool unseen = st.onlyWhenWatched && !(st.presentToWindow && gpu::Device::get()->hasWindow());
    if (unseen) {
      if (FrameWatch::recordingsCapturing() == 0) return;
      // A recording under a fixed step leaves out the frames that no output slot shows.
      if (!FrameWatch::recordingWantsFrame() && frameStandsAlone(player)) return;
    }
    try {
      renderWorld(player, nullptr, nullptr, nullptr, !unseen);
    } catch (...) {
      logLine("Drawing the frame: " + currentExceptionMessage());
    }
  });
}

bool Renderer::renderFrame(std::string* error) {
  Player* p = Player::currentOrNull();
  if (!p) {
    if (error) *error = "no player";
    return false;
  }
  return renderWorld(*p, nullptr, nullptr, error);
}

bool Renderer::renderCamerasInto(const std::vector<Ref<Camera>>& cameras, const Ref<RenderTexture>& target,
                                 std::string* error) {
  Player* p = Player::currentOrNull();
  if (!p || !target.get()) {
    if (error) *error = !p ? "no player" : "no target";
    return false;
  }
  std::vector<Camera*> cams;
  for (auto& c : cameras)
    if (c.alive()) cams.push_back(c.get());
  sortByDepth(cams);
  return renderWorld(*p, &cams, target.get(), error);
}

Ref<RenderTexture> Renderer::copiedTexture(const std::vector<Ref<Camera>>& cameras, int width, int height) {
  Player* p = Player::currentOrNull();
  if (!p || width < 1 || height < 1 || !gpu::Device::get()) return {};
  Camera* only = nullptr;
  for (auto& c : cameras) {
    if (!c.alive()) continue;
    if (only) return {};
    only = c.get();
  }
  if (!only) return {};
  RendererState& s = state();
  RenderWorldPool::Lease lease(s.context.worlds());
  RenderWorld& w = *lease;
  collectWorld(*p, w);
  // A camera that is not enabled draws nothing (the world holds the enabled ones).
  if (std::find(w.cameras.begin(), w.cameras.end(), only) == w.cameras.end()) return {};
  RenderTexture* t = vantrel::copiedTexture(s.context, *only, w, width, height);
  return t && !t->isDestroyed() && gpu::framebufferOf(*t) ? refTo(t) : Ref<RenderTexture>();
}

int64_t Renderer::lastFrameDrawn() { return state().lastFrame; }

void Renderer::setPresentToWindow(bool on) { state().presentToWindow = on; }

void Renderer::setDrawOnlyWhenWatched(bool on) { state().onlyWhenWatched = on; }

bool saveScreenPng(const std::string& path, std::string* error) {
  Player* p = Player::currentOrNull();
  if (!p) {
    if (error) *error = "no player";
    return false;
  }
  Renderer::attach(*p);
  if (!Renderer::renderFrame(error)) return false;
  Ref<RenderTexture> screen = Graphics::screen();
  if (!screen.get()) {
    if (error) *error = "no screen";
    return false;
  }
  return writeRenderTexturePng(*screen, path, error);
}

}  // namespace vantrel
