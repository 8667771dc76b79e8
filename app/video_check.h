// What the host app checks before it takes a video from the module: a file that opens, with
// pictures, of some length.
#pragma once

#include <string>

namespace vantrel::app {

/// Empty when `path` is an MP4 file with a video stream of at least one frame and a positive
/// length (and an audio stream when `needAudio`); otherwise what is wrong with it.
std::string videoProblem(const std::string& path, bool needAudio);

}  // namespace vantrel::app
