// The export's yardsticks and its memory, for bench/sections/10-export.sh and 20-memory.sh.
// One figure per line on standard output, as `key=value` pairs.
//
//   bench_export encoder VIDEO [--frames N] [--quality Q] [--threads T]
//       The bare encoder: the first N pictures of VIDEO (an export's own output), decoded into
//       memory first, then encoded again through the recorder's writer with its settings
//       (libx264, bitrate from the quality, 1 s keyframes, no audio). Nothing is rendered.
//       --threads: libx264 threads instead of the recorder's number (0: libx264's own choice).
//   bench_export render EXPORT-OPTIONS...
//       The bare renderer: `vantrel export EXPORT-OPTIONS` run in this process, with every frame
//       rendered and read back as in an export but handed to nobody, so nothing is encoded (the
//       module then reports that no frame was recorded; that is expected here).
//   bench_export glinfo
//       The GL renderer's name.
//   bench_export memory RUNS EXPORT-OPTIONS...
//       RUNS exports in this process, one after the other; after each, the process's peak and
//       current resident memory (VmHWM, VmRSS of /proc/self/status), and the resident memory once
//       the allocator has returned what it holds free (malloc_trim).
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "app/commands.h"
#include "app/process_memory.h"
#include "engine/core/log.h"
#include "engine/record/device_capabilities.h"
#include "engine/record/frame_source.h"
#include "engine/record/video_file_encoder.h"
#include "engine/render/gl_device.h"
#include "engine/record/gl_frame_source.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ------------------------------------------------------------------ bare encoder

// Decodes up to `limit` pictures of `path` as YUV 4:2:0.
std::vector<media::FramePtr> decodePictures(const std::string& path, int limit, int* width, int* height) {
  std::vector<media::FramePtr> out;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(in, nullptr);
  const AVCodec* codec = nullptr;
  const int vi = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (vi < 0 || !codec) {
    avformat_close_input(&in);
    return out;
  }
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, in->streams[vi]->codecpar);
  dec->thread_count = 0;
  avcodec_open2(dec, codec, nullptr);
  *width = dec->width;
  *height = dec->height;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  auto take = [&] {
    while (static_cast<int>(out.size()) < limit && avcodec_receive_frame(dec, f) >= 0) {
      media::FramePtr copy(av_frame_alloc());
      copy->format = AV_PIX_FMT_YUV420P;
      copy->width = f->width;
      copy->height = f->height;
      av_frame_get_buffer(copy.get(), 0);
      av_frame_copy(copy.get(), f);
      copy->color_range = AVCOL_RANGE_MPEG;
      copy->colorspace = AVCOL_SPC_SMPTE170M;
      out.push_back(std::move(copy));
      av_frame_unref(f);
    }
  };
  while (static_cast<int>(out.size()) < limit && av_read_frame(in, pkt) >= 0) {
    if (pkt->stream_index == vi) avcodec_send_packet(dec, pkt);
    av_packet_unref(pkt);
    take();
  }
  avcodec_send_packet(dec, nullptr);
  take();
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&in);
  return out;
}

int bareEncoder(const std::string& video, int limit, int quality, int threads) {
  int w = 0, h = 0;
  std::vector<media::FramePtr> pictures = decodePictures(video, limit, &w, &h);
  if (pictures.empty()) {
    std::fprintf(stderr, "bench_export encoder: no pictures in %s\n", video.c_str());
    return 1;
  }
  const std::string out = "/tmp/vantrel-bench-encoder-" + std::to_string(::getpid()) + ".mp4";
  media::VideoFileEncoderSettings s;
  s.path = out;
  s.width = w;
  s.height = h;
  s.videoBitrate = media::recordingBitrate(quality, 5961600, media::DeviceCapabilities::current());
  s.repeatable = true;  // as an export under a fixed step
  if (threads >= 0) s.threads = threads;
  const auto start = Clock::now();
  {
    media::VideoFileEncoder writer(s);
    for (size_t i = 0; i < pictures.size(); ++i) writer.encodeVideo(*pictures[i], static_cast<int64_t>(i));
    writer.finish();
  }
  const double seconds = secondsSince(start);
  std::remove(out.c_str());
  std::printf("frames=%zu width=%d height=%d bitrate=%lld seconds=%.3f fps=%.2f\n", pictures.size(), w, h,
              static_cast<long long>(s.videoBitrate), seconds, static_cast<double>(pictures.size()) / seconds);
  return 0;
}

// ------------------------------------------------------------------ exports in this process

int runExport(const std::vector<std::string>& args) {
  CLI::App app{"vantrel"};
  app::Command cmd = app::addExportCommand(app);
  std::vector<std::string> argv = {"export"};
  argv.insert(argv.end(), args.begin(), args.end());
  // These figures are of one process: workers would start this benchmark's own executable.
  if (std::none_of(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--jobs", 0) == 0; }))
    argv.insert(argv.end(), {"--jobs", "1"});
  std::reverse(argv.begin(), argv.end());  // CLI11 takes the arguments back to front
  try {
    app.parse(argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return cmd.run();
}

// Renders and reads back every frame as the recorder's own source does, then drops the picture.
class DiscardingSource : public media::FrameSource {
 public:
  explicit DiscardingSource(std::shared_ptr<GlFrameSource> inner) : inner_(std::move(inner)) {}
  bool requestFrame(std::span<Camera* const> cameras, std::unique_ptr<media::VideoFrame> frame,
                    media::FrameReady) override {
    const int64_t t = frame ? frame->timestampNs : 0;
    return inner_->requestFrame(cameras, std::move(frame), [this, t](std::unique_ptr<media::VideoFrame>) {
      std::lock_guard lock(mutex_);
      ++frames_;
      lastNs_ = std::max(lastNs_, t);
    });
  }
  void flush() override { inner_->flush(); }
  long frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  int64_t lastNs() {
    std::lock_guard lock(mutex_);
    return lastNs_;
  }

 private:
  std::shared_ptr<GlFrameSource> inner_;
  std::mutex mutex_;
  long frames_ = 0;
  int64_t lastNs_ = 0;
};

int bareRenderer(const std::vector<std::string>& args) {
  if (!gpu::Device::get()) {
    std::fprintf(stderr, "bench_export render: no graphics device: %s\n", gpu::Device::failure().c_str());
    return 1;
  }
  installGlFrameSource();  // once per process: the renderer's own install does nothing after this
  auto source = std::make_shared<DiscardingSource>(std::make_shared<GlFrameSource>());
  media::setDefaultFrameSource(source);
  const auto start = Clock::now();
  runExport(args);  // fails at its end: no picture reached the recorder
  const double seconds = secondsSince(start);
  const double video = static_cast<double>(source->lastNs()) / 1e9 + 1.0 / 30.0;
  std::printf("frames_drawn=%ld video_seconds=%.3f seconds=%.3f realtime=%.3f\n", source->frames(), video, seconds,
              video / seconds);
  return 0;
}

struct Memory {
  long peakKb = 0, rssKb = 0;
};

Memory memoryNow() {
  Memory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) m.peakKb = std::atol(line.c_str() + 6);
    if (line.rfind("VmRSS:", 0) == 0) m.rssKb = std::atol(line.c_str() + 6);
  }
  return m;
}

int exportsInProcess(int runs, const std::vector<std::string>& args) {
  for (int i = 1; i <= runs; ++i) {
    const auto start = Clock::now();
    const int code = runExport(args);
    const double seconds = secondsSince(start);
    const Memory m = memoryNow();
    // What the allocator still holds but could give back (freed blocks in its arenas, which the
    // encoder's threads leave behind) is not growth of what the program keeps.
    malloc_trim(0);
    const Memory trimmed = memoryNow();
    std::printf("run=%d exit=%d seconds=%.2f peak_mb=%.1f rss_mb=%.1f trimmed_mb=%.1f\n", i, code, seconds,
                m.peakKb / 1024.0, m.rssKb / 1024.0, trimmed.rssKb / 1024.0);
    std::fflush(stdout);
    if (code != 0) return code;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vantrel::app::limitHeapArenas();  // as the vantrel program does
  av_log_set_level(AV_LOG_ERROR);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto usage = [] {
    std::fprintf(stderr,
                 "usage: bench_export encoder VIDEO [--frames N] [--quality Q] [--threads T]\n"
                 "       bench_export render EXPORT-OPTIONS...\n"
                 "       bench_export memory RUNS EXPORT-OPTIONS...\n");
    return 2;
  };
  if (args.empty()) return usage();
  const std::string mode = args[0];
  if (mode == "encoder" && args.size() >= 2) {
    int frames = 1 << 30, quality = 720, threads = -1;
    for (size_t i = 2; i + 1 < args.size(); i += 2) {
      if (args[i] == "--frames") frames = std::stoi(args[i + 1]);
      else if (args[i] == "--quality") quality = std::stoi(args[i + 1]);
      else if (args[i] == "--threads") threads = std::stoi(args[i + 1]);
      else return usage();
    }
    return bareEncoder(args[1], frames, quality, threads);
  }
  if (mode == "glinfo") {
    if (!gpu::Device::get()) return 1;
    std::printf("%s\n", gpu::Device::get()->rendererName.c_str());
    return 0;
  }
  if (mode == "render") return bareRenderer({args.begin() + 1, args.end()});
  if (mode == "memory" && args.size() >= 2) return exportsInProcess(std::stoi(args[1]), {args.begin() + 2, args.end()});
  return usage();
}
