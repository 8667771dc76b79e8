// The MP4 recorder: timestamped RGBA frames and float audio buffers in, an MP4 file out (H.264
// at a constant frame rate, AAC, index at the front), encoded on a thread of its own.
//
//   main thread                       encoder thread
//   camera input ─ commitFrame ─┐
//                               ├─ bounded queues ─> slots at the frame rate ─> YUV 4:2:0 ─> H.264 ┐
//   audio input ─ commitSamples ┘                  > aligned on the clock ────────────> AAC ──────┴> MP4
//
// Video: output frame i stands for clock time i / frameRate and shows the latest frame committed
// at or before that time; a frame is repeated to fill slots that got no new frame and dropped
// when a later one arrives for the same slot. Audio: each buffer lands at the sample its
// timestamp names; small jitter is ignored, larger gaps are filled with silence and overlaps
// dropped, so sound stays in step with the picture.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "engine/record/device_capabilities.h"
#include "engine/record/frame_source.h"

namespace vantrel::media {

class RecorderCore;
struct RecordingOutcome;

/// Settings beyond the creation arguments. Empty values take the defaults written here.
struct RecorderOptions {
  /// Directory of the file; empty: Application::persistentDataPath().
  std::string directory;
  /// The device that picks the bitrate; empty: DeviceCapabilities::current().
  std::optional<DeviceCapabilities> device;
  /// H.264 encoder by FFmpeg name; empty: libx264, else the first H.264 encoder that opens.
  std::string videoEncoder;
  /// x264 speed preset.
  std::string preset = "veryfast";
  /// Frames waiting for the encoder before committing drops (real time) or waits (fixed step).
  int queueFrames = 3;
  /// The same frames give the same file on every run (VideoFileEncoderSettings::repeatable). For
  /// recordings under a fixed step.
  bool repeatable = false;
  /// Only output slots from `firstSlot` up to `endSlot` (exclusive; negative: to the end) are
  /// encoded, as the file's frames 0, 1, 2 ...; the slots outside are counted but not encoded,
  /// and frames that only they would show are not wanted (CameraInput leaves them undrawn). For
  /// one segment of a recording made in several parts under a fixed step.
  int64_t firstSlot = 0;
  int64_t endSlot = -1;
  /// libx264's threads (0: VideoFileEncoderSettings' default).
  int encoderThreads = 0;
  /// No audio track, whatever the sample rate given.
  bool withoutAudio = false;
  /// Called on the encoder thread once the last frame is in, before the index is written; a
  /// non-empty answer is stored as the file's comment. Its argument is the outcome so far.
  std::function<std::string(const RecordingOutcome&)> describe;
};

/// What became of the recording, once finished.
struct RecordingOutcome {
  bool finished = false;
  /// A playable file is at path(). False when the file could not be completed; it is removed.
  bool fileWritten = false;
  /// Empty when everything committed was recorded; else the failure, which was logged.
  std::string error;
  int64_t videoFrames = 0;    // output frames encoded
  int64_t audioFrames = 0;    // sample frames encoded
  int64_t droppedFrames = 0;  // committed frames refused because the queue was full
  /// Output slots the whole recording spans, inside the encoded range or not.
  int64_t slots = 0;
};

class MP4Recorder {
 public:
  /// Called once the file is complete (or has failed for good), with the file's path. Runs on the
  /// encoder thread.
  using Completion = std::function<void(const std::string& path)>;

  using Options = RecorderOptions;
  using Outcome = RecordingOutcome;

  /// Starts a recording into directory/fileName, created exclusively: when that file exists the
  /// recording goes to the first free name with "-2", "-3", ... before the extension (path()
  /// names it), so an existing file is never written over: width x height at `frameRate` frames per second,
  /// with an AAC track of `sampleRate` Hz and `channelCount` channels (both 0: no audio track).
  /// The bitrate comes from `quality` through recordingBitrate (`bitrate` for other qualities);
  /// keyframes come every `keyframeIntervalSeconds`. The directory is created when missing.
  /// Throws std::runtime_error when the directory cannot be made, the file cannot be written or
  /// an encoder refuses the settings; `onComplete` is never called then.
  MP4Recorder(int width, int height, float frameRate, int sampleRate, int channelCount, Completion onComplete,
              int quality, std::string fileName, int bitrate, float keyframeIntervalSeconds, Options options = {});
  /// Disposes, then waits for the encoder thread (unless called on it).
  ~MP4Recorder();
  MP4Recorder(const MP4Recorder&) = delete;
  MP4Recorder& operator=(const MP4Recorder&) = delete;

  int width() const;
  int height() const;
  int sampleRate() const;
  int channelCount() const;
  /// Bits per second the video is encoded at.
  int bitrate() const;
  /// The file being written (directory/fileName, or the suffixed name when fileName was taken).
  const std::string& path() const;
  const std::string& videoEncoderName() const;

  /// A frame buffer of the recorder's size, reused from earlier frames when one is free.
  std::unique_ptr<VideoFrame> acquireFrame();
  /// Queues a frame (timestamp set) for encoding. With the queue full it waits for room when
  /// `waitForRoom`, else drops the frame. False when dropped or the recorder is disposed.
  bool commitFrame(std::unique_ptr<VideoFrame> frame, bool waitForRoom);
  /// Queues interleaved samples taken at `timestampNs` (the time of their first sample). Never
  /// blocks; safe on the audio thread.
  void commitSamples(std::span<const float> interleaved, int channels, int sampleRate, int64_t timestampNs);

  /// Stops taking input; the encoder thread encodes what is queued, finishes the file and then
  /// calls the completion once. Returns at once. Further calls do nothing.
  void dispose();
  bool isDisposed() const;
  /// Waits until the completion has returned; false on timeout.
  bool waitUntilFinished(std::chrono::milliseconds timeout = std::chrono::milliseconds::max()) const;
  Outcome outcome() const;

  /// The shared state inputs hold, so that an input that outlives the recorder stays safe.
  const std::shared_ptr<RecorderCore>& core() const { return core_; }

 private:
  std::shared_ptr<RecorderCore> core_;
  std::thread thread_;
};

}  // namespace vantrel::media
