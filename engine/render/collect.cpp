/*
 * Gathers what a frame has to draw: a walk over a player's object tree files its live components
 * by kind into the lists of a RenderWorld, with the cameras then sorted by depth. A second walk
 * asks whether anything in the scene refers to a given texture. The worlds come from a pool
 * through a lease, so their lists can serve again.
 */
#include "engine/render/render_world.h"

#include "engine/core/component.h"
#include "engine/core/player.h"
#include "engine/scene2d/camera.h"
#include "engine/scene2d/lights.h"
#include "engine/scene2d/line_renderer.h"
#include "engine/scene2d/particle_system.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/raw_image.h"

namespace vantrel {
namespace {

// An inactive or destroyed object cuts off its whole subtree. Particle systems are listed without
// the drawable test, so code that reads w.particles cannot take them to be enabled.
void collect(GameObject* go, RenderWorld& w, bool underCanvas) {
  if (!go || go->isDestroyed() || !go->activeSelf()) return;
  bool canvasHere = false;
  for (const auto& c : go->components()) {
    Component* comp = c.get();
    if (!comp || comp->isDestroyed()) continue;
    if (auto* cam = dynamic_cast<Camera*>(comp)) {
      if (drawable(cam)) w.cameras.push_back(cam);
    } else if (auto* cv = dynamic_cast<Canvas*>(comp)) {
      // A disabled canvas does not set canvasHere, so an enabled canvas below it still becomes a
      // root. The flag reaches the children only, so two canvases on one object are both roots.
      if (!underCanvas && drawable(cv)) {
        w.rootCanvases.push_back(cv);
        canvasHere = true;
      }
    } else if (auto* ps = dynamic_cast<ParticleSystem*>(comp)) {
      w.particles.push_back(ps);
    } else if (auto* lr = dynamic_cast<LineRenderer*>(comp)) {
      if (drawable(lr)) w.lines.push_back(lr);
    } else if (auto* l2 = dynamic_cast<Light2D*>(comp)) {
      if (drawable(l2)) w.lights2D.push_back(l2);
    } else if (auto* l = dynamic_cast<Light*>(comp)) {
      if (drawable(l)) w.lights.push_back(l);
    } else if (auto* lf = dynamic_cast<LensFlare*>(comp)) {
      if (drawable(lf)) w.flares.push_back(lf);
    }
  }
  for (const auto& ch : go->children()) collect(ch.get(), w, underCanvas || canvasHere);
}

bool materialSamples(const Material* m, const Texture* t) {
  if (!m) return false;
  for (const auto& [name, tex] : m->textures)
    if (tex.get() == t) return true;
  return false;
}

bool componentSamples(Component* c, const Texture* t) {
  if (auto* g = dynamic_cast<Graphic*>(c)) {
    if (materialSamples(g->material.get(), t)) return true;
    if (auto* img = dynamic_cast<Image*>(g))
      return (img->sprite.get() && img->sprite->texture.get() == t) ||
             (img->drawnSprite.get() && img->drawnSprite->texture.get() == t);
    if (auto* raw = dynamic_cast<RawImage*>(g)) return raw->texture.get() == t;
  } else if (auto* r = dynamic_cast<ParticleSystemRenderer*>(c)) {
    // The renderer's own material copies the shared one; one that draws is asked as it draws.
    return materialSamples(r->sharedMaterial.get(), t) || (drawable(r) && materialSamples(r->material().get(), t));
  } else if (auto* lr = dynamic_cast<LineRenderer*>(c)) {
    return materialSamples(lr->material.get(), t);
  } else if (auto* lf = dynamic_cast<LensFlare*>(c)) {
    return lf->flare.get() == t;
  }
  return false;
}

// Unlike collect, this does not look at activeSelf: a texture held by a switched-off object counts
// as sampled too.
bool treeSamples(GameObject* go, const Texture* t) {
  if (!go || go->isDestroyed()) return false;
  for (const auto& c : go->components())
    if (c.get() && !c->isDestroyed() && componentSamples(c.get(), t)) return true;
  for (const auto& ch : go->children())
    if (treeSamples(ch.get(), t)) return true;
  return false;
}

}  // namespace

bool sceneSamples(Player& p, const Texture* t) {
  for (const auto& r : p.roots())
    if (treeSamples(r.get(), t)) return true;
  return false;
}

bool drawable(const Component* c) { return c && !c->isDestroyed() && c->isActiveAndEnabled(); }

int layerOf(const Component* c) {
  auto go = c->gameObject();
  return go.get() ? go->layer : 0;
}

void collectWorld(Player& p, RenderWorld& w) {
  w.cameras.clear();
  w.rootCanvases.clear();
  w.particles.clear();
  w.lines.clear();
  w.lights2D.clear();
  w.lights.clear();
  w.flares.clear();
  for (const auto& r : p.roots()) collect(r.get(), w, false);
  // The sort is stable, so cameras of equal depth stay in tree order: depths 1, 0, 1 become 0,
  // then the two 1s as they were found.
  stableSortSmall(w.cameras, [](Camera* a, Camera* b) { return a->depth < b->depth; });
}

// A reused world still holds the lists of its last use; collectWorld clears them before it fills
// them.
RenderWorldPool::Lease::Lease(RenderWorldPool& pool) : pool_(pool) {
  if (pool_.free_.empty()) {
    world_ = std::make_unique<RenderWorld>();
  } else {
    world_ = std::move(pool_.free_.back());
    pool_.free_.pop_back();
  }
}

// The world goes back to the pool here, so the pool must outlive its leases.
RenderWorldPool::Lease::~Lease() { pool_.free_.push_back(std::move(world_)); }

}  // namespace vantrel
