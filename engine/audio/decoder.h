#pragma once
// Audio decoding with FFmpeg: any container and codec libavformat and libavcodec know (MP3,
// AAC/M4A, Ogg Vorbis, Opus, FLAC, WAV, ...), resampled to float stereo at one rate. Three ways
// in: AudioDecoder reads a file block by block (and seeks), decodeAudioBlocks hands every block of
// a whole file to a callback, and decodeAudioFile gathers a whole file into one clip.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/clip_data.h"

namespace vantrel::audio {

struct DecodeResult {
  ClipDataPtr clip;        // null when nothing could be decoded
  std::string error;       // empty on success; set whenever clip is null
  bool truncated = false;  // the file ended or failed part-way; clip holds what decoded before
};

// A song read in order, a block at a time, as interleaved float stereo at one output rate.
// Opening probes the file and finds its audio stream; nothing is decoded until read(). Memory
// stays that of one packet and one decoded frame, whatever the file's length. Not thread-safe:
// one thread uses one decoder at a time.
//
// A frame whose channel layout, sample format or rate differs from what the resampler was set up
// for (a WAV header saying stereo over mono MP3 frames, a stream that changes its layout) makes
// the decoder set the resampler up again for that frame; a frame that cannot be converted at all
// is skipped and marks the decode truncated.
class AudioDecoder {
 public:
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // Opens `path` (a plain file-system path, used as given: no URL escaping, no protocol prefixes
  // interpreted) for decoding at `sampleRate` Hz. Returns null and sets `error` for a missing,
  // unreadable or non-audio file. When `cancel` is given and becomes true, file reads stop.
  // Never throws for bad input (std::bad_alloc may still escape when memory runs out).
  static std::unique_ptr<AudioDecoder> open(const std::string& path, int sampleRate, std::string& error,
                                            const std::atomic<bool>* cancel = nullptr);

  const std::string& path() const { return path_; }
  int sampleRate() const { return outRate_; }
  // The length the container states, in output sample frames; -1 when it states none. Only an
  // estimate for some formats (MP3 without a header frame, raw AAC): the decode can end earlier
  // or later.
  std::int64_t statedFrames() const { return statedFrames_; }
  // The sample frame the next read() starts at.
  std::int64_t positionFrames() const { return position_; }

  // Decodes up to `frames` frames into `out` (interleaved stereo, room for frames * 2 values).
  // Returns how many were written; fewer than asked only at the end of the audio (or when
  // cancelled), 0 once there is nothing left.
  int read(float* out, int frames);
  // True once read() has returned everything there is.
  bool atEnd() const { return ended_ && pendingFrames() == 0; }
  // The file broke off or had packets the decoder refused; what decoded around them is kept.
  bool truncated() const { return truncated_; }
  bool cancelled() const { return cancelled_; }

  // Makes the next read() start at sample frame `frame` (clamped at 0). Position 0 starts the
  // decode afresh, so it gives exactly the samples of a first pass; other positions seek in the
  // container and skip decoded samples up to the frame. False (with the decoder at its end) when
  // the file cannot be read again.
  bool seek(std::int64_t frame);

 private:
  AudioDecoder() = default;
  struct Ffmpeg;
  bool openFile(std::string& error);
  bool decodeMore();
  std::int64_t pendingFrames() const;

  std::string path_;
  int outRate_ = 0;
  const std::atomic<bool>* cancel_ = nullptr;
  std::unique_ptr<Ffmpeg> ff_;
  std::vector<float> pending_;   // decoded, not yet read (interleaved stereo)
  std::size_t pendingRead_ = 0;  // values of pending_ already read
  std::int64_t statedFrames_ = -1;
  std::int64_t position_ = 0;
  std::int64_t skip_ = 0;  // decoded frames still to drop after a seek
  bool ended_ = false;
  bool flushed_ = false;
  bool truncated_ = false;
  bool cancelled_ = false;
};

// Receives one decoded block: interleaved float stereo at the decode's rate. Return false to stop
// the decode early (the pass then ends without an error).
using DecodedBlock = std::function<bool(std::span<const float> interleaved, int channels, int sampleRate)>;

// A decode-only pass over the whole file: every block of `path`, in order, resampled to float
// stereo at `sampleRate` Hz, goes to `onBlock` on the calling thread; nothing is kept. Returns an
// empty text on success (a file that broke off part-way counts: its blocks up to the break were
// delivered), else why nothing could be decoded. Exceptions thrown by `onBlock` propagate.
std::string decodeAudioBlocks(const std::string& path, int sampleRate, const DecodedBlock& onBlock,
                              const std::atomic<bool>* cancel = nullptr);

// Decodes the audio file at `path` into interleaved float stereo at `sampleRate` Hz, all of it in
// memory (for short clips and tools; songs stream, see ClipStream).
// Never throws for bad input: a missing, unreadable or non-audio file gives an error and a null
// clip; a file that breaks off part-way gives the samples decoded up to the break. When `cancel`
// is given and becomes true, decoding stops early and the result is an error "cancelled".
// The first call caps every single FFmpeg allocation of the process at 128 MB
// (see decoder.cpp), so that a header's size field cannot make FFmpeg allocate gigabytes.
DecodeResult decodeAudioFile(const std::string& path, int sampleRate, const std::atomic<bool>* cancel = nullptr);

}  // namespace vantrel::audio
