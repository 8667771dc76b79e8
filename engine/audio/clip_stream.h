#pragma once
// ClipStream: one voice's window on a streamed song. A decode thread keeps a bounded ring of
// decoded audio filled ahead of the play position; the voice reads from it as it mixes, and a
// read anywhere else in the song moves the decode there.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/clip_data.h"

namespace vantrel::audio {

class ClipStream {
 public:
  // Decoded audio held ahead of the reader, in seconds of the clip: the whole memory a stream
  // takes besides one packet, whatever the song's length.
  static constexpr double kRingSeconds = 2.0;
  // The most frames one read() hands out.
  static constexpr int kMaxReadFrames = 4096;

  // Starts decoding `file` from its start at `frequency` Hz (float stereo) on a thread of its
  // own. A file that cannot be opened or that fails while decoding ends the stream early, with
  // one log line naming the file and the reason.
  ClipStream(std::shared_ptr<StreamedFile> file, int frequency);
  ~ClipStream();  // stops and joins the decode thread
  ClipStream(const ClipStream&) = delete;
  ClipStream& operator=(const ClipStream&) = delete;

  struct Read {
    int frames = 0;         // frames copied
    bool endAfter = false;  // the song ends right after them (at them when frames is 0)
  };

  // Copies up to `count` (at most kMaxReadFrames) frames starting at clip frame `frame` into
  // `out` (interleaved stereo). Frames before `frame` are let go. Reading where the decode has
  // not been (before what the ring holds, or past it) moves the decode to `frame`.
  // With `wait`, blocks until all `count` frames are decoded or the song ends, so the result
  // depends only on the sequence of reads (fixed-step mixing); without it, returns what is there
  // now, possibly nothing (real-time mixing never waits for the decoder).
  Read read(std::int64_t frame, float* out, int count, bool wait);

 private:
  void run();
  void decodeLoop();
  void failLocked(const std::string& why);

  std::shared_ptr<StreamedFile> file_;
  const int frequency_;
  const std::int64_t capacity_;  // ring size in frames

  std::mutex mutex_;
  std::condition_variable wake_;    // the decode thread: room, a seek, or stop
  std::condition_variable filled_;  // readers: frames arrived, the end, a failure
  std::vector<float> ring_;         // capacity_ frames, interleaved stereo
  std::int64_t start_ = 0;          // clip frame of the oldest frame held
  std::int64_t count_ = 0;          // frames held
  std::int64_t head_ = 0;           // ring index of the oldest frame held
  std::uint64_t generation_ = 0;    // bumped by every seek; stale decodes are thrown away
  bool seekPending_ = false;        // the decode must move to start_
  bool ended_ = false;              // the decode reached the song's end at start_ + count_
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vantrel::audio
