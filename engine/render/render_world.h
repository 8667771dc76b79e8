// The first stage of a frame: what the world holds that draws, collected from the player's
// roots in hierarchy order, with the cameras sorted by depth.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace vantrel {

class Player;
class Component;
class Camera;
class Canvas;
class ParticleSystem;
class LineRenderer;
class Light2D;
class Light;
class LensFlare;
class Texture;

/// The drawable things of one frame. Plain pointers: the lists live for one frame's drawing, while
/// the objects are held by the scene.
struct RenderWorld {
  std::vector<Camera*> cameras;       // enabled, in depth order (ties in hierarchy order)
  std::vector<Canvas*> rootCanvases;  // enabled canvases not under another canvas
  std::vector<ParticleSystem*> particles;
  std::vector<LineRenderer*> lines;
  std::vector<Light2D*> lights2D;
  std::vector<Light*> lights;
  std::vector<LensFlare*> flares;
};

/// Fills `w` (emptied first, capacity kept) from `player`'s active objects.
void collectWorld(Player& player, RenderWorld& w);

/// Whether anything in `player`'s scene, active or not, may sample `t` when it draws: a UI
/// element's picture (the one it shows or the one it showed last) or material, a particle
/// renderer's or line's material, a lens flare. Cameras write textures and do not count.
bool sceneSamples(Player& player, const Texture* t);

/// Whether a component takes part in drawing: alive, enabled and active in the hierarchy.
bool drawable(const Component* c);

/// The layer of a component's object (0 when detached), for a camera's culling mask.
int layerOf(const Component* c);

/// Sorts a short list keeping the order of equals, as std::stable_sort does, without its
/// temporary buffer.
template <class T, class Less>
void stableSortSmall(std::vector<T>& v, Less less) {
  for (size_t i = 1; i < v.size(); ++i)
    for (size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
}

/// Worlds kept from frame to frame so that their lists do not allocate anew each frame. Lending
/// nests (a frame drawn while another is being drawn takes another world). Main thread only.
class RenderWorldPool {
 public:
  class Lease {
   public:
    explicit Lease(RenderWorldPool& pool);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    RenderWorld& operator*() { return *world_; }

   private:
    RenderWorldPool& pool_;
    std::unique_ptr<RenderWorld> world_;
  };

 private:
  std::vector<std::unique_ptr<RenderWorld>> free_;
};

}  // namespace vantrel
