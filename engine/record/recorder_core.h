// The state an MP4 recorder shares with its encoder thread and its inputs. Inputs keep it alive
// through a shared_ptr, so committing after the recorder is gone is safe (and ignored).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/record/mp4_recorder.h"
#include "engine/record/video_file_encoder.h"

namespace vantrel::media {

class RecorderCore {
 public:
  RecorderCore(VideoFileEncoderSettings settings, MP4Recorder::Completion onComplete, int queueFrames,
               std::function<std::string(const RecordingOutcome&)> describe = {});

  const VideoFileEncoderSettings& settings() const { return settings_; }
  const std::string& videoEncoderName() const { return encoderName_; }

  std::unique_ptr<VideoFrame> acquireFrame();
  bool commitFrame(std::unique_ptr<VideoFrame> frame, bool waitForRoom);
  void commitSamples(std::span<const float> interleaved, int channels, int sampleRate, int64_t timestampNs);
  /// True when a frame taken at `timestampNs`, followed by the next one at `nextTimestampNs`,
  /// would be shown in some output slot; false when the next frame replaces it first.
  /// With an encoded range, only slots inside it count.
  bool wouldShow(int64_t timestampNs, int64_t nextTimestampNs) const;
  /// Whether only part of the slots is encoded (RecorderOptions::firstSlot, endSlot).
  bool partial() const;
  /// Whether the encoded slots start after the first.
  bool startsLater() const { return settings_.firstSlot > 0; }
  void close();
  bool closed() const;
  bool waitUntilFinished(std::chrono::milliseconds timeout) const;
  MP4Recorder::Outcome outcome() const;

  /// Opens the file (throws on failure). Called once, before the thread starts.
  void open();
  /// Closes and removes the file of a recorder whose thread never started.
  void discard();
  /// The encoder thread's body.
  void run();

 private:
  struct AudioChunk {
    std::vector<float> samples;
    int channels = 0;
    int sampleRate = 0;
    int64_t timestampNs = 0;
  };

  void recycle(std::unique_ptr<VideoFrame> frame);
  void fail(const std::string& message);
  void onVideo(std::unique_ptr<VideoFrame> frame);
  void onAudio(const AudioChunk& chunk);
  void emitSlot();
  int64_t slotNs(int64_t slot) const;
  bool inRange(int64_t slot) const;
  void finish();

  const VideoFileEncoderSettings settings_;
  MP4Recorder::Completion onComplete_;
  std::function<std::string(const RecordingOutcome&)> describe_;
  const int queueFrames_;
  std::string encoderName_;

  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  mutable std::condition_variable done_;
  std::deque<std::unique_ptr<VideoFrame>> video_;
  std::deque<AudioChunk> audio_;
  int64_t audioQueued_ = 0;  // sample frames in audio_
  std::vector<std::unique_ptr<VideoFrame>> pool_;
  bool closed_ = false;
  bool audioOverflowNoted_ = false;
  MP4Recorder::Outcome outcome_;

  // Encoder thread only.
  std::unique_ptr<VideoFileEncoder> writer_;
  bool failed_ = false;
  std::string error_;
  std::unique_ptr<VideoFrame> current_;  // the latest frame, shown until a later one arrives
  FramePtr currentPicture_;              // current_ converted, made on first use
  int64_t nextSlot_ = 0;
  int64_t lastNs_ = 0;  // the latest time a frame or a tick came with
  bool formatNoted_ = false;
  bool audioFormatNoted_ = false;
};

}  // namespace vantrel::media
