// The file side of the MP4 recorder: H.264 video (through one of the H264Encoder
// implementations) and AAC audio (FFmpeg's encoder) muxed by libavformat into an MP4 file with
// its index at the front. Used by the recorder's encoder thread; not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/record/frame_source.h"
#include "engine/record/h264_encoder.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace vantrel::media {

struct VideoFileEncoderSettings {
  std::string path;
  int width = 0;
  int height = 0;
  /// Output frame rate as a fraction.
  int frameRateNum = 30;
  int frameRateDen = 1;
  int64_t videoBitrate = 0;
  /// Distance between keyframes in seconds (at least one frame).
  double keyframeSeconds = 1.0;
  /// 0 for either: no audio track.
  int sampleRate = 0;
  int channels = 0;
  /// H.264 encoder: "x264", "openh264" or another by FFmpeg name; empty: the process default
  /// (defaultVideoEncoder in h264_encoder.h).
  std::string videoEncoder;
  /// x264 speed preset (ignored by other encoders).
  std::string preset = "veryfast";
  /// The same pictures give the same file on every run. libx264's rate cap (VBV) plans each
  /// frame's size from the frames other threads have in flight, which depends on timing, so a
  /// repeatable recording is encoded at the average bitrate without the cap. Its macroblock tree
  /// (the lookahead's per-block quantiser offsets) reads buffers it has not written, so its
  /// choices follow whatever the process's heap held there before; a repeatable recording is
  /// encoded without it.
  bool repeatable = false;
  /// libx264's threads (0: its own choice, 1.5 per core; OpenH264 always encodes on one). A
  /// fixed number keeps the file the same on machines with different core counts; each thread
  /// holds frames (about 10 MB at 720 x 1280), and while the renderer shares the cores more
  /// threads gain nothing.
  int threads = 8;
};

/// Frees an AVFrame.
struct AVFrameDeleter {
  void operator()(AVFrame* f) const;
};
using FramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;

class VideoFileEncoder {
 public:
  /// Opens the encoders and the file and writes the header. Throws std::runtime_error with the
  /// reason when an encoder refuses the settings or the file cannot be written; nothing is left
  /// open then (a file already created is removed).
  explicit VideoFileEncoder(const VideoFileEncoderSettings& settings);
  /// Frees everything. A writer not finished leaves an unplayable file: the owner removes it.
  ~VideoFileEncoder();
  VideoFileEncoder(const VideoFileEncoder&) = delete;
  VideoFileEncoder& operator=(const VideoFileEncoder&) = delete;

  const std::string& videoEncoderName() const { return videoEncoderName_; }
  bool hasAudio() const { return audio_ != nullptr; }

  /// The encoder's picture of `frame` (which must be of the writer's size), converted to YUV
  /// 4:2:0. The picture may be encoded into several slots.
  FramePtr convert(const VideoFrame& frame);
  /// Encodes `picture` as output frame `slot` (0, 1, 2 ... at the frame rate). Throws on failure.
  void encodeVideo(const AVFrame& picture, int64_t slot);
  /// Appends interleaved samples (`channels` per frame, the writer's channel count). Throws on
  /// failure.
  void pushAudio(const float* interleaved, int64_t frames);
  void pushSilence(int64_t frames);
  /// Sample frames accepted by pushAudio / pushSilence so far.
  int64_t audioFramesPushed() const { return audioPushed_; }
  int64_t videoFramesEncoded() const { return videoEncoded_; }

  /// Drains the encoders (when `drain`; not after an encoder failure), writes the index and
  /// closes the file. Throws when the file could not be completed; returns the error of the
  /// drain (the file is complete but lacks its last packets), empty when there was none.
  std::string finish(bool drain = true);

 private:
  void openVideo(const VideoFileEncoderSettings& s);
  void openAudio(const VideoFileEncoderSettings& s);
  void encodeAudioFrames(bool flushPartial);
  void sendAndWrite(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame);
  void encodeAndWriteVideo(const AVFrame* picture);
  void cleanup();

  std::string path_;
  std::string videoEncoderName_;
  AVFormatContext* oc_ = nullptr;
  std::unique_ptr<H264Encoder> video_;
  AVRational slotTimeBase_{1, 30};  // one output frame
  int width_ = 0;
  int height_ = 0;
  AVCodecContext* audio_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  SwsContext* sws_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool headerWritten_ = false;
  bool finished_ = false;
  int channels_ = 0;
  std::vector<std::vector<float>> fifo_;  // planar, one vector per channel
  int64_t audioPushed_ = 0;
  int64_t audioEncoded_ = 0;  // pts of the next audio frame, in samples
  int64_t videoEncoded_ = 0;
};

/// Text of an FFmpeg error code.
std::string ffmpegError(int code);

/// Where encodeAndWrite stopped: `code` 0 when every packet the encoder had ready was written,
/// otherwise the FFmpeg error of the encoder (`writing` false) or of the file (`writing` true).
struct EncodeWriteResult {
  int code = 0;
  bool writing = false;
};

/// Sends `frame` to `encoder` (null: flush it) and writes every packet the encoder then has ready
/// into `stream` of `out`, in the stream's time base (the encode-and-drain loop of FFmpeg's
/// examples). `packet` is scratch space, left empty. An encoder already flushed is not an error.
EncodeWriteResult encodeAndWrite(AVCodecContext* encoder, AVFormatContext* out, AVStream* stream, AVPacket* packet,
                                 const AVFrame* frame);

}  // namespace vantrel::media
