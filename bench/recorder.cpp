// MP4 recorder throughput: frames per second through the whole recorder (queue, colour
// conversion, H.264 and muxing) against libx264 alone encoding the same frames, already in YUV,
// at the same settings. Both run in the same benchmark iteration; `ratio` is encoder-alone time
// over recorder time (1.0: the recorder adds nothing). BM_RecorderByEncoder runs the whole
// recorder once per H.264 encoder the build holds (x264, openh264) on the same frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/record/h264_encoder.h"
#include "engine/record/mp4_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

using namespace vantrel::media;
using Clock = std::chrono::steady_clock;

// Synthetic RGBA frames are drawn once per benchmark, outside the timed loop, and then go through
// MP4Recorder or, converted beforehand to YUV420P, straight into libx264. The two timing helpers
// read the clock themselves and return seconds, which the benchmarks hand over as manual iteration
// time. One benchmark is registered by macro for three sizes, the other by a static initialiser
// that loops over the encoders found at run time. Recorder output goes to a per-process temporary
// directory that each benchmark removes at its end.
constexpr int kFrames = 90;

// Fills a diagonal gradient that shifts by 7 levels per seed and adds xorshift noise of 0 to 63 to
// each colour channel, so frames differ and are costly to compress. The sums stay inside a byte:
// red reaches at most 127 + 63 = 190, and blue falls no lower than 255 - 127 - 63 = 65. The buffer
// must already hold w * h * 4 bytes.
void drawBusy(std::vector<uint8_t>& rgba, int w, int h, uint64_t seed) {
  // The + 1 gives seed 0 a state of 1; a xorshift state of zero would stay zero and yield no
  // noise.
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      uint8_t g = static_cast<uint8_t>((x + y + seed * 7) & 0xFF);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(g / 2 + (s & 0x3F));
      p[1] = static_cast<uint8_t>(g / 3 + ((s >> 8) & 0x3F));
      p[2] = static_cast<uint8_t>(255 - g / 2 - ((s >> 16) & 0x3F));
      p[3] = 255;
    }
}

// libx264 through libavcodec with the recorder's settings, no conversion, no muxing.
double encodeAloneSeconds(const std::vector<AVFrame*>& yuv, int w, int h, int bitrate) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = w;
  ctx->height = h;
  ctx->time_base = {1, 30};
  ctx->framerate = {30, 1};
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->bit_rate = bitrate;
  ctx->rc_max_rate = bitrate;
  // Two seconds of data at the maximum rate.
  ctx->rc_buffer_size = bitrate * 2;
  // With equal maximum and minimum distances and scene cuts off below, a key frame comes every 30
  // frames, once a second at 30 fps.
  ctx->gop_size = 30;
  ctx->keyint_min = 30;
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "preset", "veryfast", 0);
  av_dict_set(&opts, "x264-params", "scenecut=0", 0);
  avcodec_open2(ctx, codec, &opts);
  av_dict_free(&opts);
  AVPacket* pkt = av_packet_alloc();
  // The clock starts once the encoder is open, so opening it is not counted.
  auto start = Clock::now();
  // Receiving returns a negative code both when the encoder wants more input and when it is
  // flushed to its end, and either one ends the loop.
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, pkt) >= 0) av_packet_unref(pkt);
  };
  for (size_t i = 0; i < yuv.size(); ++i) {
    // The time base is 1/30 s, so the frame index is the timestamp: frame 45 is shown at 1.5 s.
    yuv[i]->pts = static_cast<int64_t>(i);
    avcodec_send_frame(ctx, yuv[i]);
    drain();
  }
  // A null frame starts the flush. The encoder holds frames back for lookahead, and their cost
  // would be left out without this second drain.
  avcodec_send_frame(ctx, nullptr);
  drain();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return seconds;
}

// Wall time from constructing the recorder until it reports that it has finished, so set-up and
// the final flush are included.
double recorderSeconds(const std::vector<std::vector<uint8_t>>& rgba, int w, int h, int quality,
                       const std::filesystem::path& dir, const std::string& encoder = "") {
  RecorderOptions o;
  o.directory = dir.string();
  o.videoEncoder = encoder;
  o.device = DeviceCapabilities{};
  auto start = Clock::now();
  MP4Recorder rec(w, h, 30.0f, 0, 0, nullptr, quality, "bench.mp4", 0, 1.0f, o);
  for (size_t i = 0; i < rgba.size(); ++i) {
    auto f = rec.acquireFrame();
    // The source is const, so this copies the pixels and leaves them intact for the next
    // iteration; the copy is part of the measured time.
    f->rgba = rgba[i];
    // Nanoseconds from the frame index: frame 2 gives 66666667.
    f->timestampNs = static_cast<int64_t>(std::llround(i * 1e9 / 30));
    rec.commitFrame(std::move(f), true);
  }
  rec.dispose();
  rec.waitUntilFinished();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RecorderVsEncoder(benchmark::State& state) {
  const int quality = static_cast<int>(state.range(0));
  const int w = quality;
  // The quality is the width of a portrait picture: 720 x 1280, 480 x 854, and 360 x 640 for the
  // last case.
  const int h = quality == 720 ? 1280 : quality == 480 ? 854 : 640;
  const int bitrate = recordingBitrate(quality, 0, DeviceCapabilities{});

  // All frames are held in memory at once: at 720 x 1280 that is 3,686,400 bytes each, about 332
  // MB for 90.
  std::vector<std::vector<uint8_t>> rgba(kFrames, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4));
  for (int i = 0; i < kFrames; ++i) drawBusy(rgba[static_cast<size_t>(i)], w, h, static_cast<uint64_t>(i));
  std::vector<AVFrame*> yuv;
  // Source and target sizes are equal, so this only converts colour, and it happens before the
  // timed loop.
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGBA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  for (auto& px : rgba) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f, 0);
    const uint8_t* src[1] = {px.data()};
    int stride[1] = {w * 4};
    sws_scale(sws, src, stride, 0, h, f->data, f->linesize);
    yuv.push_back(f);
  }
  sws_freeContext(sws);
  auto dir = std::filesystem::temp_directory_path() / ("vantrel_bench_recorder_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  double recTotal = 0, aloneTotal = 0;
  for (auto _ : state) {
    double rec = recorderSeconds(rgba, w, h, quality, dir);
    double alone = encodeAloneSeconds(yuv, w, h, bitrate);
    recTotal += rec;
    aloneTotal += alone;
    state.SetIterationTime(rec + alone);
  }
  // Two iterations of 90 frames make 180. If the recorder took 2.0 s in total and the encoder
  // alone 1.5 s, the ratio is 0.75.
  const double n = static_cast<double>(state.iterations()) * kFrames;
  state.counters["recorder_fps"] = n / recTotal;
  state.counters["x264_fps"] = n / aloneTotal;
  state.counters["ratio"] = aloneTotal / recTotal;
  for (AVFrame* f : yuv) av_frame_free(&f);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_RecorderVsEncoder)->Arg(720)->Arg(480)->Arg(360)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// The whole recorder with each encoder: frames per second and the file's size.
void BM_RecorderByEncoder(benchmark::State& state, const std::string& encoder) {
  const int quality = static_cast<int>(state.range(0));
  const int w = quality;
  const int h = quality == 720 ? 1280 : quality == 480 ? 854 : 640;
  std::vector<std::vector<uint8_t>> rgba(kFrames, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4));
  for (int i = 0; i < kFrames; ++i) drawBusy(rgba[static_cast<size_t>(i)], w, h, static_cast<uint64_t>(i));
  auto dir = std::filesystem::temp_directory_path() /
             ("vantrel_bench_encoder_" + encoder + "_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  double total = 0;
  std::error_code ec;
  for (auto _ : state) {
    // Clears the previous iteration's file, so the size read after the loop belongs to the last
    // recording.
    std::filesystem::remove(dir / "bench.mp4", ec);
    const double t = recorderSeconds(rgba, w, h, quality, dir, encoder);
    total += t;
    state.SetIterationTime(t);
  }
  state.counters["fps"] = static_cast<double>(state.iterations()) * kFrames / total;
  state.counters["file_kB"] = static_cast<double>(std::filesystem::file_size(dir / "bench.mp4", ec)) / 1000.0;
  std::filesystem::remove_all(dir, ec);
}

// Only the initialiser's side effect matters: it registers one benchmark per encoder before main
// runs, since the list comes from a call and not from compile-time constants.
const bool kEncoderBenchmarks = [] {
  for (const std::string& e : builtVideoEncoders())
    benchmark::RegisterBenchmark(("BM_RecorderByEncoder/" + e).c_str(), BM_RecorderByEncoder, e)
        ->Arg(720)
        ->Arg(360)
        ->UseManualTime()
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
