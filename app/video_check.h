// What the host app checks before it takes a video from the module: a file that opens, with
// pictures, of some length.
#pragma once

#include <string>

namespace vantrel::app {

/// Empty when `path` is an MP4 file with a video stream of at least one frame and a positive
/// length (and an audio stream when `needAudio`); otherwise what is wrong with it.
std::string videoProblem(const std::string& path, bool needAudio);

/// The length in seconds of the video stream of `path` (the container's when the stream does not
/// say); 0 when it cannot be read.
double videoSeconds(const std::string& path);

/// The number of pictures in the video stream of `path` (as its index counts them); 0 when it
/// cannot be read.
long videoFrameCount(const std::string& path);

/// A finished video in the user's terms: "10.50 s, 2.81 MB, 2141 kbit/s" (its length, its size in
/// 10^6 bytes and the average bitrate of the whole file).
std::string videoFacts(const std::string& path);

}  // namespace vantrel::app
