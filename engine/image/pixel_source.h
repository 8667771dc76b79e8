// Pixels made on request: what a texture keeps in place of its pixels when they need not stay in
// memory (engine/assets/texture.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantrel {

/// Pixels a texture can make again whenever it needs them, so that it need not keep them: the GPU
/// layer asks for them before an upload, and drops the upload once the texture goes undrawn. A
/// source gives the same pixels every time, so whatever is drawn from them is repeatable.
class PixelSource {
 public:
  virtual ~PixelSource() = default;
  /// The texture's pixels (RGBA8, rows top to bottom); empty when they cannot be made.
  virtual std::vector<uint8_t> pixels() = 0;
  /// Starts making the pixels in the background: a later pixels() returns the same, sooner.
  virtual void prefetch() {}
  /// Whether pixels() would return at once, without making them first.
  virtual bool ready() { return true; }
  /// Memory the source holds, in bytes.
  virtual size_t bytes() const = 0;
  /// The source of the texture likely to be drawn after this one (a photo list's next photo):
  /// prefetched when this one is uploaded.
  std::weak_ptr<PixelSource> next;
};

}  // namespace vantrel
