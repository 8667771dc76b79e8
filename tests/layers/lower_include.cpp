// A scene2d file that uses its own layer and the layers below it: this builds.
#include "engine/assets/texture.h"
#include "engine/core/player.h"
#include "engine/scene2d/camera.h"

namespace vantrel {
float probeAspect(const Camera& camera) { return camera.aspect(); }
}  // namespace vantrel
