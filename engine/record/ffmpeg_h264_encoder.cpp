// H.264 through libavcodec: libx264 by default, or another H.264 encoder FFmpeg offers.
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/record/h264_encoder.h"
#include "engine/record/video_file_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace vantrel::media {

namespace {

// Prefers planar 4:2:0, then NV12, which holds the same samples with interleaved chroma, then the
// codec's own first choice. A codec without a list is taken to accept planar 4:2:0.
AVPixelFormat pickPixelFormat(const AVCodec* codec) {
  if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
  for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
    if (*p == AV_PIX_FMT_YUV420P) return *p;
  for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
    if (*p == AV_PIX_FMT_NV12) return *p;
  return codec->pix_fmts[0];
}

bool isX264(const AVCodec* codec) { return std::string(codec->name) == "libx264"; }

// Owns the opened codec context and frees it on destruction, so whoever passes one in must not
// free it.
class FfmpegH264Encoder final : public H264Encoder {
 public:
  explicit FfmpegH264Encoder(AVCodecContext* ctx) : ctx_(ctx), name_(ctx->codec->name) {}
  ~FfmpegH264Encoder() override {
    avcodec_free_context(&ctx_);
    av_packet_free(&packet_);
  }

  const std::string& name() const override { return name_; }
  AVPixelFormat pixelFormat() const override { return ctx_->pix_fmt; }

  void fillParameters(AVCodecParameters& parameters) const override {
    int rc = avcodec_parameters_from_context(&parameters, ctx_);
    if (rc < 0) throw std::runtime_error("cannot set up the video stream: " + ffmpegError(rc));
  }

  // Sends one picture, or null to begin draining, then passes on every packet that is ready. One
  // call may yield no packet, as the encoder can hold pictures back, or several. In a failed
  // result the flag tells the source of the error: true for the sink, false for the encoder.
  Result encode(const AVFrame* picture, const PacketSink& sink) override {
    if (!packet_ && !(packet_ = av_packet_alloc())) return {AVERROR(ENOMEM), false};
    int rc = avcodec_send_frame(ctx_, picture);
    // AVERROR_EOF means draining has already begun; going on collects the packets that remain.
    if (rc < 0 && rc != AVERROR_EOF) return {rc, false};
    for (;;) {
      rc = avcodec_receive_packet(ctx_, packet_);
      // Both codes end the call normally: the encoder needs another picture, or it is fully
      // drained.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) return {rc, false};
      rc = sink(*packet_);
      // Released before the sink's result is checked, so a failing sink leaks nothing and the
      // packet can be reused.
      av_packet_unref(packet_);
      if (rc < 0) return {rc, true};
    }
  }

 private:
  AVCodecContext* ctx_;
  AVPacket* packet_ = nullptr;
  std::string name_;
};

}  // namespace

// A named encoder is used or the call throws. Without a name libx264 comes first, and if it is
// present but refuses the settings the call throws too; other encoders are tried only when it is
// absent or left out of the build.
std::unique_ptr<H264Encoder> openFfmpegH264Encoder(const std::string& name, const H264EncoderSettings& s) {
  std::string lastError;
  // Gives null when the codec refuses the settings and leaves the reason in lastError for the
  // final exception.
  auto tryOpen = [&](const AVCodec* codec) -> std::unique_ptr<H264Encoder> {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) throw std::runtime_error("out of memory");
    ctx->width = s.width;
    ctx->height = s.height;
    // The time base is the inverse of the frame rate, so one tick is one frame: 30/1 gives 1/30.
    ctx->time_base = av_inv_q(s.frameRate);
    ctx->framerate = s.frameRate;
    ctx->pix_fmt = pickPixelFormat(codec);
    ctx->bit_rate = s.bitrate;
    // A rate cap with a two-second buffer keeps busy scenes from overshooting the bitrate (not
    // for repeatable recordings: see VideoFileEncoderSettings::repeatable).
    if (!s.repeatable) {
      ctx->rc_max_rate = s.bitrate;
      ctx->rc_buffer_size = static_cast<int>(std::min<int64_t>(s.bitrate * 2, INT32_MAX));
    }
    ctx->gop_size = s.keyframeInterval;
    ctx->keyint_min = s.keyframeInterval;
    // These two label the stream as limited-range BT.601 and convert nothing, so the pictures sent
    // in must already be in that form.
    ctx->color_range = AVCOL_RANGE_MPEG;
    ctx->colorspace = AVCOL_SPC_SMPTE170M;
    // Puts the parameter sets in the context's extradata, where fillParameters copies them for the
    // container.
    if (s.globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (isX264(codec)) {
      // Zero lets the encoder choose its thread count; a negative setting is treated the same.
      ctx->thread_count = std::max(0, s.threads);
      av_dict_set(&opts, "preset", s.preset.c_str(), 0);
      // Keyframes exactly at the interval: no extra ones at scene cuts. A repeatable recording
      // goes without the macroblock tree, whose result depends on memory x264 never wrote (the
      // same pictures gave different files from one run to the next).
      av_dict_set(&opts, "x264-params", s.repeatable ? "scenecut=0:mbtree=0" : "scenecut=0", 0);
    }
    int rc = avcodec_open2(ctx, codec, &opts);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not opening worked.
    av_dict_free(&opts);
    if (rc < 0) {
      lastError = std::string(codec->name) + " refused " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                  " at " + std::to_string(s.bitrate) + " bit/s: " + ffmpegError(rc);
      avcodec_free_context(&ctx);
      return nullptr;
    }
    return std::make_unique<FfmpegH264Encoder>(ctx);
  };

  if (!name.empty()) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec || codec->id != AV_CODEC_ID_H264) throw std::runtime_error("no H.264 encoder named " + name);
    if (!VANTREL_WITH_X264 && isX264(codec))
      throw std::runtime_error("this build leaves libx264 out (VANTREL_WITH_X264=OFF)");
    if (auto e = tryOpen(codec)) return e;
    throw std::runtime_error(lastError);
  }
  if (VANTREL_WITH_X264) {
    if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264")) {
      if (auto e = tryOpen(x264)) return e;
      throw std::runtime_error(lastError);
    }
  }
  void* it = nullptr;
  while (const AVCodec* codec = av_codec_iterate(&it)) {
    // The iteration also yields decoders, which share the H.264 id, hence the second test.
    if (codec->id != AV_CODEC_ID_H264 || !av_codec_is_encoder(codec)) continue;
    if (!VANTREL_WITH_X264 && isX264(codec)) continue;
    if (auto e = tryOpen(codec)) {
      logLine("MP4 recorder: libx264 is missing; encoding H.264 with " + e->name());
      return e;
    }
  }
  throw std::runtime_error(lastError.empty() ? "no H.264 encoder available" : lastError);
}

}  // namespace vantrel::media
