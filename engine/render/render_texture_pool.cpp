/*
 * Keeps one process-wide list of render textures, each marked taken or waiting. Taking a texture
 * reuses a waiting one that matches exactly or makes another; giving it back restarts its idle
 * count. The renderer calls endFrame after drawing, which ages the waiting textures and frees the
 * stale ones.
 */
#include "engine/render/render_texture_pool.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/gpu_resources.h"

namespace vantrel {
namespace {

struct Entry {
  Ref<RenderTexture> texture;
  bool taken = false;
  // Number of endFrame calls since the texture was given back; it does not advance while taken.
  int idle = 0;
};

struct Pool {
  std::vector<Entry> entries;
  uint64_t made = 0;  // textures made since start-up; names them
};

Pool& pool() {
  // Allocated once and never deleted, so the pool stays usable while other static objects are
  // destroyed at exit.
  static auto* p = new Pool;
  return *p;
}

std::vector<Entry>& entries() { return pool().entries; }

}  // namespace

Ref<RenderTexture> RenderTexturePool::GetTemporary(int w, int h, int depthBits, RenderTextureFormat f) {
  if (w < 1 || h < 1) {
    logLine("GetTemporary: invalid size " + std::to_string(w) + " x " + std::to_string(h));
    return {};
  }
  for (Entry& e : entries()) {
    auto& t = *e.texture;
    if (!e.taken && t.width == w && t.height == h && t.depth == depthBits && t.format == f) {
      e.taken = true;
      e.idle = 0;
      // A waiting texture can have lost its GPU side, so it is made again before being handed out.
      if (!t.created() && !gpu::ensureCreated(t)) return {};
      return e.texture;
    }
  }
  auto rt = makeObject<RenderTexture>(w, h, depthBits, f);
  // Names start at 0. The counter rises only after creation succeeds, so a failed attempt uses up
  // no number.
  rt->name = "TempBuffer " + std::to_string(pool().made);
  if (!gpu::ensureCreated(*rt)) return {};
  ++pool().made;
  entries().push_back({rt, true, 0});
  return rt;
}

void RenderTexturePool::ReleaseTemporary(const Ref<RenderTexture>& rt) {
  if (!rt.get()) return;
  for (Entry& e : entries()) {
    // Matched by object identity, not by size or format.
    if (e.texture.get() != rt.get()) continue;
    if (!e.taken) {
      logLine("ReleaseTemporary: '" + rt->name + "' was already given back");
      return;
    }
    e.taken = false;
    e.idle = 0;
    return;
  }
  logLine("ReleaseTemporary: '" + rt->name + "' is not a temporary render texture");
}

int RenderTexturePool::inUse() {
  return static_cast<int>(std::count_if(entries().begin(), entries().end(), [](const Entry& e) { return e.taken; }));
}

int RenderTexturePool::available() { return static_cast<int>(entries().size()) - inUse(); }

uint64_t RenderTexturePool::made() { return pool().made; }

void RenderTexturePool::endFrame() {
  auto& v = entries();
  for (Entry& e : v)
    if (!e.taken) ++e.idle;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [](Entry& e) {
                           // The count was raised just above, so with kIdleFrames at 15 a texture
                           // is freed by the 16th endFrame after its return.
                           if (e.taken || e.idle <= kIdleFrames) return false;
                           e.texture->Release();
                           return true;
                         }),
          v.end());
}

void RenderTexturePool::clear() {
  auto& v = entries();
  v.erase(std::remove_if(v.begin(), v.end(),
                         [](Entry& e) {
                           // Taken textures keep their entries so that ReleaseTemporary can still
                           // find them.
                           if (e.taken) return false;
                           e.texture->Release();
                           return true;
                         }),
          v.end());
}

}  // namespace vantrel
