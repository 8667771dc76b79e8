// What the renderer needs to know from the recorder, which sits in the layer above it and so
// cannot be included here: the recorder installs its answers once, from a static initialiser.
// Without a recorder in the program every answer is "nothing records".
#pragma once

namespace vantrel {

class Camera;

struct FrameWatch {
  /// Runs first in every Renderer::attach (the recorder installs its frame source there).
  void (*onAttach)() = nullptr;
  /// Recordings capturing frames now, in the whole process.
  int (*capturing)() = nullptr;
  /// Whether a recording of the current player will take the frame being made (main thread).
  bool (*frameWanted)() = nullptr;
  /// Whether a recording of the current player will draw this camera itself, into its own frame,
  /// when it takes the frame being made (main thread).
  bool (*drawsCamera)(const Camera*) = nullptr;

  /// Installs `watch` (from a static initialiser, before any frame is drawn).
  static void install(const FrameWatch& watch);
  static void attached();
  static int recordingsCapturing();
  static bool recordingWantsFrame();
  static bool recordingDrawsCamera(const Camera* camera);
};

}  // namespace vantrel
