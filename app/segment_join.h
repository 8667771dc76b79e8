// One export made as segments (`vantrel export --segment I/K --segment-out FILE`) and put back
// together (`vantrel join`): what a segment file says about itself, and the join, which copies
// the segments' video and the first segment's sound into one MP4 without encoding anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::app {

/// What a segment file carries in its comment, so that the join needs nothing else: which part of
/// which export it is and which output frames it holds.
struct SegmentLabel {
  int index = 0;  // 1 to count
  int count = 0;
  /// Names the export: the same options give the same text (exportIdentity).
  std::string exportId;
  int64_t firstFrame = 0;
  int64_t frames = 0;
  /// Output frames of the whole video.
  int64_t totalFrames = 0;
  /// Segment 1 carries the sound of the whole video; the others carry none.
  bool sound = false;

  std::string text() const;
  /// The label in a comment written by text(); nothing when the comment is no such label.
  static std::optional<SegmentLabel> parse(const std::string& comment);
  /// "2/5".
  std::string name() const { return std::to_string(index) + "/" + std::to_string(count); }
};

/// Reads `path`'s label: nothing (with `error` set) when it cannot be opened or is no segment.
std::optional<SegmentLabel> readSegmentLabel(const std::string& path, std::string* error);

/// Joins `segments`, given in order, into `out` (a file that exists and is ours, written over):
/// the video packets of every segment, moved to their place in the whole video, and the sound of
/// the first; one index at the front. Refuses segments that do not belong together: from other
/// exports, missing, repeated, out of order, incomplete or encoded differently. Returns an empty
/// text, or why it could not join (`out` is then left for its owner to remove).
std::string joinSegments(const std::vector<std::string>& segments, const std::string& out);

}  // namespace vantrel::app
