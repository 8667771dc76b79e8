// What the renderer needs to know from the recorder, which sits in the layer above it and so
// cannot be included here: the recorder installs its answers once, from a static initialiser.
// Without a recorder in the program every answer is "nothing records".
#pragma once

namespace vantrel {

struct FrameWatch {
  /// Runs first in every Renderer::attach (the recorder installs its frame source there).
  void (*onAttach)() = nullptr;
  /// Recordings capturing frames now, in the whole process.
  int (*capturing)() = nullptr;
  /// Whether a recording of the current player will take the frame being made (main thread).
  bool (*frameWanted)() = nullptr;

  /// Installs `watch` (from a static initialiser, before any frame is drawn).
  static void install(const FrameWatch& watch);
  static void attached();
  static int recordingsCapturing();
  static bool recordingWantsFrame();
};

}  // namespace vantrel
