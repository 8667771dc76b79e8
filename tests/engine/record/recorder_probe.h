// Reads back what the MP4 recorder wrote, through libavformat and libavcodec: stream facts,
// packet timing, the box order, decoded pictures and sound.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vantrel::media::test {

// Filled by probeFile in two steps: the codec parameters give the format fields, then a pass over
// the packets builds the timing lists, byte count and duration. No picture or sound is decoded for
// it; decodeStream opens the file again for that.
struct StreamFacts {
  bool present = false;
  std::string codec;
  int width = 0, height = 0;
  double frameRate = 0;  // average frame rate the container states
  int sampleRate = 0, channels = 0;
  std::vector<double> pts;     // seconds, in file order
  // Raw ticks, so order and spacing compare exactly, while pts is already scaled to seconds.
  std::vector<int64_t> dts;    // stream time base, in file order
  std::vector<double> keyPts;  // seconds of keyframes
  int64_t bytes = 0;
  double duration = 0;  // from the first packet's start to the last packet's end, seconds
};

// When opening or reading the stream info fails, opened stays false and the rest keeps its
// defaults.
struct FileFacts {
  bool opened = false;
  StreamFacts video, audio;
  double duration = 0;      // the container's
  bool indexFirst = false;  // "moov" comes before "mdat"
};

// Top-level box order of an MP4 file.
inline bool moovBeforeMdat(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint64_t at = 0;
  // Walks from box header to box header without reading the contents; the cap of 64 bounds the
  // walk.
  for (int i = 0; i < 64 && in; ++i) {
    unsigned char h[16];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(h), 8)) return false;
    // Sizes are big-endian: bytes 0, 0, 0, 32 give 32.
    uint64_t size = (uint64_t{h[0]} << 24) | (uint64_t{h[1]} << 16) | (uint64_t{h[2]} << 8) | h[3];
    std::string type(reinterpret_cast<char*>(h) + 4, 4);
    // A size of 1 means the real size follows the type as 64 bits.
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(h + 8), 8)) return false;
      size = 0;
      for (int b = 8; b < 16; ++b) size = (size << 8) | h[b];
    }
    if (type == "moov") return true;
    // Reaching mdat first settles the answer. A size below 8 cannot cover its own header, and a
    // size of 0 would leave the walk on the same box.
    if (type == "mdat" || size < 8) return false;
    // The size includes the header, so a 32-byte box at 0 puts the next one at 32.
    at += size;
  }
  return false;
}

inline FileFacts probeFile(const std::string& path) {
  FileFacts f;
  AVFormatContext* fc = nullptr;
  // A failed open frees the context itself, so only later exits close it.
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return f;
  if (avformat_find_stream_info(fc, nullptr) < 0) {
    avformat_close_input(&fc);
    return f;
  }
  f.opened = true;
  f.duration = fc->duration > 0 ? fc->duration / double(AV_TIME_BASE) : 0;
  // Maps a packet's stream index to its facts; null marks streams that are neither video nor
  // audio, whose packets are skipped.
  std::vector<StreamFacts*> byIndex(fc->nb_streams, nullptr);
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    AVCodecParameters* p = fc->streams[i]->codecpar;
    StreamFacts* s = p->codec_type == AVMEDIA_TYPE_VIDEO ? &f.video : p->codec_type == AVMEDIA_TYPE_AUDIO ? &f.audio : nullptr;
    if (!s) continue;
    s->present = true;
    s->codec = avcodec_get_name(p->codec_id);
    s->width = p->width;
    s->height = p->height;
    s->frameRate = av_q2d(fc->streams[i]->avg_frame_rate);
    s->sampleRate = p->sample_rate;
    s->channels = p->ch_layout.nb_channels;
    byIndex[i] = s;
  }
  // Extremes that the first packet's times replace.
  std::vector<double> start(fc->nb_streams, 1e30), end(fc->nb_streams, -1e30);
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fc, pkt) >= 0) {
    if (StreamFacts* s = byIndex[static_cast<size_t>(pkt->stream_index)]) {
      double tb = av_q2d(fc->streams[pkt->stream_index]->time_base);
      double pts = pkt->pts * tb;
      s->pts.push_back(pts);
      s->dts.push_back(pkt->dts);
      if (pkt->flags & AV_PKT_FLAG_KEY) s->keyPts.push_back(pts);
      s->bytes += pkt->size;
      // Packets come in decode order, so the first and last read need not be the earliest and
      // latest shown. With starts 0, 3, 1, 2 and length 1, in thirtieths of a second, the span is
      // 0 to 4, about 0.133 s.
      start[static_cast<size_t>(pkt->stream_index)] = std::min(start[static_cast<size_t>(pkt->stream_index)], pts);
      end[static_cast<size_t>(pkt->stream_index)] =
          std::max(end[static_cast<size_t>(pkt->stream_index)], pts + pkt->duration * tb);
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  // A stream without packets keeps duration 0 instead of the difference of the starting extremes.
  for (unsigned i = 0; i < fc->nb_streams; ++i)
    if (byIndex[i] && !byIndex[i]->pts.empty()) byIndex[i]->duration = end[i] - start[i];
  avformat_close_input(&fc);
  f.indexFirst = moovBeforeMdat(path);
  return f;
}

// Decodes every frame of the first stream of `type`, in presentation order, handing each to `fn`.
inline bool decodeStream(const std::string& path, AVMediaType type, const std::function<void(const AVFrame&)>& fn) {
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return false;
  // Turns true once the decoder opens, even if no frame follows, so callers count the frames they
  // get.
  bool ok = false;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int index = -1;
  if (avformat_find_stream_info(fc, nullptr) >= 0 && (index = av_find_best_stream(fc, type, -1, -1, nullptr, 0)) >= 0) {
    const AVCodec* codec = avcodec_find_decoder(fc->streams[index]->codecpar->codec_id);
    dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fc->streams[index]->codecpar);
    if (avcodec_open2(dec, codec, nullptr) >= 0) {
      ok = true;
      auto drain = [&] {
        // One packet may yield no frame or several. The frame is reused, so its data is valid only
        // during the call to fn.
        while (avcodec_receive_frame(dec, frame) >= 0) {
          fn(*frame);
          av_frame_unref(frame);
        }
      };
      while (av_read_frame(fc, pkt) >= 0) {
        if (pkt->stream_index == index) {
          avcodec_send_packet(dec, pkt);
          drain();
        }
        av_packet_unref(pkt);
      }
      // A null packet signals the end, making the decoder release the frames it still holds for
      // reordering.
      avcodec_send_packet(dec, nullptr);
      drain();
    }
  }
  // These calls accept null, so the paths that never made a decoder share this cleanup.
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fc);
  return ok;
}

// Channel 0 of the first audio stream, decoded to float.
inline std::vector<float> decodeAudioChannel0(const std::string& path) {
  std::vector<float> out;
  decodeStream(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame& f) {
    // Planar float keeps each channel in its own plane, so data[0] is channel 0 alone. Frames in
    // other formats add nothing, and a file that cannot be decoded gives an empty result.
    if (f.format != AV_SAMPLE_FMT_FLTP) return;
    const float* c0 = reinterpret_cast<const float*>(f.data[0]);
    out.insert(out.end(), c0, c0 + f.nb_samples);
  });
  return out;
}

}  // namespace vantrel::media::test
