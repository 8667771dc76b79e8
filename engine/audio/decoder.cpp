#include "engine/audio/decoder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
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

// The resampler's filter grows with the rate ratio: a header claiming hundreds of megahertz
// would make it allocate gigabytes. No real recording goes above 768 kHz.
constexpr int kMaxSourceRate = 768000;

// More channels than any real song carries; FFmpeg's own limit is higher.
constexpr int kMaxSourceChannels = 64;

// After a seek that lands after its target, at most this much silence stands in for the part the
// container could not reach (seeking is only ever that coarse within one packet).
constexpr std::int64_t kMaxSeekPadSeconds = 1;

void capFfmpegAllocations() {
  static std::once_flag once;
  std::call_once(once, [] { av_max_alloc(kMaxFfmpegAllocation); });
}

int interruptCallback(void* opaque) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(opaque);
  return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

// Every FFmpeg object of one open file, freed in one place whatever the exit path.
struct AudioDecoder::Ffmpeg {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  bool draining = false;  // the null packet has been sent: only buffered frames remain
  // What `swr` was set up for; a frame that differs in any of these sets it up again.
  AVChannelLayout swrLayout{};
  int swrFormat = AV_SAMPLE_FMT_NONE;
  int swrRate = 0;
  std::vector<float> scratch;

  ~Ffmpeg() {
    av_channel_layout_uninit(&swrLayout);
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  // The layout of `in`; a frame may not state one, and the default layout for its channel count
  // stands in then. The caller uninits `layout`.
  static bool layoutOf(const AVFrame& in, AVChannelLayout& layout) {
    if (in.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&layout, in.ch_layout.nb_channels);
      return true;
    }
    return av_channel_layout_copy(&layout, &in.ch_layout) >= 0;
  }

  // Sets the resampler up for frames like `in` (layout, format, rate) to float stereo at
  // `outRate`, after passing what the old one still holds to `out`. False when no resampler can
  // be made for them.
  bool configure(const AVFrame& in, int outRate, std::vector<float>& out) {
    if (swr) convert(nullptr, out);
    swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    swrFormat = AV_SAMPLE_FMT_NONE;
    swrRate = 0;
    AVChannelLayout layout{};
    if (!layoutOf(in, layout)) return false;
    AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
    const int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &layout,
                                       static_cast<AVSampleFormat>(in.format), in.sample_rate, 0, nullptr);
    if (rc < 0 || swr_init(swr) < 0) {
      av_channel_layout_uninit(&layout);
      swr_free(&swr);
      return false;
    }
    swrLayout = layout;  // takes over what layout owns
    swrFormat = in.format;
    swrRate = in.sample_rate;
    return true;
  }

  // True when the resampler was set up for frames like `in`.
  bool fits(const AVFrame& in) const {
    if (!swr || in.format != swrFormat || in.sample_rate != swrRate) return false;
    AVChannelLayout layout{};
    if (!layoutOf(in, layout)) return false;
    const bool same = av_channel_layout_compare(&layout, &swrLayout) == 0;
    av_channel_layout_uninit(&layout);
    return same;
  }

  // True when `in` carries samples the resampler can read: a known format, a sane rate and
  // channel count, and a data pointer for every plane it claims.
  static bool readable(const AVFrame& in) {
    const int channels = in.ch_layout.nb_channels;
    if (in.nb_samples <= 0 || channels <= 0 || channels > kMaxSourceChannels) return false;
    if (in.sample_rate <= 0 || in.sample_rate > kMaxSourceRate) return false;
    if (in.format < 0 || in.format >= AV_SAMPLE_FMT_NB || !in.extended_data) return false;
    const int planes = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(in.format)) ? channels : 1;
    for (int p = 0; p < planes; ++p)
      if (!in.extended_data[p]) return false;
    return true;
  }

  // Converts `in` (or flushes the resampler when in is null) and appends to `out`.
  int convert(const AVFrame* in, std::vector<float>& out) {
    if (!swr) return 0;
    const int inSamples = in ? in->nb_samples : 0;
    const int capacity = swr_get_out_samples(swr, inSamples);
    if (capacity < 0) return capacity;
    if (capacity == 0) return 0;
    scratch.resize(static_cast<size_t>(capacity) * kOutputChannels);
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(scratch.data())};
    const int got =
        swr_convert(swr, dst, capacity, in ? const_cast<const uint8_t**>(in->extended_data) : nullptr, inSamples);
    if (got < 0) return got;
    out.insert(out.end(), scratch.begin(), scratch.begin() + static_cast<ptrdiff_t>(got) * kOutputChannels);
    return 0;
  }
};

AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::string& path, int sampleRate, std::string& error,
                                                 const std::atomic<bool>* cancel) {
  error.clear();
  if (sampleRate <= 0) {
    error = "invalid output sample rate";
    return nullptr;
  }
  if (path.empty()) {
    error = "no file name given";
    return nullptr;
  }
  capFfmpegAllocations();
  std::unique_ptr<AudioDecoder> d(new AudioDecoder());
  d->path_ = path;
  d->outRate_ = sampleRate;
  d->cancel_ = cancel;
  if (!d->openFile(error)) return nullptr;
  return d;
}

bool AudioDecoder::openFile(std::string& error) {
  auto ff = std::make_unique<Ffmpeg>();
  ff->format = avformat_alloc_context();
  if (!ff->format) {
    error = "out of memory";
    return false;
  }
  ff->format->interrupt_callback.callback = interruptCallback;
  ff->format->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(cancel_);

  // "file:" makes FFmpeg take the rest literally as a path (a name holding ':' is not taken for a
  // protocol), and the whitelist keeps playlist-like formats from opening anything but files.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + path_;
  int rc = avformat_open_input(&ff->format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    error = "cannot open " + path_ + ": " + avError(rc);
    return false;
  }
  rc = avformat_find_stream_info(ff->format, nullptr);
  if (rc < 0) {
    error = "cannot read " + path_ + ": " + avError(rc);
    return false;
  }
  const AVCodec* decoder = nullptr;
  ff->stream = av_find_best_stream(ff->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (ff->stream < 0 || !decoder) {
    error = "no audio stream in " + path_;
    return false;
  }
  for (unsigned i = 0; i < ff->format->nb_streams; ++i) {
    if (static_cast<int>(i) != ff->stream) ff->format->streams[i]->discard = AVDISCARD_ALL;
  }
  AVStream* stream = ff->format->streams[ff->stream];
  ff->codec = avcodec_alloc_context3(decoder);
  if (!ff->codec) {
    error = "out of memory";
    return false;
  }
  rc = avcodec_parameters_to_context(ff->codec, stream->codecpar);
  if (rc < 0) {
    error = "cannot set up the decoder: " + avError(rc);
    return false;
  }
  ff->codec->pkt_timebase = stream->time_base;
  rc = avcodec_open2(ff->codec, decoder, nullptr);
  if (rc < 0) {
    error = "cannot open the " + std::string(decoder->name) + " decoder: " + avError(rc);
    return false;
  }
  if (ff->codec->sample_rate <= 0) {
    error = "the audio stream has no sample rate";
    return false;
  }
  if (ff->codec->sample_rate > kMaxSourceRate) {
    error = "the audio stream's sample rate " + std::to_string(ff->codec->sample_rate) + " Hz is out of range";
    return false;
  }
  ff->packet = av_packet_alloc();
  ff->frame = av_frame_alloc();
  if (!ff->packet || !ff->frame) {
    error = "out of memory";
    return false;
  }

  // The length the container states: the stream's own duration, else the file's.
  double seconds = -1;
  if (stream->duration > 0 && stream->time_base.num > 0 && stream->time_base.den > 0)
    seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  else if (ff->format->duration > 0) seconds = static_cast<double>(ff->format->duration) / AV_TIME_BASE;
  statedFrames_ = seconds > 0 && seconds < 1e7 ? static_cast<std::int64_t>(seconds * outRate_ + 0.5) : -1;

  ff_ = std::move(ff);
  pending_.clear();
  pendingRead_ = 0;
  position_ = 0;
  skip_ = 0;
  ended_ = flushed_ = false;
  return true;
}

std::int64_t AudioDecoder::pendingFrames() const {
  return static_cast<std::int64_t>(pending_.size() - pendingRead_) / kOutputChannels;
}

int AudioDecoder::read(float* out, int frames) {
  int done = 0;
  while (done < frames) {
    const std::int64_t ready = pendingFrames();
    if (ready > 0) {
      const int take = static_cast<int>(std::min<std::int64_t>(ready, frames - done));
      std::memcpy(out + static_cast<size_t>(done) * kOutputChannels, pending_.data() + pendingRead_,
                  static_cast<size_t>(take) * kOutputChannels * sizeof(float));
      pendingRead_ += static_cast<size_t>(take) * kOutputChannels;
      done += take;
      continue;
    }
    if (ended_ || !decodeMore()) break;
  }
  position_ += done;
  return done;
}

// Decodes until pending_ holds something (after any skip), or the audio ends. False at the end.
bool AudioDecoder::decodeMore() {
  pending_.clear();
  pendingRead_ = 0;
  Ffmpeg& ff = *ff_;
  int drainErrors = 0;
  while (pendingFrames() == 0 && !ended_) {
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
      cancelled_ = ended_ = true;
      break;
    }
    int rc = avcodec_receive_frame(ff.codec, ff.frame);
    if (rc >= 0) {
      if (!Ffmpeg::readable(*ff.frame) || (!ff.fits(*ff.frame) && !ff.configure(*ff.frame, outRate_, pending_))) {
        truncated_ = true;  // a frame no resampler can read: skipped
      } else if (ff.convert(ff.frame, pending_) < 0) {
        truncated_ = true;
      }
      av_frame_unref(ff.frame);
    } else if (rc == AVERROR_EOF) {
      // The decoder is empty: what the resampler holds is the last of the audio.
      if (!flushed_) ff.convert(nullptr, pending_);
      flushed_ = ended_ = true;
    } else {
      if (rc != AVERROR(EAGAIN)) truncated_ = true;  // a frame the decoder rejected; go on
      if (ff.draining) {
        // Only buffered frames remain; a decoder that asks for input now, or keeps failing, has
        // nothing more to give.
        if (rc != AVERROR(EAGAIN) && ++drainErrors < 64) continue;
        if (!flushed_) ff.convert(nullptr, pending_);
        flushed_ = ended_ = true;
        break;
      }
      rc = av_read_frame(ff.format, ff.packet);
      if (rc < 0) {
        if (rc == AVERROR_EXIT) {
          cancelled_ = ended_ = true;
          break;
        }
        // A read error other than the end of file means the file broke off: keep what decoded.
        if (rc != AVERROR_EOF) truncated_ = true;
        ff.draining = true;
        if (avcodec_send_packet(ff.codec, nullptr) < 0) {
          if (!flushed_) ff.convert(nullptr, pending_);
          flushed_ = ended_ = true;
        }
        continue;
      }
      if (ff.packet->stream_index == ff.stream) {
        rc = avcodec_send_packet(ff.codec, ff.packet);
        if (rc < 0 && rc != AVERROR(EAGAIN)) truncated_ = true;  // a packet the decoder refuses is skipped
      }
      av_packet_unref(ff.packet);
    }
    if (skip_ > 0) {
      const std::int64_t drop = std::min(skip_, pendingFrames());
      pendingRead_ += static_cast<size_t>(drop) * kOutputChannels;
      skip_ -= drop;
    }
  }
  return pendingFrames() > 0;
}

bool AudioDecoder::seek(std::int64_t frame) {
  frame = std::max<std::int64_t>(frame, 0);
  std::string error;
  const bool wasTruncated = truncated_;
  // From the start: the file opened afresh gives exactly the samples of a first pass. Elsewhere
  // the container seeks to a point at or before the frame's time and decoding skips up to it;
  // where it cannot seek (or says nothing of where it landed), the decode runs from the start.
  if (frame > 0 && ff_) {
    Ffmpeg& ff = *ff_;
    AVStream* stream = ff.format->streams[ff.stream];
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const std::int64_t target = start + av_rescale_q(frame, AVRational{1, outRate_}, stream->time_base);
    if (av_seek_frame(ff.format, ff.stream, target, AVSEEK_FLAG_BACKWARD) >= 0) {
      avcodec_flush_buffers(ff.codec);
      swr_free(&ff.swr);
      av_channel_layout_uninit(&ff.swrLayout);
      ff.swrFormat = AV_SAMPLE_FMT_NONE;
      ff.swrRate = 0;
      ff.draining = false;
      ended_ = flushed_ = false;
      pending_.clear();
      pendingRead_ = 0;
      // Where the seek landed: the first packet's time, in output frames from the start.
      for (;;) {
        const int rc = av_read_frame(ff.format, ff.packet);
        if (rc < 0) break;
        if (ff.packet->stream_index != ff.stream) {
          av_packet_unref(ff.packet);
          continue;
        }
        const std::int64_t ts = ff.packet->pts != AV_NOPTS_VALUE ? ff.packet->pts : ff.packet->dts;
        if (ts == AV_NOPTS_VALUE) {
          av_packet_unref(ff.packet);
          break;
        }
        const std::int64_t landed = av_rescale_q(ts - start, stream->time_base, AVRational{1, outRate_});
        const int sent = avcodec_send_packet(ff.codec, ff.packet);
        av_packet_unref(ff.packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) break;
        if (landed > frame) {
          const std::int64_t pad = std::min<std::int64_t>(landed - frame, kMaxSeekPadSeconds * outRate_);
          pending_.assign(static_cast<size_t>(pad) * kOutputChannels, 0.0f);
          skip_ = 0;
        } else {
          skip_ = frame - landed;
        }
        position_ = frame;
        return true;
      }
    }
  }
  ff_.reset();
  if (!openFile(error)) {
    ended_ = true;
    truncated_ = true;
    return false;
  }
  truncated_ = wasTruncated;
  skip_ = frame;
  position_ = frame;
  return true;
}

std::string decodeAudioBlocks(const std::string& path, int sampleRate, const DecodedBlock& onBlock,
                              const std::atomic<bool>* cancel) {
  std::string error;
  auto decoder = AudioDecoder::open(path, sampleRate, error, cancel);
  if (!decoder) return error;
  constexpr int kBlockFrames = 4096;
  std::vector<float> block(static_cast<size_t>(kBlockFrames) * kOutputChannels);
  std::int64_t total = 0;
  for (;;) {
    const int got = decoder->read(block.data(), kBlockFrames);
    if (got <= 0) break;
    total += got;
    if (!onBlock(std::span<const float>(block.data(), static_cast<size_t>(got) * kOutputChannels), kOutputChannels,
                 sampleRate))
      return {};
  }
  if (decoder->cancelled()) return "cancelled";
  if (total == 0) return "no audio could be decoded from " + path;
  return {};
}

DecodeResult decodeAudioFile(const std::string& path, int sampleRate, const std::atomic<bool>* cancel) {
  DecodeResult result;
  auto fail = [&](std::string message) {
    result.clip.reset();
    result.error = std::move(message);
    return result;
  };
  std::string error;
  auto decoder = AudioDecoder::open(path, sampleRate, error, cancel);
  if (!decoder) return fail(error);

  std::vector<float> out;
  // The stated length, so the output grows in one allocation for the usual file. It is trusted
  // only as far as the file could carry it (4 kbit/s), so a tiny file claiming hours does not
  // reserve gigabytes.
  if (decoder->statedFrames() > 0) {
    const double seconds = static_cast<double>(decoder->statedFrames()) / sampleRate;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (!ec && seconds < 4 * 3600 && seconds <= static_cast<double>(bytes) / 500)
      out.reserve(static_cast<size_t>((seconds + 1) * sampleRate) * kOutputChannels);
  }
  constexpr int kBlockFrames = 8192;
  for (;;) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(kBlockFrames) * kOutputChannels);
    const int got = decoder->read(out.data() + at, kBlockFrames);
    out.resize(at + static_cast<size_t>(std::max(got, 0)) * kOutputChannels);
    if (got < kBlockFrames) break;
  }
  if (decoder->cancelled()) return fail("cancelled");
  result.truncated = decoder->truncated();
  if (out.empty()) return fail("no audio could be decoded from " + path);

  auto clip = std::make_shared<ClipData>();
  clip->channels = kOutputChannels;
  clip->frequency = sampleRate;
  clip->samples = std::move(out);
  clip->samples.shrink_to_fit();
  result.clip = std::move(clip);
  return result;
}

}  // namespace vantrel::audio
