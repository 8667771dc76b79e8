// The host app's part of an export whose recording carries no sound: the song is put into the
// recorded video, cut to the video's length.
#pragma once

#include <string>

namespace vantrel::app {

/// Writes `out`: the video stream of `video` as it is (not encoded again) and `song` encoded as
/// AAC (48 kHz stereo) from its start, looped when it is shorter than the video and cut at the
/// video's end. Returns an empty text on success, otherwise why it failed; `out` is then removed.
std::string muxSong(const std::string& video, const std::string& song, const std::string& out);

}  // namespace vantrel::app
