// Work that runs off the main thread on behalf of the frame loop (package reads, song decodes).
//
// In fixed-step runs the player waits at the start of every frame until such work has finished,
// so an asynchronous load always completes between the same two frames and a fixed-step run
// (an export, a test) is exactly repeatable. In real-time runs nothing waits: the main thread
// polls as usual.
#pragma once

namespace vantrel {

class BackgroundWork {
 public:
  /// A piece of work was handed to another thread.
  static void begin();
  /// It finished (its result is visible to the main thread).
  static void end();
  /// Blocks until no work is running.
  static void waitIdle();
  /// Pieces of work running now.
  static int running();
};

}  // namespace vantrel
