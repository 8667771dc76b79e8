#pragma once
// Loading an audio file named by a "file://" URL on a worker thread.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/audio/decoder.h"

namespace vantrel::audio {

// The prefix of the only URL scheme the loader reads.
inline constexpr const char* kFileUrlPrefix = "file://";

// The file-system path of a "file://" URL: everything after the prefix, unchanged and unescaped
// (spaces and '%' stay as they are). Returns false for any other URL.
bool filePathOfUrl(const std::string& url, std::string& path);

// Work done on the load worker once the clip is made and before the load is done: it gets the
// file's path, the clip (still the worker's alone, so it may be filled in) and the load's cancel
// flag. It may read the whole file again, for instance with decodeAudioBlocks. An exception it
// throws fails the load with the exception's message.
using LoadPass = std::function<void(const std::string& path, ClipData& clip, const std::atomic<bool>& cancel)>;

struct LoadOptions {
  // Files that decode to at most this many seconds are held in memory whole (sound effects,
  // short songs); longer ones become streamed clips that voices decode as they play, so memory
  // does not grow with the song.
  double wholeClipSeconds = 45.0;
  // Runs on the worker after the clip is made; empty for none.
  LoadPass pass;
};

// Makes the clip of the audio file at `path` at `sampleRate` Hz, as the load worker does: the
// file decoded whole into memory when it is short, else a streamed clip whose length is what
// the container states (counted by a decode-only pass when it states none). Never throws: any
// failure, running out of memory included, gives a null clip and the reason.
DecodeResult loadAudioClip(const std::string& path, int sampleRate, const LoadOptions& options,
                           const std::atomic<bool>* cancel = nullptr);

// One load of one file: starts at construction on its own thread and is polled from the main
// thread. done() turns true once the clip can play: a short file is decoded whole by then, a
// long one is opened, checked and measured, and decodes as it plays. The song's loudness is
// measured on the same thread before done() (songLoudness).
// Destroying a request that is still running cancels the work and waits for the thread, which
// stops within one packet.
// The integrated loudness of a loaded song, measured on the load worker: the one place that
// decides what the measure reads. A clip held whole is measured from its samples; a streamed one
// by a decode-only pass over its file (decodeAudioBlocks), of at most its first
// kLoudnessPassSeconds so that a song of hours still loads in moments. Empty when it cannot be
// measured (or the load is cancelled meanwhile); never throws.
inline constexpr double kLoudnessPassSeconds = 600.0;
std::optional<double> songLoudness(const DecodeResult& decoded, const std::atomic<bool>* cancel = nullptr) noexcept;

class AudioLoadJob {
 public:
  AudioLoadJob(std::string url, int sampleRate, LoadOptions options = {});
  ~AudioLoadJob();
  AudioLoadJob(const AudioLoadJob&) = delete;
  AudioLoadJob& operator=(const AudioLoadJob&) = delete;

  const std::string& url() const { return url_; }
  // True once the worker has finished, successfully or not. Safe to call from any thread.
  bool done() const { return done_.load(std::memory_order_acquire); }
  // Waits until done() (for tools and tests; the frame loop polls instead).
  void wait();
  // The outcome. Valid only once done(); before that it is an empty result.
  const DecodeResult& result() const;
  // The song's integrated loudness in LUFS, measured on the worker after the decode; empty while
  // running, after a failed load and for a silent song. Valid only once done().
  std::optional<double> loudnessLufs() const;

 private:
  std::string url_;
  DecodeResult result_;
  std::optional<double> loudness_;
  std::atomic<bool> done_{false};
  std::atomic<bool> cancel_{false};
  std::thread worker_;
};

}  // namespace vantrel::audio
