#include "engine/audio/decoder.h"

#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "engine/audio/audio_format.h"

namespace vantrel::audio {
namespace {

std::string avError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// FFmpeg trusts the size fields of a container for some buffers: the WAV reader allocates (and
// zeroes) each INFO tag at the size its chunk claims, up to 2 GB, before it finds out that the
// file is 100 bytes long. One cap on every single FFmpeg allocation stops that; no buffer of a
// song decode (packets, frames, the probe buffer, cover art) or of a recording comes near it.
constexpr size_t kMaxFfmpegAllocation = 128u << 20;

void capFfmpegAllocations() {
  static std::once_flag once;
  std::call_once(once, [] { av_max_alloc(kMaxFfmpegAllocation); });
}

int interruptCallback(void* opaque) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(opaque);
  return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

// Owns every FFmpeg object of one decode, so that each exit path frees them in one place.
struct DecodeContext {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  int outRate = 0;
  std::vector<float> out;  // interleaved stereo
  std::vector<float> scratch;

  ~DecodeContext() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  // Converts `in` (or flushes the resampler when in is null) and appends to `out`.
  int convert(const AVFrame* in) {
    const int inSamples = in ? in->nb_samples : 0;
    const int capacity = swr_get_out_samples(swr, inSamples);
    if (capacity < 0) return capacity;
    if (capacity == 0) return 0;
    scratch.resize(static_cast<size_t>(capacity) * kOutputChannels);
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(scratch.data())};
    const int got = swr_convert(swr, dst, capacity,
                                in ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                                inSamples);
    if (got < 0) return got;
    out.insert(out.end(), scratch.begin(), scratch.begin() + static_cast<ptrdiff_t>(got) * kOutputChannels);
    return 0;
  }

  // Drains every frame the decoder has ready. Returns 0, AVERROR(EAGAIN), AVERROR_EOF or an error.
  int drain() {
    for (;;) {
      int rc = avcodec_receive_frame(codec, frame);
      if (rc < 0) return rc;
      rc = convert(frame);
      av_frame_unref(frame);
      if (rc < 0) return rc;
    }
  }
};

}  // namespace

DecodeResult decodeAudioFile(const std::string& path, int sampleRate, const std::atomic<bool>* cancel) {
  DecodeResult result;
  auto fail = [&](std::string message) {
    result.clip.reset();
    result.error = std::move(message);
    return result;
  };
  if (sampleRate <= 0) return fail("invalid output sample rate");
  if (path.empty()) return fail("no file name given");
  capFfmpegAllocations();

  DecodeContext ctx;
  ctx.outRate = sampleRate;
  ctx.format = avformat_alloc_context();
  if (!ctx.format) return fail("out of memory");
  ctx.format->interrupt_callback.callback = interruptCallback;
  ctx.format->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(cancel);

  // "file:" makes FFmpeg take the rest literally as a path (a name holding ':' is not taken for a
  // protocol), and the whitelist keeps playlist-like formats from opening anything but files.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + path;
  int rc = avformat_open_input(&ctx.format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) return fail("cannot open " + path + ": " + avError(rc));

  rc = avformat_find_stream_info(ctx.format, nullptr);
  if (rc < 0) return fail("cannot read " + path + ": " + avError(rc));

  const AVCodec* decoder = nullptr;
  ctx.stream = av_find_best_stream(ctx.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (ctx.stream < 0 || !decoder) return fail("no audio stream in " + path);
  for (unsigned i = 0; i < ctx.format->nb_streams; ++i) {
    if (static_cast<int>(i) != ctx.stream) ctx.format->streams[i]->discard = AVDISCARD_ALL;
  }

  ctx.codec = avcodec_alloc_context3(decoder);
  if (!ctx.codec) return fail("out of memory");
  rc = avcodec_parameters_to_context(ctx.codec, ctx.format->streams[ctx.stream]->codecpar);
  if (rc < 0) return fail("cannot set up the decoder: " + avError(rc));
  ctx.codec->pkt_timebase = ctx.format->streams[ctx.stream]->time_base;
  rc = avcodec_open2(ctx.codec, decoder, nullptr);
  if (rc < 0) return fail("cannot open the " + std::string(decoder->name) + " decoder: " + avError(rc));

  // A stream may not state its layout; the default layout for its channel count stands in.
  AVChannelLayout inLayout{};
  if (ctx.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || ctx.codec->ch_layout.nb_channels <= 0) {
    av_channel_layout_default(&inLayout, ctx.codec->ch_layout.nb_channels > 0 ? ctx.codec->ch_layout.nb_channels : 2);
  } else {
    av_channel_layout_copy(&inLayout, &ctx.codec->ch_layout);
  }
  AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
  if (ctx.codec->sample_rate <= 0) {
    av_channel_layout_uninit(&inLayout);
    return fail("the audio stream has no sample rate");
  }
  // The resampler's filter grows with the rate ratio: a header claiming hundreds of megahertz
  // would make it allocate gigabytes. No real recording goes above 768 kHz.
  if (ctx.codec->sample_rate > 768000) {
    av_channel_layout_uninit(&inLayout);
    return fail("the audio stream's sample rate " + std::to_string(ctx.codec->sample_rate) + " Hz is out of range");
  }
  rc = swr_alloc_set_opts2(&ctx.swr, &outLayout, AV_SAMPLE_FMT_FLT, sampleRate, &inLayout,
                           ctx.codec->sample_fmt, ctx.codec->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (rc < 0 || swr_init(ctx.swr) < 0) return fail("cannot set up the resampler");

  ctx.packet = av_packet_alloc();
  ctx.frame = av_frame_alloc();
  if (!ctx.packet || !ctx.frame) return fail("out of memory");

  // Estimated length, so the output grows in one allocation for the usual file.
  if (ctx.format->duration > 0) {
    const double seconds = static_cast<double>(ctx.format->duration) / AV_TIME_BASE;
    // The header's duration is trusted only as far as the file could carry it (4 kbit/s), so a
    // tiny file claiming hours does not reserve gigabytes.
    const int64_t fileBytes = ctx.format->pb ? avio_size(ctx.format->pb) : -1;
    if (seconds < 4 * 3600 && fileBytes > 0 && seconds <= static_cast<double>(fileBytes) / 500)
      ctx.out.reserve(static_cast<size_t>((seconds + 1) * sampleRate) * kOutputChannels);
  }

  // Read, send, drain; a read error other than the end of file means the file broke off, and a
  // packet the decoder rejects is skipped: both keep what has been decoded so far.
  bool cancelled = false;
  for (;;) {
    if (cancel && cancel->load(std::memory_order_relaxed)) { cancelled = true; break; }
    rc = av_read_frame(ctx.format, ctx.packet);
    if (rc < 0) {
      if (rc == AVERROR_EXIT) cancelled = true;
      else if (rc != AVERROR_EOF) result.truncated = true;
      break;
    }
    if (ctx.packet->stream_index == ctx.stream) {
      rc = avcodec_send_packet(ctx.codec, ctx.packet);
      if (rc < 0 && rc != AVERROR(EAGAIN)) result.truncated = true;
      rc = ctx.drain();
      if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) result.truncated = true;
    }
    av_packet_unref(ctx.packet);
  }
  if (cancelled) return fail("cancelled");

  // Flush the decoder (a null packet), then the resampler's delay line.
  if (avcodec_send_packet(ctx.codec, nullptr) >= 0) ctx.drain();
  ctx.convert(nullptr);

  if (ctx.out.empty()) return fail("no audio could be decoded from " + path);

  auto clip = std::make_shared<ClipData>();
  clip->channels = kOutputChannels;
  clip->frequency = sampleRate;
  clip->samples = std::move(ctx.out);
  clip->samples.shrink_to_fit();
  result.clip = std::move(clip);
  return result;
}

}  // namespace vantrel::audio
