/*
 * Reads container and stream headers through libavformat to judge and describe a video file.
 * videoProblem() opens the file itself because it reports why a step failed; the length and frame
 * count go through readVideoStream(), which skips the callback on failure so that their initial 0
 * is returned.
 */
#include "app/video_check.h"

#include <cstdio>
#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
}

#include "engine/record/video_file_encoder.h"

namespace vantrel::app {

std::string videoProblem(const std::string& path, bool needAudio) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return path + " does not exist";
  if (std::filesystem::file_size(path, ec) == 0) return path + " is empty";
  AVFormatContext* in = nullptr;
  int rc = avformat_open_input(&in, path.c_str(), nullptr, nullptr);
  // avformat_open_input frees the context when it fails, so there is nothing to close here.
  if (rc < 0) return path + " does not open: " + media::ffmpegError(rc);
  std::string problem;
  rc = avformat_find_stream_info(in, nullptr);
  if (rc < 0) {
    problem = path + " cannot be read: " + media::ffmpegError(rc);
  } else {
    const int video = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video < 0) {
      problem = path + " has no video";
    } else if (needAudio && audio < 0) {
      problem = path + " has no sound";
    } else {
      const AVStream* s = in->streams[video];
      const bool hasLength = s->duration > 0 || in->duration > 0;
      // A count of 0 can also mean that the container does not state one, so a positive length of
      // the stream or the file is accepted instead.
      if (s->nb_frames == 0 && !hasLength) problem = path + " has no frames";
    }
  }
  avformat_close_input(&in);
  return problem;
}

namespace {

// Runs `read` on the file's format and its video stream (-1 when it has none); nothing when the
// file cannot be opened or read.
template <typename Read>
void readVideoStream(const std::string& path, Read read) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return;
  if (avformat_find_stream_info(in, nullptr) >= 0)
    read(*in, av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0));
  avformat_close_input(&in);
}

}  // namespace

double videoSeconds(const std::string& path) {
  double seconds = 0;
  readVideoStream(path, [&](const AVFormatContext& in, int video) {
    // Stream durations count in time_base units: 134400 at 1/12800 is 10.5 s. The container's
    // counts in AV_TIME_BASE units, so 10500000 is the same length.
    if (video >= 0 && in.streams[video]->duration > 0)
      seconds = static_cast<double>(in.streams[video]->duration) * av_q2d(in.streams[video]->time_base);
    else if (in.duration > 0) seconds = static_cast<double>(in.duration) / AV_TIME_BASE;
  });
  return seconds;
}

long videoFrameCount(const std::string& path) {
  long frames = 0;
  readVideoStream(path, [&](const AVFormatContext& in, int video) {
    if (video >= 0) frames = static_cast<long>(in.streams[video]->nb_frames);
  });
  return frames;
}

std::string videoFacts(const std::string& path) {
  std::error_code ec;
  const double bytes = static_cast<double>(std::filesystem::file_size(path, ec));
  const double seconds = videoSeconds(path);
  char text[128];
  // 2810000 bytes in 10.5 s give 2810000 * 8 / 10.5 / 1000, printed as 2141 kbit/s. A failed
  // file_size returns a huge value, so `ec` decides whether `bytes` is used; a length of 0 skips
  // the division.
  std::snprintf(text, sizeof text, "%.2f s, %.2f MB, %.0f kbit/s", seconds, ec ? 0.0 : bytes / 1e6,
                seconds > 0 && !ec ? bytes * 8 / seconds / 1000 : 0.0);
  return text;
}

}  // namespace vantrel::app
