// The song of the preview: read from the file named by the app state's song path, played on the
// scene's audio source and kept in the app state for the export.
#pragma once

#include <memory>
#include <string>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_clip_request.h"
#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/reflect.h"
#include "module/published.h"

namespace vantrel {

class ThemeMusicHandle : public RoutineBehaviour, public Published<ThemeMusicHandle> {
  VANTREL_OBJECT(ThemeMusicHandle, RoutineBehaviour)
 public:

  /// Plays the song in the preview; set by the scene.
  Ref<AudioSource> audioSourceMp3;
  /// The clip of the last song that was loaded.
  Ref<AudioClip> audioClips;
  /// The path of the song being loaded.
  std::string musicDir;
  /// The read of the song file; one slot shared by all loads, so a later load takes over.
  std::shared_ptr<AudioClipRequest> audioLoader;

  void Awake() override;

  /// Plays (resumes after a pause, starts over after a stop).
  void PlaySdcardMusic();
  void PauseSdcardMusic();
  void StopSdcardMusic();
  /// Reads the song named by the app state's audioPath and plays it once read.
  void LoadMusic();

  Routine DownloadPlaylist();

 private:
  /// The path the playing song was read from (empty until a song has been read).
  std::string loadedPath_;
};

}  // namespace vantrel
