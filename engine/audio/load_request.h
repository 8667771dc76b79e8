#pragma once
// Loading an audio file named by a "file://" URL on a worker thread.

#include <atomic>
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

// One load of one file: starts decoding at construction on its own thread and is polled from the
// main thread. Nothing streams: the whole file is decoded before done() turns true.
// The song's loudness is measured on the same thread once it is decoded (songLoudness).
// Destroying a request that is still running cancels the decode and waits for the thread, which
// stops within one packet.
// The integrated loudness of a loaded song, measured on the load worker: the one place that
// decides what the measure reads (today the decoded clip's samples). Empty when it cannot be
// measured; never throws.
std::optional<double> songLoudness(const DecodeResult& decoded) noexcept;

class AudioLoadJob {
 public:
  AudioLoadJob(std::string url, int sampleRate);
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
