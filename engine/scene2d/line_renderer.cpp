/*
 * Guards access to a line's point list and registers its settings. The count must be set before
 * points are written, since writing a point never grows the list; bad input is logged with the
 * owner's name and leaves the list as it was.
 */
#include "engine/scene2d/line_renderer.h"

#include <string>

#include "engine/core/log.h"
#include "engine/core/reflect.h"

namespace vantrel {

namespace {
// Builds the log prefix; the name stays empty when there is no game object.
std::string owner(const LineRenderer& lr) {
  auto go = lr.gameObject();
  return "LineRenderer '" + (go.get() ? go->name : std::string()) + "'";
}
}  // namespace

void LineRenderer::setPositionCount(int n) {
  // Without this check a negative count would become an enormous size in the cast below.
  if (n < 0) {
    logLine(owner(*this) + ": invalid point count " + std::to_string(n));
    return;
  }
  positions_.resize(static_cast<size_t>(n));
}

void LineRenderer::SetPosition(int index, Vector3 p) {
  if (index < 0 || index >= positionCount()) {
    logLine(owner(*this) + ": point " + std::to_string(index) + " is outside 0.." + std::to_string(positionCount() - 1));
    return;
  }
  positions_[static_cast<size_t>(index)] = p;
}

Vector3 LineRenderer::GetPosition(int index) const {
  if (index < 0 || index >= positionCount()) {
    logLine(owner(*this) + ": point " + std::to_string(index) + " is outside 0.." + std::to_string(positionCount() - 1));
    return {};
  }
  return positions_[static_cast<size_t>(index)];
}

VANTREL_REGISTER(LineRenderer) {
  t.field("material", &LineRenderer::material);
  t.field("startWidth", &LineRenderer::startWidth);
  t.field("endWidth", &LineRenderer::endWidth);
  t.field("startColor", &LineRenderer::startColor);
  t.field("endColor", &LineRenderer::endColor);
  t.field("useWorldSpace", &LineRenderer::useWorldSpace);
  t.field("loop", &LineRenderer::loop);
  // Registered through accessors because the vector is private, so a count set this way gets the
  // same negative check.
  t.property<std::vector<Vector3>>("positions", &LineRenderer::positions, &LineRenderer::SetPositions);
  t.property<int>("positionCount", &LineRenderer::positionCount, &LineRenderer::setPositionCount);
}

}  // namespace vantrel
