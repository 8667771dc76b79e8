#include "engine/render/frame_watch.h"

namespace vantrel {
namespace {
// Constant-initialised, so an install from any static initialiser finds it ready.
constinit FrameWatch gWatch{};
}  // namespace

void FrameWatch::install(const FrameWatch& watch) { gWatch = watch; }

void FrameWatch::attached() {
  if (gWatch.onAttach) gWatch.onAttach();
}

int FrameWatch::recordingsCapturing() { return gWatch.capturing ? gWatch.capturing() : 0; }

bool FrameWatch::recordingWantsFrame() { return gWatch.frameWanted && gWatch.frameWanted(); }

bool FrameWatch::recordingDrawsCamera(const Camera* camera) {
  return gWatch.drawsCamera && gWatch.drawsCamera(camera);
}

}  // namespace vantrel
