// Writes a theme's song: a steady beat (kick on every beat, snare on two and four, hats on the
// eighths) under a few bars of a simple melody, as AAC in an M4A file.
//
//   beat_track OUT.m4a [--bpm N] [--bars N] [--key SEMITONES] [--seed N]
//
// The same arguments always give the same file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Song {
  double bpm = 120;
  int bars = 8;
  int key = 0;  // semitones above A3
  unsigned seed = 1;
};

/// A small deterministic generator, so a song does not depend on the C library.
struct Lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
  float noise() { return static_cast<float>(next() >> 8) / 8388608.0f - 1.0f; }
};

/// Renders the whole song as interleaved stereo floats.
std::vector<float> render(const Song& song, int rate) {
  const double beat = 60.0 / song.bpm;
  const int beats = song.bars * 4;
  const double seconds = beats * beat + 1.0;  // one second of ring-out
  const size_t total = static_cast<size_t>(seconds * rate);
  std::vector<float> mono(total, 0.0f);
  Lcg rng{song.seed * 2654435761u + 7u};

  auto add = [&](double start, double length, auto voice) {
    const size_t from = static_cast<size_t>(start * rate);
    const size_t n = static_cast<size_t>(length * rate);
    for (size_t i = 0; i < n && from + i < total; ++i) mono[from + i] += voice(static_cast<double>(i) / rate);
  };

  for (int b = 0; b < beats; ++b) {
    const double t0 = b * beat;
    // Kick: a sine falling from 150 Hz to 50 Hz with a fast decay.
    add(t0, 0.35, [](double t) {
      const double phase = 2 * kPi * (50 * t + 100 * (1 - std::exp(-t * 30)) / 30);
      return static_cast<float>(0.9 * std::sin(phase) * std::exp(-t * 9));
    });
    // Snare on two and four: noise and a 190 Hz body.
    if (b % 2 == 1) {
      Lcg n{rng.next()};
      add(t0, 0.25, [n](double t) mutable {
        return static_cast<float>((0.45 * n.noise() + 0.3 * std::sin(2 * kPi * 190 * t)) * std::exp(-t * 18));
      });
    }
    // Hats on every eighth: short high noise (a difference of two noise samples).
    for (int h = 0; h < 2; ++h) {
      Lcg n{rng.next()};
      float last = 0;
      add(t0 + h * beat / 2, 0.06, [n, last](double t) mutable {
        const float x = n.noise();
        const float y = x - last;
        last = x;
        return static_cast<float>(0.12 * y * std::exp(-t * 60));
      });
    }
  }

  // Melody: a minor pentatonic line in eighths, a bar-long phrase that changes every bar.
  static const int scale[] = {0, 3, 5, 7, 10, 12, 15};
  const int phrase[8] = {0, 2, 3, 4, 3, 2, 1, 2};
  for (int bar = 0; bar < song.bars; ++bar) {
    const int shift = static_cast<int>((rng.next() >> 16) % 3);
    for (int i = 0; i < 8; ++i) {
      if ((i == 7 && bar % 2 == 1)) continue;  // a breath every other bar
      const int degree = std::min(6, phrase[(i + bar) % 8] + shift);
      const double freq = 220.0 * std::pow(2.0, (song.key + scale[degree]) / 12.0);
      const double length = beat / 2 * 0.95;
      add((bar * 8 + i) * beat / 2, length, [freq, length](double t) {
        const double env = std::min(1.0, t * 200) * std::exp(-t * 4) * std::min(1.0, (length - t) * 100);
        const double tone = std::sin(2 * kPi * freq * t) + 0.3 * std::sin(4 * kPi * freq * t);
        return static_cast<float>(0.22 * tone * env);
      });
    }
  }

  std::vector<float> stereo(total * 2);
  for (size_t i = 0; i < total; ++i) {
    const float v = std::tanh(mono[i]);  // soft limit
    stereo[2 * i] = stereo[2 * i + 1] = v;
  }
  return stereo;
}

std::string write(const std::string& file, const Song& song) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return "no AAC encoder";
  AVFormatContext* oc = nullptr;
  AVCodecContext* ctx = nullptr;
  SwrContext* swr = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  std::string error;
  bool headerWritten = false;
  const int rate = 44100;

  auto drain = [&](AVStream* st) -> int {
    for (;;) {
      int rc = avcodec_receive_packet(ctx, pkt);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
      if (rc < 0) return rc;
      av_packet_rescale_ts(pkt, ctx->time_base, st->time_base);
      pkt->stream_index = st->index;
      rc = av_interleaved_write_frame(oc, pkt);
      if (rc < 0) return rc;
    }
  };

  do {
    if (avformat_alloc_output_context2(&oc, nullptr, "ipod", file.c_str()) < 0 || !oc) { error = "no M4A muxer"; break; }
    AVStream* st = avformat_new_stream(oc, nullptr);
    ctx = avcodec_alloc_context3(codec);
    if (!st || !ctx) { error = "out of memory"; break; }
    ctx->sample_rate = rate;
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->time_base = AVRational{1, rate};
    ctx->bit_rate = 128000;
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(ctx, codec, nullptr) < 0) { error = "cannot open the AAC encoder"; break; }
    if (avcodec_parameters_from_context(st->codecpar, ctx) < 0) { error = "codec parameters"; break; }
    st->time_base = ctx->time_base;
    if (avio_open(&oc->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) { error = "cannot write " + file; break; }
    if (avformat_write_header(oc, nullptr) < 0) { error = "cannot write the header"; break; }
    headerWritten = true;

    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, 2);
    if (swr_alloc_set_opts2(&swr, &ctx->ch_layout, ctx->sample_fmt, rate, &inLayout, AV_SAMPLE_FMT_FLT, rate, 0,
                            nullptr) < 0 ||
        swr_init(swr) < 0) { error = "cannot set up the resampler"; break; }

    const std::vector<float> pcm = render(song, rate);
    const int64_t total = static_cast<int64_t>(pcm.size() / 2);
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    frame = av_frame_alloc();
    pkt = av_packet_alloc();
    std::vector<float> chunk(static_cast<size_t>(frameSize) * 2);
    for (int64_t done = 0; done < total && error.empty(); done += frameSize) {
      for (int i = 0; i < frameSize * 2; ++i) {
        const int64_t at = done * 2 + i;
        chunk[static_cast<size_t>(i)] = at < total * 2 ? pcm[static_cast<size_t>(at)] : 0.0f;
      }
      frame->nb_samples = frameSize;
      frame->format = ctx->sample_fmt;
      frame->sample_rate = rate;
      av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
      if (av_frame_get_buffer(frame, 0) < 0) { error = "out of memory"; break; }
      const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(chunk.data())};
      if (swr_convert(swr, frame->data, frameSize, in, frameSize) != frameSize) { error = "cannot convert"; break; }
      frame->pts = done;
      if (avcodec_send_frame(ctx, frame) < 0 || drain(st) < 0) error = "cannot encode";
      av_frame_unref(frame);
    }
    if (!error.empty()) break;
    if (avcodec_send_frame(ctx, nullptr) < 0 || drain(st) < 0) { error = "cannot flush the encoder"; break; }
  } while (false);

  if (headerWritten && av_write_trailer(oc) < 0 && error.empty()) error = "cannot write the trailer";
  av_packet_free(&pkt);
  av_frame_free(&frame);
  swr_free(&swr);
  avcodec_free_context(&ctx);
  if (oc) {
    if (oc->pb) avio_closep(&oc->pb);
    avformat_free_context(oc);
  }
  if (!error.empty()) std::remove(file.c_str());
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  Song song;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> double {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "beat_track: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return std::atof(argv[++i]);
    };
    if (a == "--bpm") song.bpm = value();
    else if (a == "--bars") song.bars = static_cast<int>(value());
    else if (a == "--key") song.key = static_cast<int>(value());
    else if (a == "--seed") song.seed = static_cast<unsigned>(value());
    else if (out.empty() && a.rfind("--", 0) != 0) out = a;
    else {
      std::fprintf(stderr, "beat_track: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (out.empty() || song.bpm < 40 || song.bpm > 240 || song.bars < 1 || song.bars > 256) {
    std::fprintf(stderr, "usage: beat_track OUT.m4a [--bpm 40..240] [--bars 1..256] [--key N] [--seed N]\n");
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  const std::string error = write(out, song);
  if (!error.empty()) {
    std::fprintf(stderr, "beat_track: %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
