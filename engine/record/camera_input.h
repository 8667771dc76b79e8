// The camera input: feeds a recorder with what a list of cameras renders, once per frame.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/object.h"
#include "engine/record/frame_source.h"
#include "engine/record/mp4_recorder.h"
#include "engine/record/recording_clock.h"

namespace vantrel {
class Camera;
class Player;
}  // namespace vantrel

namespace vantrel::media {

class RecorderCore;

/// In the current player's Capture phase (after rendering and the end-of-frame routines) of every
/// frame, renders the live cameras of its list, lowest depth first, into a frame of the
/// recorder's size through a frame source, stamps it with the clock and commits it. Nothing is
/// captured while the clock is paused. With a real-time clock a frame the encoder has no room for
/// is dropped (the recorder repeats the previous one); under a fixed step the frame loop waits for
/// the encoder instead, so an offline export keeps every frame.
class CameraInput {
 public:
  /// Throws std::logic_error without a current player. `source` null: defaultFrameSource().
  CameraInput(MP4Recorder& recorder, std::shared_ptr<RecordingClock> clock, std::vector<Ref<Camera>> cameras,
              std::shared_ptr<FrameSource> source = nullptr);
  ~CameraInput();
  CameraInput(const CameraInput&) = delete;
  CameraInput& operator=(const CameraInput&) = delete;

  /// Stops capturing: frames still in the frame source are delivered first. Further calls do
  /// nothing.
  void dispose();

  /// Camera inputs capturing now, in the whole process.
  static int active();
  /// Whether a camera input of the current player will draw the frame being made (main thread).
  /// False when every input leaves it out as one that no output slot shows.
  static bool frameWanted();
  /// Whether a camera input of the current player will draw `camera` itself into its frame at
  /// this frame's capture (main thread).
  static bool drawsCamera(const Camera* camera);

 private:
  struct Shared;
  void capture();
  bool wantsFrame() const;

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<RecordingClock> clock_;
  std::vector<Ref<Camera>> cameras_;
  std::shared_ptr<FrameSource> source_;
  Player* player_ = nullptr;
  int hook_ = 0;
  int64_t stepNs_ = 0;  // the player's fixed step; 0 in real time
  bool drewFrame_ = false;
};

}  // namespace vantrel::media
