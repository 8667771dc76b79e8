/*
 * Reads and writes the text label a segment carries in its metadata, and joins a set of segments
 * into one MP4 by copying packets. joinSegments opens every input, checks the set by its labels,
 * reads each video through once to count its packets, and only then opens the output. The copy
 * pass takes the segments in order, shifts each one's video timestamps by its first frame, and
 * slips in sound from a separate opening of segment 1. Errors travel as text, empty meaning
 * success, and the smart pointers release inputs and output on an early return.
 */
#include "app/segment_join.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "app/output_file.h"
#include "engine/record/video_file_encoder.h"

namespace vantrel::app {

namespace {

constexpr const char* kLabelWord = "vantrel-segment";

// A failed write in the user's terms where there are such ("no space left on the device").
std::string writeFailure(int rc) {
  // FFmpeg passes system errors on as negated errno values, so this recovers the errno. FFmpeg's
  // own codes match none of the three below and get its message instead.
  const int e = AVUNERROR(rc);
  if (e == ENOSPC || e == EDQUOT || e == EFBIG) return writeErrorText(e);
  return media::ffmpegError(rc);
}

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

Input openInput(const std::string& path, std::string* error) {
  AVFormatContext* fc = nullptr;
  int rc = avformat_open_input(&fc, path.c_str(), nullptr, nullptr);
  if (rc < 0) {
    *error = path + " cannot be read: " + media::ffmpegError(rc);
    return nullptr;
  }
  // Ownership starts only here: a failed avformat_open_input has already freed the context, while
  // a failure after this point closes it through `in`.
  Input in(fc);
  rc = avformat_find_stream_info(fc, nullptr);
  if (rc < 0) {
    *error = path + " cannot be read: " + media::ffmpegError(rc);
    return nullptr;
  }
  return in;
}

std::optional<SegmentLabel> labelOf(AVFormatContext* fc) {
  const AVDictionaryEntry* e = av_dict_get(fc->metadata, "comment", nullptr, 0);
  if (!e || !e->value) return std::nullopt;
  return SegmentLabel::parse(e->value);
}

// The output has a single video stream described by segment 1's parameters, so the codec's setup
// data must match byte for byte or later packets would not decode. The comparison is skipped at
// size 0, where the pointers may be null.
bool sameEncoding(const AVCodecParameters& a, const AVCodecParameters& b) {
  return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height && a.format == b.format &&
         a.extradata_size == b.extradata_size &&
         (a.extradata_size == 0 || std::memcmp(a.extradata, b.extradata, static_cast<size_t>(a.extradata_size)) == 0);
}

// The packets of one stream of an input, in file order.
class StreamReader {
 public:
  // The context is borrowed and must outlive the reader. Reading moves the context's own position,
  // so a second reader on the same context would carry on where this one stopped.
  StreamReader(AVFormatContext* fc, int stream) : fc_(fc), stream_(stream), packet_(av_packet_alloc()) {}
  /// The next packet of the stream (owned by the reader until the next call), or null at the end
  /// or on an error (error() says which).
  AVPacket* next() {
    // Releases the packet handed out last time. A blank packet is fine too, as on the first call
    // or after the muxer has taken the contents.
    av_packet_unref(packet_.get());
    for (;;) {
      const int rc = av_read_frame(fc_, packet_.get());
      // error_ stays empty here, which is how callers tell a proper end from damage.
      if (rc == AVERROR_EOF) return nullptr;
      if (rc < 0) {
        error_ = media::ffmpegError(rc);
        return nullptr;
      }
      if (packet_->stream_index == stream_) {
        // The demuxer sets this flag when the file ends inside a packet, so a truncated packet
        // counts as an error and not as a frame.
        if (packet_->flags & AV_PKT_FLAG_CORRUPT) {
          error_ = "a packet is cut short";
          return nullptr;
        }
        return packet_.get();
      }
      av_packet_unref(packet_.get());
    }
  }
  const std::string& error() const { return error_; }
  AVStream* stream() const { return fc_->streams[stream_]; }

 private:
  AVFormatContext* fc_;
  int stream_;
  Packet packet_;
  std::string error_;
};

struct OutputCloser {
  void operator()(AVFormatContext* c) const {
    // avformat_free_context does not close the file, so that comes first. After the explicit close
    // in joinSegments `pb` is null and this step is skipped.
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};

}  // namespace

// Gives, for example, "vantrel-segment 2/5 export=ID first=100 frames=50 total=250 sound=0". The
// export id must hold no whitespace, because parse() splits the fields there.
std::string SegmentLabel::text() const {
  std::ostringstream s;
  s << kLabelWord << " " << index << "/" << count << " export=" << exportId << " first=" << firstFrame
    << " frames=" << frames << " total=" << totalFrames << " sound=" << (sound ? 1 : 0);
  return s.str();
}

std::optional<SegmentLabel> SegmentLabel::parse(const std::string& comment) {
  std::istringstream s(comment);
  std::string word, part;
  if (!(s >> word >> part) || word != kLabelWord) return std::nullopt;
  SegmentLabel l;
  char slash = 0;
  std::istringstream ps(part);
  if (!(ps >> l.index >> slash >> l.count) || slash != '/' || l.count < 1 || l.index < 1 || l.index > l.count)
    return std::nullopt;
  // Fields may come in any order, unknown ones are ignored and a repeated one takes its last
  // value. Only the first '=' splits, so a value may contain more of them.
  std::map<std::string, std::string> fields;
  for (std::string kv; s >> kv;) {
    const size_t eq = kv.find('=');
    if (eq == std::string::npos) return std::nullopt;
    fields[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // at() throws on an absent field and stoll on text that is no number or is out of range; both
  // mean that this is no label.
  try {
    l.exportId = fields.at("export");
    l.firstFrame = std::stoll(fields.at("first"));
    l.frames = std::stoll(fields.at("frames"));
    l.totalFrames = std::stoll(fields.at("total"));
    l.sound = fields.at("sound") == "1";
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The segment must fit inside the whole video: first=100 frames=50 needs a total of at least
  // 150.
  if (l.exportId.empty() || l.firstFrame < 0 || l.frames < 0 || l.totalFrames < l.firstFrame + l.frames)
    return std::nullopt;
  return l;
}

std::optional<SegmentLabel> readSegmentLabel(const std::string& path, std::string* error) {
  Input in = openInput(path, error);
  if (!in) return std::nullopt;
  auto label = labelOf(in.get());
  if (!label) *error = path + " is not a segment of an export (vantrel export --segment I/K)";
  return label;
}

std::string joinSegments(const std::vector<std::string>& segments, const std::string& out) {
  if (segments.empty()) return "no segments given";
  // The muxer's notes (the second pass that moves the index to the front) are not for the user.
  // A damaged segment is told in one line of ours rather than the demuxer's and decoder's.
  if (av_log_get_level() > AV_LOG_FATAL) av_log_set_level(AV_LOG_FATAL);
  struct Segment {
    std::string path;
    Input in;
    SegmentLabel label;
    // Stream index of the video, negative when the file has none; that is tested only after the
    // labels have been checked.
    int video = -1;
  };
  std::vector<Segment> segs;
  for (const std::string& path : segments) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return path + " does not exist or is not a file";
    std::string error;
    Input in = openInput(path, &error);
    if (!in) return error + "; it may be incomplete";
    auto label = labelOf(in.get());
    if (!label) return path + " is not a segment of an export (vantrel export --segment I/K)";
    const int video = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    segs.push_back({path, std::move(in), *label, video});
  }

  // Do they belong together, are they all there, each once and in order?
  const SegmentLabel& first = segs[0].label;
  for (const Segment& s : segs)
    if (s.label.exportId != first.exportId || s.label.count != first.count || s.label.totalFrames != first.totalFrames)
      return s.path + " is a segment of another export than " + segs[0].path;
  // The pointers into `segs` stay valid because the vector no longer grows. emplace keeps an
  // existing entry, so on a repeat `at` still names the earlier file.
  std::map<int, const Segment*> byIndex;
  for (const Segment& s : segs) {
    auto [at, fresh] = byIndex.emplace(s.label.index, &s);
    if (!fresh) return at->second->path + " and " + s.path + " are both segment " + s.label.name();
  }
  for (int i = 1; i <= first.count; ++i)
    if (!byIndex.count(i)) {
      SegmentLabel missing = first;
      missing.index = i;
      return "segment " + missing.name() + " is missing; give all " + std::to_string(first.count) +
             " segments of the export, in order";
    }
  // Every index from 1 to count is now present exactly once, so only the order can be wrong. Files
  // given as 1, 3, 2 stop at the second place, where index 3 is found instead of 2.
  for (size_t i = 0; i < segs.size(); ++i)
    if (segs[i].label.index != static_cast<int>(i) + 1)
      return "segment " + segs[i].label.name() + " (" + segs[i].path + ") is given in place " + std::to_string(i + 1) +
             "; give the segments in order";

  // What each one holds: every frame it names, whole (a file cut short keeps its index at the
  // front but loses packets at the end).
  int64_t nextFrame = 0;
  for (const Segment& s : segs) {
    if (s.video < 0) return s.path + " has no video";
    std::string error;
    // Counting reads to the end of the file, so it uses its own opening and leaves `s.in` at the
    // start for the copy pass.
    Input again = openInput(s.path, &error);
    if (!again) return error;
    StreamReader reader(again.get(), s.video);
    int64_t count = 0;
    while (reader.next()) ++count;
    if (!reader.error().empty() || count != s.label.frames)
      return s.path + " is incomplete: it holds " + std::to_string(count) + " of its " +
             std::to_string(s.label.frames) + " frames whole";
    // Segments of 100, 100 and 50 frames must start at 0, 100 and 200, and the sum is then checked
    // against a total of 250.
    if (s.label.firstFrame != nextFrame)
      return s.path + " does not start where the segment before it ends (frame " + std::to_string(s.label.firstFrame) +
             ", not " + std::to_string(nextFrame) + ")";
    nextFrame += s.label.frames;
    if (!sameEncoding(*s.in->streams[s.video]->codecpar, *segs[0].in->streams[segs[0].video]->codecpar))
      return s.path + " is encoded differently from " + segs[0].path;
    // The copy pass turns every first frame into a time using segment 1's rate, so another rate
    // would put the segment in the wrong place.
    if (av_cmp_q(s.in->streams[s.video]->avg_frame_rate, segs[0].in->streams[segs[0].video]->avg_frame_rate) != 0)
      return s.path + " has another frame rate than " + segs[0].path;
  }
  if (nextFrame != first.totalFrames)
    return "the segments hold " + std::to_string(nextFrame) + " of the video's " + std::to_string(first.totalFrames) +
           " frames";
  if (!first.sound) return segs[0].path + " carries no sound; segment 1 carries the whole video's sound";

  // The sound is read from a second opening of segment 1, so that it can be interleaved with the
  // video of every segment.
  std::string error;
  Input soundIn = openInput(segs[0].path, &error);
  if (!soundIn) return error;
  const int sound = av_find_best_stream(soundIn.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (sound < 0) return segs[0].path + " has no sound";

  AVFormatContext* raw = nullptr;
  int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", out.c_str());
  if (rc < 0 || !raw) return "cannot set up the MP4 muxer: " + media::ffmpegError(rc);
  std::unique_ptr<AVFormatContext, OutputCloser> oc(raw);
  AVStream* inVideo = segs[0].in->streams[segs[0].video];
  AVStream* inSound = soundIn->streams[sound];
  AVStream* outVideo = avformat_new_stream(raw, nullptr);
  AVStream* outSound = avformat_new_stream(raw, nullptr);
  if (!outVideo || !outSound) return "out of memory";
  for (auto [from, to] : {std::pair{inVideo, outVideo}, std::pair{inSound, outSound}}) {
    rc = avcodec_parameters_copy(to->codecpar, from->codecpar);
    if (rc < 0) return "cannot copy the stream settings: " + media::ffmpegError(rc);
    // A tag from the input container may not suit the output; 0 lets the muxer choose its own.
    to->codecpar->codec_tag = 0;
    to->time_base = from->time_base;
    to->avg_frame_rate = from->avg_frame_rate;
    to->r_frame_rate = from->r_frame_rate;
    av_dict_copy(&to->metadata, from->metadata, 0);
    to->disposition = from->disposition;
  }
  rc = avio_open(&raw->pb, out.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) return "cannot open " + out + " for writing: " + writeFailure(rc);
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "movflags", "+faststart", 0);
  rc = avformat_write_header(raw, &opts);
  // avformat_write_header leaves unused options in the dictionary, so it is freed before the
  // result is tested.
  av_dict_free(&opts);
  if (rc < 0) return "cannot write the MP4 header: " + writeFailure(rc);

  // Time conversions start only after the header is written, because the muxer may replace the
  // time bases requested above.
  const AVRational frameTime = av_inv_q(inVideo->avg_frame_rate);
  StreamReader soundReader(soundIn.get(), sound);
  // Always the next sound packet not yet written, or null once the sound has run out or failed;
  // soundUntil moves it on.
  AVPacket* soundPacket = soundReader.next();
  int64_t lastVideoDts = INT64_MIN;
  // `offset` is in the output stream's time base, so it is added after rescaling. The muxer takes
  // over the packet's contents, so callers must not read its timestamps afterwards.
  auto write = [&](AVPacket* p, AVStream* from, AVStream* to, int64_t offset) -> std::string {
    av_packet_rescale_ts(p, from->time_base, to->time_base);
    if (p->pts != AV_NOPTS_VALUE) p->pts += offset;
    if (p->dts != AV_NOPTS_VALUE) p->dts += offset;
    p->stream_index = to->index;
    p->pos = -1;
    const int wrc = av_interleaved_write_frame(raw, p);
    if (wrc < 0) return "cannot write " + out + ": " + writeFailure(wrc);
    return {};
  };
  // Sound up to `until` (in the output's time base of the video).
  auto soundUntil = [&](int64_t untilVideoTs, bool all) -> std::string {
    while (soundPacket) {
      const int64_t at = soundPacket->dts != AV_NOPTS_VALUE ? soundPacket->dts : soundPacket->pts;
      if (!all && av_compare_ts(at, inSound->time_base, untilVideoTs, outVideo->time_base) > 0) break;
      if (std::string e = write(soundPacket, inSound, outSound, 0); !e.empty()) return e;
      soundPacket = soundReader.next();
    }
    // A null packet can mean the end or damage, so the reader's error decides.
    if (!soundReader.error().empty()) return segs[0].path + " is damaged: " + soundReader.error();
    return {};
  };

  for (Segment& s : segs) {
    AVStream* from = s.in->streams[s.video];
    // At 60 frames a second, first frame 120 is 2 s in, which is 30720 in a time base of 1/15360.
    // Segment 1 is shifted by 0.
    const int64_t offset = av_rescale_q(s.label.firstFrame, frameTime, outVideo->time_base);
    StreamReader reader(s.in.get(), s.video);
    int64_t count = 0;
    while (AVPacket* p = reader.next()) {
      // Computed the same way as in write(), but beforehand, since write() changes the packet and
      // gives it away.
      const int64_t dts = av_rescale_q(p->dts, from->time_base, outVideo->time_base) + offset;
      // The muxer needs decoding times that strictly increase within a stream, also across the
      // seam between two segments.
      if (p->dts != AV_NOPTS_VALUE && dts <= lastVideoDts)
        return s.path + " does not run on in time from the segment before it";
      if (p->dts != AV_NOPTS_VALUE) lastVideoDts = dts;
      // Sound due by this time goes first, which keeps the two streams interleaved and the muxer's
      // queue short.
      if (std::string e = soundUntil(dts, false); !e.empty()) return e;
      if (std::string e = write(p, from, outVideo, offset); !e.empty()) return e;
      ++count;
    }
    if (!reader.error().empty()) return s.path + " is damaged: " + reader.error();
    if (count != s.label.frames)
      return s.path + " is incomplete: it holds " + std::to_string(count) + " of its " + std::to_string(s.label.frames) +
             " frames";
  }
  // Writes the sound left after the last video packet; the time argument is ignored when `all` is
  // set.
  if (std::string e = soundUntil(0, true); !e.empty()) return e;
  rc = av_write_trailer(raw);
  if (rc < 0) return "cannot finish " + out + ": " + writeFailure(rc);
  // Closed here and not left to OutputCloser, which drops the result: a failure to write the last
  // buffered bytes may show only now.
  rc = avio_closep(&raw->pb);
  if (rc < 0) return "cannot close " + out + ": " + writeFailure(rc);
  return {};
}

}  // namespace vantrel::app
