// The export's progress for the person waiting: the module's own percentage (its progress
// display in the output scene), the frames recorded and an estimate of the time left. A bar
// redrawn in place on a terminal, a line every tenth otherwise.
#pragma once

#include <chrono>
#include <cstdio>

namespace vantrel {
class Player;
}

namespace vantrel::app {

class ExportProgress {
 public:
  ExportProgress(bool terminal, std::FILE* out) : terminal_(terminal), out_(out) {}

  /// Reads the module's progress after a frame and shows it when it changed.
  void update(Player& player);
  /// Shows progress measured elsewhere (the workers of a parallel export): `percent` of the
  /// whole and the frames of the video so far.
  void report(int percent, long frames);
  /// The export is complete: the bar is finished with a line feed, counting `fileFrames`, the
  /// frames the finished file holds (0: as counted). The module's percentage can reach 100 before
  /// the recording ends (in real time it does), so the last line shown may have counted fewer.
  void done(long fileFrames = 0);
  /// Takes an unfinished bar off the line (before an error message).
  void clear();

  /// The theme's length in seconds as the module times it.
  static double themeSeconds();
  /// Whether that length is the recording's (a slideshow's: its photos times the slide time, in
  /// whole seconds); a photo theme's leaves out its closing animation.
  static bool themeSecondsAreTheVideos();

 private:
  void show(int percent, long frames, double secondsLeft, bool force);

  bool terminal_;
  std::FILE* out_;
  bool recording_ = false;
  bool drawn_ = false;
  long frames_ = 0;
  int lastPercent_ = -1;
  int lastLine_ = -1;
  long lastLineFrames_ = -1;
  std::chrono::steady_clock::time_point started_, lastDraw_;
};

}  // namespace vantrel::app
