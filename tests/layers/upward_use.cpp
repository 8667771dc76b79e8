// A scene2d program that declares a function of the renderer, a higher layer, by hand and calls
// it: the renderer's library is not linked into scene2d, so this does not link.
#include <string>

#include "engine/scene2d/camera.h"

namespace vantrel {
class Renderer {
 public:
  static bool renderFrame(std::string* error);
};
}  // namespace vantrel

int main() {
  std::string error;
  return vantrel::Renderer::renderFrame(&error) ? 0 : 1;
}
