// The recording controller of the output scene: names the file, records what the scene's main
// camera renders (and, when it records the song itself, what the song source plays) into an MP4
// file, pauses and resumes with the app, stops at the end of the theme and hands the finished
// file to the host app.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/record/audio_input.h"
#include "engine/record/camera_input.h"
#include "engine/record/mp4_recorder.h"
#include "engine/record/recording_clock.h"
#include "engine/scene2d/camera.h"
#include "module/published.h"

namespace vantrel {

/// "Vantrel-" + ddMMyy-HHmmss + ".mp4", the hours on the 24-hour clock (00 to 23): on a 12-hour
/// clock without AM/PM, recordings twelve hours apart would share a name.
std::string recordingFileName(const std::tm& localTime);

class ReplayCam : public RoutineBehaviour, public Published<ReplayCam> {
  VANTREL_OBJECT(ReplayCam, RoutineBehaviour)
 public:
  /// A desktop host's choice of song path, applied over the scene's `recordMicrophone` by every
  /// controller created while it is set (false: the host muxes the song). A host setting: the
  /// module's reset leaves it alone.
  static std::optional<bool> recordMicrophoneSetting;
  /// A desktop host's adjustment of the recorder's settings (the encoder's threads, or one segment
  /// of a recording made in parts), applied by every StartRecording while set; what it throws
  /// fails the start. A host setting: the module's reset leaves it alone.
  static std::function<void(media::RecorderOptions&)> recorderSetting;

  int videoWidth = 720;
  int videoHeight = 1280;
  /// True: the song is recorded into the video here; false: the host adds it afterwards.
  bool recordMicrophone = true;
  /// Plays the song while recording.
  Ref<AudioSource> microphoneSource;
  std::unique_ptr<media::MP4Recorder> videoRecorder;
  std::shared_ptr<media::RecordingClock> Clock;
  std::unique_ptr<media::CameraInput> cameraInput;
  std::unique_ptr<media::AudioInput> audioInput;
  bool IsRecording = false;
  std::string filename;
  /// The app is paused or lost focus; kept for the record.
  bool isPaused = false;

  /// The camera recorded: the enabled camera of the object tagged "MainCamera". Throws when there
  /// is none.
  static Ref<Camera> mainCamera();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationFocus(bool focused) override;

  /// Starts a recording. Failures before the host call (recorder, camera input) reach the caller.
  void StartRecording();
  void StopRecording();
  void PauseRecording(std::string ignored);
  void ResumeRecording(std::string ignored);
  /// Hands the finished file to the host app (the path is only logged).
  void OnReplay(std::string path);

  /// Ends an export that cannot go on: logs "Video export failed: " + reason, shows it to the user,
  /// drops a running recording without handing it over, and returns to the preview scene (whose
  /// controller then asks the host for the project again).
  static void abandonExport(const std::string& reason);

  /// Whether a running recording is capturing (false while paused or idle).
  bool capturing() const { return IsRecording && !paused_; }

 private:
  /// What the hand-over needs, taken when the recording starts: the completion runs on the
  /// recorder's thread and reads only this.
  struct HandOver {
    bool withAudio = true;
    std::string audioPath, directory, fileName, songSource;
    std::weak_ptr<media::RecorderCore> core;
    /// Set when the export is abandoned: the file is not handed over.
    std::atomic<bool> dropped{false};
    /// The player is told of the hand-over still to come (see StopRecording).
    std::atomic<bool> pending{false};
    /// Set by the completion when the file is unusable; read on the main thread.
    std::mutex mutex;
    std::string failure;
    bool failed = false;
  };
  static void handOver(HandOver& h, const std::string& path);
  void startSong();
  void dropRecording();

  bool paused_ = false;
  std::shared_ptr<HandOver> handOver_;
};

}  // namespace vantrel
