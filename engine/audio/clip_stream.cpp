/*
 * Decodes a song on a background thread and hands its frames to readers through a ring buffer. One
 * mutex guards the ring and the flags, and it is released while the decoder works. Reads drive the
 * flow: moving forward frees ring space and wakes the decoder, while a jump outside the held range
 * empties the ring and requests a seek. The decoder appends whole chunks until no room is left for
 * another, then sleeps until there is room, a seek or a stop.
 */
#include "engine/audio/clip_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio/audio_format.h"
#include "engine/audio/decoder.h"
#include "engine/core/log.h"

namespace vantrel::audio {

// At 44100 Hz the ring holds 88200 frames. The floor of 8192 keeps room for a full chunk whenever
// fewer than 4096 frames are held, so a waiting read can always be filled.
ClipStream::ClipStream(std::shared_ptr<StreamedFile> file, int frequency)
    : file_(std::move(file)),
      frequency_(frequency),
      capacity_(std::max<std::int64_t>(kMaxReadFrames * 2, std::llround(kRingSeconds * frequency))) {
  ring_.resize(static_cast<size_t>(capacity_) * kOutputChannels);
  // Started last, because run() uses the ring and the other members at once.
  thread_ = std::thread([this] { run(); });
}

ClipStream::~ClipStream() {
  {
    // Setting the flag under the mutex keeps the decode thread from missing the wake-up between
    // testing its condition and sleeping.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// The caller holds mutex_. Only the first failure is logged.
void ClipStream::failLocked(const std::string& why) {
  if (!failed_) logLine("Song stream: " + why);
  failed_ = true;
  filled_.notify_all();
}

void ClipStream::run() {
  // Nothing may leave the thread: a decode that fails (out of memory included) ends the song
  // where it got to, and readers see its end.
  try {
    decodeLoop();
  } catch (const std::exception& e) {
    std::lock_guard lock(mutex_);
    failLocked("decoding " + (file_ ? file_->path : std::string()) + " failed: " + e.what());
  } catch (...) {
    std::lock_guard lock(mutex_);
    failLocked("decoding " + (file_ ? file_->path : std::string()) + " failed");
  }
}

void ClipStream::decodeLoop() {
  if (!file_) {
    std::lock_guard lock(mutex_);
    failLocked("no file to decode");
    return;
  }
  std::string error;
  std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(file_->path, frequency_, error);
  if (!decoder) {
    std::lock_guard lock(mutex_);
    failLocked("cannot read " + file_->path + ": " + error);
    return;
  }
  std::vector<float> chunk(static_cast<size_t>(kMaxReadFrames) * kOutputChannels);
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (seekPending_) {
      seekPending_ = false;
      const std::uint64_t generation = generation_;
      const std::int64_t target = start_;
      lock.unlock();
      const bool ok = decoder->seek(target);
      lock.lock();
      if (!ok) {
        failLocked("cannot read " + file_->path + " again");
        ended_ = true;
        continue;
      }
      if (generation != generation_) continue;  // moved again meanwhile
    }
    // The copy below has no overflow check, so a whole chunk must fit first: with 88200 frames of
    // capacity, decoding pauses above 84104 held.
    if (ended_ || failed_ || count_ + kMaxReadFrames > capacity_) {
      wake_.wait(
          lock, [&] { return stop_ || seekPending_ || (!ended_ && !failed_ && count_ + kMaxReadFrames <= capacity_); });
      continue;
    }
    const std::uint64_t generation = generation_;
    lock.unlock();
    const int got = decoder->read(chunk.data(), kMaxReadFrames);
    lock.lock();
    // A read that only moves forward leaves the generation alone, since start_ + count_ is
    // unchanged and the chunk still belongs there.
    if (generation != generation_) continue;  // a seek came in: these frames are for elsewhere
    for (int f = 0; f < got;) {
      // Copy into the ring in at most two runs (it wraps at capacity_).
      const std::int64_t tail = (head_ + count_) % capacity_;
      // With capacity 88200 and tail 86000, 4096 frames go in as 2200, then 1896 from index 0.
      const int run = static_cast<int>(std::min<std::int64_t>(got - f, capacity_ - tail));
      std::memcpy(ring_.data() + tail * kOutputChannels, chunk.data() + static_cast<size_t>(f) * kOutputChannels,
                  static_cast<size_t>(run) * kOutputChannels * sizeof(float));
      count_ += run;
      f += run;
    }
    if (got < kMaxReadFrames) {
      ended_ = true;
      // The decode has found where the song really ends; a container's length is an estimate.
      file_->frames.store(start_ + count_, std::memory_order_relaxed);
    }
    filled_.notify_all();
  }
}

ClipStream::Read ClipStream::read(std::int64_t frame, float* out, int count, bool wait) {
  Read r;
  count = std::clamp(count, 0, kMaxReadFrames);
  if (frame < 0) frame = 0;
  std::unique_lock lock(mutex_);
  // With 500 frames held from 1000, frame 1500 just empties the ring and decoding carries on; 1501
  // needs a seek.
  if (frame < start_ || frame > start_ + count_) {
    // Somewhere the ring does not reach: the decode starts over there.
    start_ = frame;
    count_ = 0;
    head_ = 0;
    ended_ = false;
    seekPending_ = true;
    ++generation_;
    wake_.notify_all();
  } else if (frame > start_) {
    const std::int64_t drop = frame - start_;
    head_ = (head_ + drop) % capacity_;
    start_ = frame;
    count_ -= drop;
    wake_.notify_all();
  }
  if (wait) filled_.wait(lock, [&] { return count_ >= count || ended_ || failed_ || stop_; });
  // Copied frames stay in the ring until a later read starts beyond them, so the same position can
  // be read again.
  const int n = static_cast<int>(std::min<std::int64_t>(count_, count));
  for (int f = 0; f < n;) {
    const std::int64_t at = (head_ + f) % capacity_;
    const int run = static_cast<int>(std::min<std::int64_t>(n - f, capacity_ - at));
    std::memcpy(out + static_cast<size_t>(f) * kOutputChannels, ring_.data() + at * kOutputChannels,
                static_cast<size_t>(run) * kOutputChannels * sizeof(float));
    f += run;
  }
  r.frames = n;
  // With 1000 frames left after the end is reached, asking for 512 gives false and asking for 1000
  // gives true.
  r.endAfter = (ended_ || failed_) && n == count_;
  return r;
}

}  // namespace vantrel::audio
