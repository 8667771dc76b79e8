/*
 * Records the main camera to an MP4 file and hands the result to the host. StartRecording builds a
 * clock, a hand-over record, the recorder and its inputs, and starts the song; StopRecording
 * closes the inputs and disposes the recorder, whose callback then runs handOver. That callback
 * works on the shared hand-over record and not on the component, because it may run on the
 * recorder's thread. A failure is left in the record under its mutex, and Update picks it up and
 * abandons the export.
 */
#include "module/export/replay_cam.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "engine/audio/audio_settings.h"
#include "engine/core/application.h"
#include "engine/core/background.h"
#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "engine/record/recorder_core.h"
#include "module/animation/photo_slots.h"
#include "module/bridge/audio_load.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/bridge/host_call.h"
#include "module/content/load_overlay_frame.h"
#include "module/module.h"
#include "module/preview/preview_controller.h"
#include "module/timing/time_text.h"

namespace vantrel {

// Both settings are shared by all instances: the first, when it has a value, replaces
// recordMicrophone in Awake; the second can adjust the options just before each recorder is built.
std::optional<bool> ReplayCam::recordMicrophoneSetting;
std::function<void(media::RecorderOptions&)> ReplayCam::recorderSetting;

namespace {
// Bitrate of a recording whose quality is none of 720, 480 and 360.
constexpr int kFallbackBitrate = 5961600;
constexpr float kFrameRate = 30.0f;

std::tm localNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}
}  // namespace

VANTREL_REGISTER(ReplayCam) {
  t.staticField("instance", &ReplayCam::instance);
  t.field("videoWidth", &ReplayCam::videoWidth);
  t.field("videoHeight", &ReplayCam::videoHeight);
  t.field("recordMicrophone", &ReplayCam::recordMicrophone);
  t.field("microphoneSource", &ReplayCam::microphoneSource);
  t.field("IsRecording", &ReplayCam::IsRecording);
  t.field("filename", &ReplayCam::filename);
  t.field("isPaused", &ReplayCam::isPaused);
  t.op("StartRecording", &ReplayCam::StartRecording);
  t.op("StopRecording", &ReplayCam::StopRecording);
  t.op("PauseRecording", &ReplayCam::PauseRecording);
  t.op("ResumeRecording", &ReplayCam::ResumeRecording);
}

// The stamp has 13 characters, well within the buffer. It begins with the day, so sorting by name
// does not give the order of recording across months.
std::string recordingFileName(const std::tm& t) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d%m%y-%H%M%S", &t);
  return std::string("Vantrel-") + stamp + ".mp4";
}

// Returns the first enabled camera on the tagged objects and passes over disabled ones. It throws
// when there is none, so callers never get an empty reference.
Ref<Camera> ReplayCam::mainCamera() {
  for (const Ref<GameObject>& go : GameObject::FindGameObjectsWithTag("MainCamera"))
    for (const Ref<Camera>& cam : go->GetComponents<Camera>())
      if (cam->enabled()) return cam;
  throw NullReferenceException("no enabled camera is tagged \"MainCamera\"");
}

void ReplayCam::Awake() {
  if (!instance) publish();
  if (recordMicrophoneSetting) recordMicrophone = *recordMicrophoneSetting;
  Screen::setFullScreen(true);
}

void ReplayCam::StartRecording() {
  filename = recordingFileName(localNow());
  IsRecording = true;
  paused_ = false;
  Clock = std::make_shared<media::RecordingClock>();

  // Both stay 0 without the microphone option: no audio input is made then, and the host is given
  // the song's path instead.
  int sampleRate = 0, channels = 0;
  if (recordMicrophone) {
    sampleRate = AudioSettings::outputSampleRate();
    channels = static_cast<int>(AudioSettings::speakerMode());
  }
  dontDestroyScript& app = appState();

  // Holds the song and folder as they are now, so a later change in the app state does not alter
  // what this recording hands over. The recorder's callback shares ownership, which keeps the
  // record alive after a new start replaces handOver_.
  auto h = std::make_shared<HandOver>();
  h->withAudio = recordMicrophone;
  h->audioPath = app.audioPath;
  h->directory = Application::persistentDataPath();
  h->fileName = filename;
  h->songSource = dontDestroyScript::SDCardorDefalt;
  // A recording still finishing from an earlier start is left to hand itself over.
  handOver_ = h;
  // Under a fixed step (an export on the desktop) the same project gives the same file.
  media::RecorderOptions options;
  options.repeatable = Clock->followsFrameClock();
  if (recorderSetting) recorderSetting(options);
  videoRecorder = std::make_unique<media::MP4Recorder>(
      videoWidth, videoHeight, kFrameRate, sampleRate, channels,
      [h](const std::string& path) { handOver(*h, path); }, app.qualitySelect, filename, kFallbackBitrate, 1.0f,
      options);
  // A link that does not keep the core alive: handOver has to lock it and skips the outcome check
  // when the core is gone.
  h->core = videoRecorder->core();
  // The recorder never writes over an existing file: when the name is taken (two recordings in
  // one second) it records under a suffixed one, which is the name handed over.
  filename = std::filesystem::path(videoRecorder->path()).filename().string();
  h->fileName = filename;
  cameraInput = std::make_unique<media::CameraInput>(*videoRecorder, Clock, std::vector<Ref<Camera>>{mainCamera()});

  startSong();

  if (recordMicrophone) {
    audioInput = std::make_unique<media::AudioInput>(*videoRecorder, Clock, microphoneSource, false);
  } else {
    callHost("Android Method Call EX :", "prepareSongForCreateVideo",
             {javaString(app.audioPath), javaString(Application::persistentDataPath()), javaString(filename),
              javaString(dontDestroyScript::SDCardorDefalt), javaString(floatText(dontDestroyScript::totalThemeTime))});
  }
}

// Plays the song from its first sample, looped so that a recording longer than the song is not
// left silent. A failure is caught here, so StartRecording carries on without the song.
void ReplayCam::startSong() {
  guarded("Start microphone Ex: ", [&] {
    if (!microphoneSource) throw NullReferenceException("no song source (microphoneSource)");
    microphoneSource->setClip(appState().FinalAudioClip);
    microphoneSource->setTimeSamples(0);
    microphoneSource->setLoop(true);
    microphoneSource->Play();
  });
}

void ReplayCam::StopRecording() {
  guarded(" Stop video recording Ex :", [&] {
    IsRecording = false;
    if (recordMicrophone) {
      if (!audioInput) throw NullReferenceException("no audio input");
      audioInput->dispose();
    }
    if (!microphoneSource) throw NullReferenceException("no song source (microphoneSource)");
    microphoneSource->Stop();
    if (cameraInput) cameraInput->dispose();
    if (!videoRecorder) throw NullReferenceException("no recorder");
    // A second stop finds the recorder disposed and does nothing more. The pending mark is set
    // before dispose because the callback may arrive while dispose runs, and it ends the
    // background work only if it finds the mark; exchange keeps begin and end in pairs.
    if (!videoRecorder->isDisposed()) {
      // Under a fixed step the next frame waits for the hand-over, so it always comes between the
      // same two frames; in real time nothing waits.
      if (handOver_ && !handOver_->pending.exchange(true)) BackgroundWork::begin();
      videoRecorder->dispose();
    }
  });
}

// Pausing stops the clock and drops the camera input but keeps the recorder, so the same file
// continues after ResumeRecording makes a new input. The paused_ flag belongs to the recording,
// while isPaused follows the application. The string argument is ignored.
void ReplayCam::PauseRecording(std::string) {
  logLine("Recording Pause Call From Out Side");
  if (!IsRecording || paused_) return;
  guarded("Pause REC Ex : ", [&] {
    if (!Clock) throw NullReferenceException("no recording clock");
    Clock->setPaused(true);
    if (cameraInput) cameraInput->dispose();
    cameraInput.reset();
    paused_ = true;
  });
}

void ReplayCam::ResumeRecording(std::string) {
  logLine("Recording Resume Call From Out Side");
  // Lets the focus handler call this freely: without a paused recording it does nothing.
  if (!IsRecording || !paused_) return;
  guarded("Resume REC EX : ", [&] {
    if (!Clock || !videoRecorder) throw NullReferenceException("no recording to resume");
    Clock->setPaused(false);
    cameraInput = std::make_unique<media::CameraInput>(*videoRecorder, Clock, std::vector<Ref<Camera>>{mainCamera()});
    paused_ = false;
  });
}

// The application's pause event pauses the recording, but its end does not resume it; that happens
// when the focus returns.
void ReplayCam::OnApplicationPause(bool paused) {
  isPaused = paused;
  if (paused) PauseRecording("");
}

void ReplayCam::OnApplicationFocus(bool focused) {
  if (focused) ResumeRecording("");
  isPaused = !focused;
}

// Builds a hand-over from the current state for a file named by the caller. It has no recorder
// core, so handOver tells the host without checking an outcome.
void ReplayCam::OnReplay(std::string path) {
  HandOver h;
  h.withAudio = recordMicrophone;
  h.directory = Application::persistentDataPath();
  h.fileName = filename;
  h.songSource = dontDestroyScript::SDCardorDefalt;
  if (dontDestroyScript::instance) h.audioPath = dontDestroyScript::instance->audioPath;
  handOver(h, path);
}

void ReplayCam::handOver(HandOver& h, const std::string& path) {
  // Ends the background work on every way out, including the early returns, and only when
  // StopRecording had begun it.
  struct Done {
    HandOver& h;
    ~Done() {
      if (h.pending.exchange(false)) BackgroundWork::end();
    }
  } done{h};
  logLine("Recording finished : " + path);
  if (h.dropped) return;
  // A file the recorder could not finish, or one without a single picture, is not a video: the
  // host is not told it has one.
  if (auto core = h.core.lock()) {
    const media::RecordingOutcome outcome = core->outcome();
    std::string problem;
    if (!outcome.fileWritten) problem = outcome.error.empty() ? "the file could not be written" : outcome.error;
    else if (outcome.videoFrames == 0) problem = "no frame was recorded";
    if (!problem.empty()) {
      std::lock_guard lock(h.mutex);
      h.failure = "the recording failed: " + problem;
      h.failed = true;
      return;
    }
  }
  // Set before the host is called, so an answer that arrives during the call already finds it.
  AudioLoad::answerAwaited = true;
  try {
    if (h.withAudio) {
      callHostUnguarded("WithAudiocreateVideo", {javaString(h.directory), javaString(h.fileName)});
    } else {
      callHostUnguarded("createVideo", {javaString(h.audioPath), javaString(h.directory), javaString(h.fileName),
                                        javaString(h.songSource)});
    }
  } catch (const JavaException& e) {
    logLine(std::string("Error  createVideo === ") + e.what());
  } catch (...) {
    logLine(" addAudioSuccess method call EX : " + currentExceptionMessage());
  }
}

void ReplayCam::Update() {
  // The recorder reports an unusable file on its own thread; the export ends here.
  if (!handOver_) return;
  // The text is copied and the flag cleared under the lock, so a failure is handled once. The lock
  // is released before abandonExport, which can wait several seconds for the recorder.
  std::string failure;
  {
    std::lock_guard lock(handOver_->mutex);
    if (!handOver_->failed) return;
    failure = handOver_->failure;
    handOver_->failed = false;
  }
  abandonExport(failure);
}

void ReplayCam::dropRecording() {
  // Marked first, so a callback triggered by the dispose below returns without telling the host
  // about a file that is about to be deleted.
  if (handOver_) handOver_->dropped = true;
  IsRecording = false;
  paused_ = false;
  if (audioInput) audioInput->dispose();
  if (cameraInput) cameraInput->dispose();
  if (microphoneSource) guarded("Stop microphone Ex: ", [&] { microphoneSource->Stop(); });
  if (videoRecorder) {
    const std::string path = videoRecorder->path();
    videoRecorder->dispose();
    // The file is removed after the recorder has finished with it or ten seconds have passed. The
    // error code keeps a failed removal from throwing.
    videoRecorder->waitUntilFinished(std::chrono::seconds(10));
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

void ReplayCam::OnDestroy() {
  // A recording still running when its scene ends is not a finished video, and a hand-over
  // still pending has nobody left to answer it: neither is handed over. The recorder's thread is
  // joined here, while the player still runs.
  if (handOver_) {
    if (IsRecording) logLine("Recording dropped with its scene : " + filename);
    handOver_->dropped = true;
  }
  IsRecording = false;
  if (audioInput) audioInput->dispose();
  if (cameraInput) cameraInput->dispose();
  // The inputs were built on a reference to the recorder, so they are destroyed before it.
  audioInput.reset();
  cameraInput.reset();
  videoRecorder.reset();
}

void ReplayCam::abandonExport(const std::string& reason) {
  const std::string message = "Video export failed: " + reason;
  logLine(message);
  if (ReplayCam::instance) ReplayCam::instance->dropRecording();
  // The message and the return to the menu are guarded separately, so a toast that fails does not
  // keep the user in the export scene.
  guarded("Export failure toast Ex : ", [&] { appState().showToastOnUiThread(message); });
  guarded("Export failure return Ex : ", [] {
    dontDestroyScript& app = appState();
    app.isGotoPlayer = true;
    app.isWaterMarkRemove = false;
    app.IsFrame = false;
    app.isOverlay = false;
    app.startProgress = false;
    // Time runs at normal speed again before the menu loads, whatever scale the export left.
    Time::setTimeScale(1);
    SceneManager::LoadScene("MainMenuScene");
  });
}

}  // namespace vantrel
