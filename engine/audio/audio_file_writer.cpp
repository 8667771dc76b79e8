/*
 * Encodes samples pulled from a callback into an audio file with the FFmpeg libraries. Interleaved
 * floats are converted to the encoder's sample format, encoded frame by frame, and the packets are
 * handed to the muxer. The steps sit in a do/while(false) block, so a failure sets a short error
 * text and breaks to the cleanup shared with the success path. An empty result means success.
 */
#include "engine/audio/audio_file_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace vantrel::audio {

// sample is called frame by frame, channel by channel within a frame, for frame numbers below the
// total. It must use the rate it is given, which can differ from sound.sampleRate.
std::string writeAudioFile(const std::string& file, const AudioFileSettings& sound, double seconds,
                           const SampleFunction& sample) {
  const AVCodec* codec = avcodec_find_encoder_by_name(sound.encoder.c_str());
  if (!codec) return "no encoder " + sound.encoder;
  // These start as null because the cleanup runs after a break at any step, and FFmpeg's free
  // functions accept a pointer that is still null.
  AVFormatContext* oc = nullptr;
  AVCodecContext* ctx = nullptr;
  SwrContext* swr = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  std::string error;
  bool headerWritten = false;

  // One frame can yield no packet or several, so this reads until the encoder wants more input
  // (EAGAIN) or is fully flushed (EOF); both count as success.
  auto drain = [&](AVStream* st) -> int {
    for (;;) {
      int rc = avcodec_receive_packet(ctx, pkt);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
      if (rc < 0) return rc;
      // The muxer may change the stream's time base while writing the header. Timestamp 48000 in
      // units of 1/48000 becomes 1000 in a stream counting milliseconds.
      av_packet_rescale_ts(pkt, ctx->time_base, st->time_base);
      pkt->stream_index = st->index;
      rc = av_interleaved_write_frame(oc, pkt);
      if (rc < 0) return rc;
    }
  };

  do {
    if (avformat_alloc_output_context2(&oc, nullptr, sound.format.empty() ? nullptr : sound.format.c_str(), file.c_str()) < 0 ||
        !oc) { error = "no muxer for " + file; break; }
    AVStream* st = avformat_new_stream(oc, nullptr);
    ctx = avcodec_alloc_context3(codec);
    if (!st || !ctx) { error = "alloc"; break; }

    int rate = sound.sampleRate;
    if (codec->supported_samplerates) {
      bool ok = false;
      for (const int* r = codec->supported_samplerates; *r; ++r) ok = ok || *r == rate;
      // An unsupported rate falls back to the first in the encoder's zero-terminated list. From
      // here on rate, not sound.sampleRate, sets timing, length and the callback's argument.
      if (!ok) rate = codec->supported_samplerates[0];
    }
    ctx->sample_rate = rate;
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, sound.channels);
    ctx->time_base = AVRational{1, rate};
    if (sound.bitRate > 0) ctx->bit_rate = sound.bitRate;
    // Some containers keep codec headers in the file header instead of the packets; the encoder
    // must know this before avcodec_open2.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ctx->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (avcodec_open2(ctx, codec, nullptr) < 0) { error = "cannot open encoder " + sound.encoder; break; }
    if (avcodec_parameters_from_context(st->codecpar, ctx) < 0) { error = "codecpar"; break; }
    st->time_base = ctx->time_base;
    if (!(oc->oformat->flags & AVFMT_NOFILE) && avio_open(&oc->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) { error = "cannot write " + file; break; }
    if (avformat_write_header(oc, nullptr) < 0) { error = "header"; break; }
    headerWritten = true;

    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, sound.channels);
    // Input and output rates are equal, so only the sample format changes and n frames in give n
    // frames out, which the swr_convert check below relies on.
    if (swr_alloc_set_opts2(&swr, &ctx->ch_layout, ctx->sample_fmt, rate, &inLayout, AV_SAMPLE_FMT_FLT, rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) { error = "swr"; break; }

    // Other encoders need full frames throughout, so the last one is padded with silence. With
    // 1024 per frame and 2500 in total, the third frame holds 452 real frames and 572 zeros; a
    // variable encoder gets just the 452.
    const bool variable = codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    const std::int64_t total = static_cast<std::int64_t>(std::llround(seconds * rate));
    frame = av_frame_alloc();
    pkt = av_packet_alloc();
    std::vector<float> chunk(static_cast<size_t>(frameSize) * sound.channels);
    for (std::int64_t done = 0; done < total && error.empty();) {
      const int n = variable ? static_cast<int>(std::min<std::int64_t>(frameSize, total - done)) : frameSize;
      for (int f = 0; f < n; ++f) {
        for (int c = 0; c < sound.channels; ++c) {
          const std::int64_t at = done + f;
          chunk[static_cast<size_t>(f) * sound.channels + c] = at < total ? sample(at, c, rate) : 0.0f;
        }
      }
      // Set on each pass because av_frame_unref resets them, and before av_frame_get_buffer, which
      // sizes the buffer from them.
      frame->nb_samples = n;
      frame->format = ctx->sample_fmt;
      frame->sample_rate = rate;
      av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
      if (av_frame_get_buffer(frame, 0) < 0) { error = "frame"; break; }
      const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(chunk.data())};
      if (swr_convert(swr, frame->data, n, in, n) != n) { error = "convert"; break; }
      frame->pts = done;
      if (avcodec_send_frame(ctx, frame) < 0 || drain(st) < 0) error = "encode";
      av_frame_unref(frame);
      done += n;
    }
    // A break inside the loop above leaves only that loop, so the error has to be tested again to
    // skip the flush.
    if (!error.empty()) break;
    // A null frame tells the encoder that input has ended, and drain then collects the packets it
    // still holds.
    if (avcodec_send_frame(ctx, nullptr) < 0 || drain(st) < 0) { error = "flush"; break; }
  } while (false);

  // The trailer is valid only after a successful header and must be written while the file is
  // still open. An earlier error is kept over a trailer failure.
  if (headerWritten && av_write_trailer(oc) < 0 && error.empty()) error = "trailer";
  av_packet_free(&pkt);
  av_frame_free(&frame);
  swr_free(&swr);
  avcodec_free_context(&ctx);
  if (oc) {
    if (!(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
    avformat_free_context(oc);
  }
  if (!error.empty() && headerWritten) std::remove(file.c_str());
  return error;
}

}  // namespace vantrel::audio
