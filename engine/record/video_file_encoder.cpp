/*
 * Turns RGBA pictures and interleaved float samples into H.264 and AAC packets and muxes both into
 * one MP4. The constructor opens the encoders, then the file, then writes the header. After that a
 * picture goes through convert once and through encodeVideo for each slot it fills, while samples
 * or silence collect in a queue per channel until a whole AAC frame can be cut. Both paths share
 * one muxer context, and finish flushes them, writes the index and closes the file. Failures
 * surface as exceptions, and nothing here locks, so calls on one object must not overlap.
 */
#include "engine/record/video_file_encoder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "engine/core/log.h"

extern "C" {
#include <libavutil/log.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace vantrel::media {

std::string ffmpegError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// Drops one reference only; pixel buffers shared with another frame, such as a clone held by an
// encoder, live until the last reference goes.
void AVFrameDeleter::operator()(AVFrame* f) const { av_frame_free(&f); }

namespace {

[[noreturn]] void fail(const std::string& what, int code) {
  throw std::runtime_error(what + ": " + ffmpegError(code));
}

}  // namespace

// Encoders are opened before the file is created, so settings they refuse leave nothing on disk. A
// throwing constructor runs no destructor, hence the catch block that releases everything itself.
VideoFileEncoder::VideoFileEncoder(const VideoFileEncoderSettings& s) : path_(s.path) {
  // The encoders' own statistics would fill the host's console at every recording; their
  // warnings and errors still show, and failures reach the engine log through our messages.
  static const bool quiet = [] {
    // The log level is global to the process, so it is only ever lowered: a host that chose
    // something quieter than warnings keeps its choice.
    if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
    return true;
  }();
  (void)quiet;
  bool created = false;
  try {
    if (s.width <= 0 || s.height <= 0) throw std::runtime_error("invalid frame size " + std::to_string(s.width) + "x" + std::to_string(s.height));
    if (s.frameRateNum <= 0 || s.frameRateDen <= 0) throw std::runtime_error("invalid frame rate");
    if (s.videoBitrate <= 0) throw std::runtime_error("invalid bitrate " + std::to_string(s.videoBitrate));
    // Rate and channel count must be both zero (no audio track) or both positive; 48000 Hz with 0
    // channels is refused.
    if (s.sampleRate < 0 || s.channels < 0 || (s.sampleRate > 0) != (s.channels > 0))
      throw std::runtime_error("invalid audio format " + std::to_string(s.sampleRate) + " Hz, " +
                               std::to_string(s.channels) + " channels");
    int rc = avformat_alloc_output_context2(&oc_, nullptr, "mp4", path_.c_str());
    if (rc < 0 || !oc_) fail("cannot set up the MP4 muxer", rc);
    packet_ = av_packet_alloc();
    if (!packet_) throw std::runtime_error("out of memory");
    openVideo(s);
    if (s.sampleRate > 0) openAudio(s);

    rc = avio_open(&oc_->pb, path_.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) fail("cannot open " + path_ + " for writing", rc);
    // Set only once the open succeeded, so a failure before this point never deletes a file that
    // was already at the path.
    created = true;
    AVDictionary* opts = nullptr;
    // Makes the muxer move the index to the front when the trailer is written, which means
    // shifting the media data already in the file.
    av_dict_set(&opts, "movflags", "+faststart", 0);
    rc = avformat_write_header(oc_, &opts);
    av_dict_free(&opts);
    if (rc < 0) fail("cannot write the MP4 header", rc);
    headerWritten_ = true;
    // Surface a full disk now rather than at the first packet.
    avio_flush(oc_->pb);
    if (oc_->pb->error < 0) fail("cannot write " + path_, oc_->pb->error);
  } catch (...) {
    // Closes the file before it is removed below.
    cleanup();
    std::error_code ec;
    if (created && std::filesystem::is_regular_file(path_, ec)) std::filesystem::remove(path_, ec);
    throw;
  }
}

VideoFileEncoder::~VideoFileEncoder() { cleanup(); }

// Each pointer is tested and cleared, so this also works on a half-built object and after finish,
// which has already closed the file. The file handle is closed separately because
// avformat_free_context does not do it.
void VideoFileEncoder::cleanup() {
  video_.reset();
  if (audio_) avcodec_free_context(&audio_);
  if (sws_) {
    sws_freeContext(sws_);
    sws_ = nullptr;
  }
  if (packet_) av_packet_free(&packet_);
  if (oc_) {
    if (oc_->pb) avio_closep(&oc_->pb);
    avformat_free_context(oc_);
    oc_ = nullptr;
  }
}

void VideoFileEncoder::openVideo(const VideoFileEncoderSettings& s) {
  // 4:2:0 halves the colour planes in both directions. Checked here: libx264 refuses odd sizes
  // too, but leaks while doing so.
  if (s.width % 2 != 0 || s.height % 2 != 0)
    throw std::runtime_error("H.264 with 4:2:0 colour needs an even width and height, not " + std::to_string(s.width) +
                             "x" + std::to_string(s.height));
  const AVRational fps{s.frameRateNum, s.frameRateDen};
  H264EncoderSettings h;
  h.width = s.width;
  h.height = s.height;
  h.frameRate = fps;
  h.bitrate = s.videoBitrate;
  // The interval in whole frames, at least 1: 2 seconds at 30000/1001 fps is 59.94, so a keyframe
  // every 60 frames.
  h.keyframeInterval = std::max(1, static_cast<int>(std::lround(s.keyframeSeconds * av_q2d(fps))));
  h.repeatable = s.repeatable;
  h.threads = s.threads;
  h.preset = s.preset;
  // MP4 keeps the parameter sets in the track header, so the encoder has to supply them up front
  // for fillParameters.
  h.globalHeader = (oc_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  video_ = openH264Encoder(s.videoEncoder, h);
  videoEncoderName_ = video_->name();
  // One tick is one output slot: at 30 fps the base is 1/30 s, so a picture's timestamp is simply
  // its slot number.
  slotTimeBase_ = av_inv_q(fps);
  width_ = s.width;
  height_ = s.height;

  videoStream_ = avformat_new_stream(oc_, nullptr);
  if (!videoStream_) throw std::runtime_error("out of memory");
  // Only a request: avformat_write_header may pick a finer base, so packets are rescaled to the
  // stream's value when they are written.
  videoStream_->time_base = slotTimeBase_;
  videoStream_->avg_frame_rate = fps;
  video_->fillParameters(*videoStream_->codecpar);

  // Source and target sizes are equal, so this changes only the pixel format.
  sws_ = sws_getContext(s.width, s.height, AV_PIX_FMT_RGBA, s.width, s.height, video_->pixelFormat(), SWS_BILINEAR,
                        nullptr, nullptr, nullptr);
  if (!sws_) throw std::runtime_error("cannot convert RGBA to the encoder's pixel format");
}

void VideoFileEncoder::openAudio(const VideoFileEncoderSettings& s) {
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) throw std::runtime_error("no AAC encoder available");
  audio_ = avcodec_alloc_context3(codec);
  if (!audio_) throw std::runtime_error("out of memory");
  audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  audio_->sample_rate = s.sampleRate;
  av_channel_layout_default(&audio_->ch_layout, s.channels);
  // 64 kbit/s for mono and 128 kbit/s for stereo; further channels add nothing.
  audio_->bit_rate = 64000 * std::min(s.channels, 2);
  audio_->time_base = AVRational{1, s.sampleRate};
  if (oc_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int rc = avcodec_open2(audio_, codec, nullptr);
  if (rc < 0)
    fail("the AAC encoder refused " + std::to_string(s.sampleRate) + " Hz with " + std::to_string(s.channels) +
             " channels",
         rc);
  audioStream_ = avformat_new_stream(oc_, nullptr);
  if (!audioStream_) throw std::runtime_error("out of memory");
  audioStream_->time_base = audio_->time_base;
  rc = avcodec_parameters_from_context(audioStream_->codecpar, audio_);
  if (rc < 0) fail("cannot set up the audio stream", rc);
  channels_ = s.channels;
  fifo_.assign(static_cast<size_t>(channels_), {});
}

// Converts one frame to the encoder's pixel format in a newly allocated picture. No timestamp is
// set, so the same result can be passed to encodeVideo for several slots.
FramePtr VideoFileEncoder::convert(const VideoFrame& frame) {
  if (frame.width != width_ || frame.height != height_ ||
      frame.rgba.size() < static_cast<size_t>(frame.width) * frame.height * 4)
    throw std::runtime_error("frame of the wrong size");
  FramePtr pic(av_frame_alloc());
  if (!pic) throw std::runtime_error("out of memory");
  pic->format = video_->pixelFormat();
  pic->width = width_;
  pic->height = height_;
  pic->color_range = AVCOL_RANGE_MPEG;
  pic->colorspace = AVCOL_SPC_SMPTE170M;
  int rc = av_frame_get_buffer(pic.get(), 0);
  if (rc < 0) fail("cannot allocate a picture", rc);
  const int stride = frame.width * 4;
  const uint8_t* src[1] = {frame.rgba.data()};
  int srcStride[1] = {stride};
  // Bottom-up rows are flipped without a copy by starting at the last row and stepping backwards:
  // for 2x4 pixels the stride is 8, so reading starts at byte 24 and moves by -8.
  if (frame.bottomUp) {
    src[0] = frame.rgba.data() + static_cast<size_t>(stride) * (frame.height - 1);
    srcStride[0] = -stride;
  }
  sws_scale(sws_, src, srcStride, 0, frame.height, pic->data, pic->linesize);
  return pic;
}

// Sends one frame, or null to start draining, then writes every packet the encoder has ready. The
// flag in the result tells a write failure (true) from an encoder failure (false), which the
// caller needs for its message.
EncodeWriteResult encodeAndWrite(AVCodecContext* encoder, AVFormatContext* out, AVStream* stream, AVPacket* packet,
                                 const AVFrame* frame) {
  int rc = avcodec_send_frame(encoder, frame);
  if (rc < 0 && rc != AVERROR_EOF) return {rc, false};
  for (;;) {
    rc = avcodec_receive_packet(encoder, packet);
    // EAGAIN means the encoder wants more input and EOF that it is drained; both are normal ends.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
    if (rc < 0) return {rc, false};
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    rc = av_interleaved_write_frame(out, packet);
    av_packet_unref(packet);
    if (rc < 0) return {rc, true};
    // File output is buffered, so a failed disk write may show up only in the context's error
    // field while the call itself succeeds.
    if (out->pb && out->pb->error < 0) return {out->pb->error, true};
  }
}

void VideoFileEncoder::sendAndWrite(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame) {
  const EncodeWriteResult r = encodeAndWrite(ctx, oc_, stream, packet_, frame);
  if (r.code == 0) return;
  if (r.writing) fail("cannot write " + path_, r.code);
  fail(std::string(ctx->codec->name) + " failed to encode", r.code);
}

// Passes a picture, or null to flush, to the H.264 encoder. The sink runs inside encode, and a
// negative return from it comes back as a write failure.
void VideoFileEncoder::encodeAndWriteVideo(const AVFrame* picture) {
  const H264Encoder::Result r = video_->encode(picture, [this](AVPacket& packet) {
    av_packet_rescale_ts(&packet, slotTimeBase_, videoStream_->time_base);
    packet.stream_index = videoStream_->index;
    int rc = av_interleaved_write_frame(oc_, &packet);
    if (rc < 0) return rc;
    return oc_->pb && oc_->pb->error < 0 ? oc_->pb->error : 0;
  });
  if (r.code == 0) return;
  if (r.writing) fail("cannot write " + path_, r.code);
  fail(videoEncoderName_ + " failed to encode", r.code);
}

void VideoFileEncoder::encodeVideo(const AVFrame& picture, int64_t slot) {
  // A new reference per slot: the encoder may hold the picture while it is sent again.
  FramePtr ref(av_frame_clone(&picture));
  if (!ref) throw std::runtime_error("out of memory");
  ref->pts = slot;
  // Leaves the choice of picture type to the encoder, so keyframes follow its interval.
  ref->pict_type = AV_PICTURE_TYPE_NONE;
  encodeAndWriteVideo(ref.get());
  ++videoEncoded_;
}

void VideoFileEncoder::pushAudio(const float* interleaved, int64_t frames) {
  if (!audio_ || frames <= 0) return;
  for (int c = 0; c < channels_; ++c) {
    auto& ch = fifo_[static_cast<size_t>(c)];
    size_t at = ch.size();
    ch.resize(at + static_cast<size_t>(frames));
    // Splits interleaved input into one queue per channel, as the encoder takes planar floats: in
    // stereo, frame 2 of channel 1 is element 5.
    for (int64_t f = 0; f < frames; ++f) ch[at + static_cast<size_t>(f)] = interleaved[f * channels_ + c];
  }
  audioPushed_ += frames;
  encodeAudioFrames(false);
}

void VideoFileEncoder::pushSilence(int64_t frames) {
  if (!audio_ || frames <= 0) return;
  for (auto& ch : fifo_) ch.resize(ch.size() + static_cast<size_t>(frames), 0.0f);
  audioPushed_ += frames;
  encodeAudioFrames(false);
}

// Cuts the queues into encoder frames. With 2500 samples queued and a frame size of 1024, two
// frames go out and 452 samples stay; flushPartial sends those as a short frame, which the encoder
// accepts only as its last.
void VideoFileEncoder::encodeAudioFrames(bool flushPartial) {
  const int64_t frameSize = audio_->frame_size > 0 ? audio_->frame_size : 1024;
  size_t consumed = 0;
  const size_t available = fifo_.empty() ? 0 : fifo_[0].size();
  while (available - consumed >= static_cast<size_t>(frameSize) || (flushPartial && available > consumed)) {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(frameSize), available - consumed));
    FramePtr f(av_frame_alloc());
    if (!f) throw std::runtime_error("out of memory");
    f->format = audio_->sample_fmt;
    f->sample_rate = audio_->sample_rate;
    f->nb_samples = n;
    int rc = av_channel_layout_copy(&f->ch_layout, &audio_->ch_layout);
    if (rc < 0) fail("cannot set up an audio frame", rc);
    rc = av_frame_get_buffer(f.get(), 0);
    if (rc < 0) fail("cannot allocate an audio frame", rc);
    for (int c = 0; c < channels_; ++c)
      std::copy_n(fifo_[static_cast<size_t>(c)].begin() + static_cast<std::ptrdiff_t>(consumed), n,
                  reinterpret_cast<float*>(f->data[c]));
    // Timestamps count samples already encoded, in units of 1/sampleRate, so the track has no
    // gaps; pauses must arrive as silence.
    f->pts = audioEncoded_;
    audioEncoded_ += n;
    consumed += static_cast<size_t>(n);
    sendAndWrite(audio_, audioStream_, f.get());
  }
  if (consumed > 0)
    for (auto& ch : fifo_) ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(consumed));
}

// Completes the file once; later calls return an empty string. A failure while flushing the
// encoders is returned as text, since the file is still completed, whereas a failure to write or
// close it is thrown. Without drain, whatever the encoders and sample queues still hold is left
// out.
std::string VideoFileEncoder::finish(bool drain) {
  if (finished_) return {};
  finished_ = true;
  std::string drainError;
  if (drain) {
    try {
      encodeAndWriteVideo(nullptr);
      if (audio_) {
        encodeAudioFrames(true);
        sendAndWrite(audio_, audioStream_, nullptr);
      }
    } catch (const std::exception& e) {
      drainError = e.what();
    }
  }
  // The index is written even after an encoder failure, so the file keeps what it got.
  std::string error;
  int rc = av_write_trailer(oc_);
  if (rc < 0) error = "cannot finish " + path_ + ": " + ffmpegError(rc);
  // Only the first error is kept, as later ones usually follow from it; the close below runs
  // regardless.
  if (oc_->pb->error < 0 && error.empty()) error = "cannot write " + path_ + ": " + ffmpegError(oc_->pb->error);
  rc = avio_closep(&oc_->pb);
  if (rc < 0 && error.empty()) error = "cannot close " + path_ + ": " + ffmpegError(rc);
  if (!error.empty()) throw std::runtime_error(error);
  return drainError;
}

}  // namespace vantrel::media
