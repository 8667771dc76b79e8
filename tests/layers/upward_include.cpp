// A scene2d file that includes the renderer, a higher layer: the header is not reachable from
// scene2d, so this does not compile.
#include "engine/render/renderer.h"
#include "engine/scene2d/camera.h"

namespace vantrel {
void probeAttach(Player& player) { Renderer::attach(player); }
}  // namespace vantrel
