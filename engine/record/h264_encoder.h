// The H.264 encoders the recorder can write with, behind one interface: libavcodec's (libx264,
// GPL, or any other H.264 encoder FFmpeg offers) and Cisco's OpenH264 (BSD) called directly. The
// file writer (VideoFileEncoder) converts pictures to the encoder's pixel format, hands them over
// one output slot at a time and muxes the packets; it never sees which encoder made them.
//
// Which encoders a build holds is fixed when it is configured (VANTREL_WITH_X264,
// VANTREL_WITH_OPENH264); which one a recording uses is chosen by name: the recorder's option,
// else the process default (setDefaultVideoEncoder, else the environment variable
// VANTREL_VIDEO_ENCODER, else x264 when the build has it, else OpenH264).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace vantrel::media {

/// What an H.264 encoder is opened with. Sizes are in pixels, rates in frames a second.
struct H264EncoderSettings {
  int width = 0;
  int height = 0;
  AVRational frameRate{30, 1};
  int64_t bitrate = 0;        // bit/s
  int keyframeInterval = 30;  // frames between keyframes, at least 1
  /// The same pictures give the same bytes on every run (VideoFileEncoderSettings::repeatable).
  bool repeatable = false;
  /// Threads, for encoders that take a number (0: the encoder's own choice).
  int threads = 8;
  /// libx264's speed preset; other encoders ignore it.
  std::string preset = "veryfast";
  /// The container keeps the parameter sets in its header (MP4 does).
  bool globalHeader = true;
};

/// One H.264 encoder. Pictures go in at output slots 0, 1, 2 ... (the time base is one slot);
/// packets come out with their timestamps in slots. Not thread-safe.
class H264Encoder {
 public:
  /// Receives each packet the encoder has ready; returns 0 or the FFmpeg error of writing it,
  /// which stops the encoder's call.
  using PacketSink = std::function<int(AVPacket& packet)>;

  virtual ~H264Encoder() = default;
  /// The name the recorder reports: "libx264" (or another FFmpeg encoder's name), "openh264".
  virtual const std::string& name() const = 0;
  /// The pixel format pictures must be in (YUV 4:2:0, planar or NV12).
  virtual AVPixelFormat pixelFormat() const = 0;
  /// Fills a stream's codec parameters (codec, size, format, colour, the parameter sets).
  virtual void fillParameters(AVCodecParameters& parameters) const = 0;
  /// Encodes `picture` (its pts the slot) and hands every packet that is ready to `sink`; a null
  /// picture drains the encoder. Returns the result of the first sink call that failed (writing
  /// true), or of the encoder (writing false); {0, false} when all went well. An encoder already
  /// drained is not an error.
  struct Result {
    int code = 0;
    bool writing = false;
  };
  virtual Result encode(const AVFrame* picture, const PacketSink& sink) = 0;
};

/// The encoders this build holds, by the names `openH264Encoder` takes ("x264", "openh264").
std::vector<std::string> builtVideoEncoders();
/// The encoder recordings use when their options name none (see the top of this file).
std::string defaultVideoEncoder();
/// Sets the process default (empty: back to the environment and the build's choice). Throws
/// std::invalid_argument naming the encoders built when `name` is not one of them.
void setDefaultVideoEncoder(const std::string& name);

/// Opens the encoder `name`: "x264" (libx264 through libavcodec), "openh264", any other H.264
/// encoder libavcodec offers by its FFmpeg name, or empty for the default. Throws
/// std::runtime_error with the reason when the build lacks it or it refuses the settings.
std::unique_ptr<H264Encoder> openH264Encoder(const std::string& name, const H264EncoderSettings& settings);

/// libavcodec's H.264 encoders (ffmpeg_h264_encoder.cpp). `name` empty: libx264 when built,
/// else the first H.264 encoder that opens.
std::unique_ptr<H264Encoder> openFfmpegH264Encoder(const std::string& name, const H264EncoderSettings& settings);
/// OpenH264 (openh264_encoder.cpp); only in builds with VANTREL_WITH_OPENH264.
std::unique_ptr<H264Encoder> openOpenH264Encoder(const H264EncoderSettings& settings);

}  // namespace vantrel::media
