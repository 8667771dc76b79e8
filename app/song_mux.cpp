/*
 * Copies a video's packets unchanged into an MP4 and adds a song encoded as AAC, looped or cut to
 * the video's length. The video drives the work: each packet's time sets how far the song is
 * encoded before that packet is written. Decoded song frames pass through one small block into
 * planar encoder frames, and the encoder's packets go to the same output. Failures travel as
 * exceptions up to the public function, which turns them into its returned text and removes the
 * output.
 */
#include "app/song_mux.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "engine/audio/decoder.h"
#include "engine/record/video_file_encoder.h"

namespace vantrel::app {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

// Good for one run: the counters and contexts are not reset. Every pointer starts null, so the
// destructor can clean up after a failure at any step.
class Mux {
 public:
  ~Mux() {
    // Closed before the context is freed, since `pb` is reached through it and
    // avformat_free_context does not close it.
    if (out_ && !(out_->oformat->flags & AVFMT_NOFILE) && out_->pb) avio_closep(&out_->pb);
    avformat_free_context(out_);
    avformat_close_input(&in_);
    avcodec_free_context(&enc_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
  }

  void run(const std::string& video, const std::string& song, const std::string& out) {
    check(avformat_open_input(&in_, video.c_str(), nullptr, nullptr), "cannot open the video " + video);
    check(avformat_find_stream_info(in_, nullptr), "cannot read the video " + video);
    const int vi = av_find_best_stream(in_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vi < 0) throw std::runtime_error("the file " + video + " has no video stream");
    AVStream* inVideo = in_->streams[vi];
    // The stream's own duration comes first, in its time base: 153600 ticks of 1/15360 give 10 s.
    // An unset duration is negative, so it falls through to the container's, in microseconds.
    double length = 0;
    if (inVideo->duration > 0) length = static_cast<double>(inVideo->duration) * av_q2d(inVideo->time_base);
    else if (in_->duration > 0) length = static_cast<double>(in_->duration) / AV_TIME_BASE;
    if (!(length > 0)) throw std::runtime_error("the video " + video + " is empty");

    // The song is read as it is encoded, so a long one takes no more memory than a short one.
    std::string songError;
    song_ = audio::AudioDecoder::open(song, kRate, songError);
    if (!song_) throw std::runtime_error("cannot use the song " + song + ": " + songError);
    songBlock_.resize(static_cast<size_t>(4096) * kChannels);
    // Fails on a silent source before the output is opened. The frame read here stays in the block
    // and is the first one encoded.
    if (!nextSongFrames(1)) throw std::runtime_error("the song " + song + " has no sound");

    check(avformat_alloc_output_context2(&out_, nullptr, "mp4", out.c_str()), "cannot write " + out);
    AVStream* outVideo = avformat_new_stream(out_, nullptr);
    if (!outVideo) throw std::runtime_error("out of memory");
    check(avcodec_parameters_copy(outVideo->codecpar, inVideo->codecpar), "cannot copy the video stream");
    // The source container's tag may not be valid in MP4; 0 lets the muxer choose one.
    outVideo->codecpar->codec_tag = 0;
    outVideo->time_base = inVideo->time_base;
    outVideo->avg_frame_rate = inVideo->avg_frame_rate;
    outVideo->r_frame_rate = inVideo->r_frame_rate;

    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) throw std::runtime_error("no AAC encoder available");
    enc_ = avcodec_alloc_context3(codec);
    if (!enc_) throw std::runtime_error("out of memory");
    enc_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc_->sample_rate = kRate;
    av_channel_layout_default(&enc_->ch_layout, kChannels);
    enc_->bit_rate = 128000;
    enc_->time_base = AVRational{1, kRate};
    // Must be set before the encoder opens, so that its configuration lands in the extradata that
    // goes into the MP4 header.
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(enc_, codec, nullptr), "the AAC encoder does not open");
    AVStream* outAudio = avformat_new_stream(out_, nullptr);
    if (!outAudio) throw std::runtime_error("out of memory");
    outAudio->time_base = enc_->time_base;
    check(avcodec_parameters_from_context(outAudio->codecpar, enc_), "cannot set up the audio stream");
    audioStream_ = outAudio;

    check(avio_open(&out_->pb, out.c_str(), AVIO_FLAG_WRITE), "cannot write " + out);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "movflags", "+faststart", 0);
    const int rc = avformat_write_header(out_, &opts);
    // Freed before the check, which may throw.
    av_dict_free(&opts);
    check(rc, "cannot write " + out);

    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) throw std::runtime_error("out of memory");
    // The song's exact length in samples: a 10 s video gives 480000.
    totalSamples_ = static_cast<int64_t>(std::llround(length * kRate));

    // The video's packets as they are, with the song encoded up to each packet's time so that the
    // two streams come interleaved.
    AVPacket* in = av_packet_alloc();
    if (!in) throw std::runtime_error("out of memory");
    // `in` is a local the destructor does not know, so it is freed here on failure.
    try {
      while (av_read_frame(in_, in) >= 0) {
        if (in->stream_index != vi) {
          av_packet_unref(in);
          continue;
        }
        // Decode time is the order in which the muxer interleaves. A packet with neither time is
        // written without advancing the song.
        const int64_t at = in->dts != AV_NOPTS_VALUE ? in->dts : in->pts;
        if (at != AV_NOPTS_VALUE)
          encodeAudioUntil(av_rescale_q(at, inVideo->time_base, AVRational{1, kRate}));
        // The output time base is read only now because writing the header may have changed it.
        av_packet_rescale_ts(in, inVideo->time_base, outVideo->time_base);
        in->stream_index = outVideo->index;
        in->pos = -1;
        // Takes over the packet's reference and leaves `in` blank for the next read.
        check(av_interleaved_write_frame(out_, in), "cannot write the video to " + out);
      }
    } catch (...) {
      av_packet_free(&in);
      throw;
    }
    av_packet_free(&in);
    // The rest of the song after the last video packet, then the encoder's delayed packets; both
    // must precede the trailer.
    encodeAudioUntil(totalSamples_);
    drain(nullptr);
    check(av_write_trailer(out_), "cannot finish " + out);
  }

 private:
  static void check(int rc, const std::string& what) {
    if (rc < 0) throw std::runtime_error(what + ": " + media::ffmpegError(rc));
  }

  // Encodes the song up to sample `until` (cut at the video's end), looping the song.
  void encodeAudioUntil(int64_t until) {
    until = std::min(until, totalSamples_);
    const int frameSize = enc_->frame_size > 0 ? enc_->frame_size : 1024;
    while (encoded_ < until) {
      // Bounded by the total, not `until`, so only the last frame is short: 480000 samples in
      // frames of 1024 end with one of 768. Encoding may therefore pass `until` by part of a
      // frame.
      const int n = static_cast<int>(std::min<int64_t>(frameSize, totalSamples_ - encoded_));
      // Also resets the fields, hence they are set again for each frame.
      av_frame_unref(frame_);
      frame_->format = enc_->sample_fmt;
      frame_->sample_rate = kRate;
      frame_->nb_samples = n;
      check(av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout), "out of memory");
      check(av_frame_get_buffer(frame_, 0), "out of memory");
      for (int i = 0; i < n; ++i) {
        if (songAt_ == songHave_ && !nextSongFrames(n - i)) throw std::runtime_error("the song could not be read again");
        const float* s = songBlock_.data() + static_cast<size_t>(songAt_) * kChannels;
        for (int c = 0; c < kChannels; ++c) reinterpret_cast<float*>(frame_->data[c])[i] = s[c];
        ++songAt_;
      }
      frame_->pts = encoded_;
      encoded_ += n;
      drain(frame_);
    }
  }

  // Reads the next frames of the song into songBlock_, from its start again after its end (the
  // song loops under the video). False when nothing can be read at all.
  bool nextSongFrames(int wanted) {
    const int room = static_cast<int>(songBlock_.size() / kChannels);
    songAt_ = 0;
    songHave_ = song_->read(songBlock_.data(), std::min(std::max(wanted, 1), room));
    if (songHave_ > 0) return true;
    // Nothing read at position 0 means there is nothing to loop, so it gives up instead of
    // rewinding forever.
    if (song_->positionFrames() == 0 || !song_->seek(0)) return false;
    songHave_ = song_->read(songBlock_.data(), std::min(std::max(wanted, 1), room));
    return songHave_ > 0;
  }

  void drain(const AVFrame* f) {
    const media::EncodeWriteResult r = media::encodeAndWrite(enc_, out_, audioStream_, packet_, f);
    check(r.code, r.writing ? "cannot write the song" : "the AAC encoder failed");
  }

  AVFormatContext* in_ = nullptr;
  AVFormatContext* out_ = nullptr;
  AVCodecContext* enc_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::unique_ptr<audio::AudioDecoder> song_;
  std::vector<float> songBlock_;  // decoded song frames, interleaved stereo
  int songAt_ = 0;                // next frame of songBlock_ to encode
  int songHave_ = 0;              // frames in songBlock_
  int64_t totalSamples_ = 0;
  // Samples sent to the encoder so far, which is also the next frame's pts.
  int64_t encoded_ = 0;
};

}  // namespace

std::string muxSong(const std::string& video, const std::string& song, const std::string& out) {
  std::string error;
  try {
    Mux().run(video, song, out);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    // The Mux is already destroyed and the file closed. The error_code form keeps a failed removal
    // from throwing and hiding the first error.
    std::error_code ec;
    std::filesystem::remove(out, ec);
  }
  return error;
}

}  // namespace vantrel::app
