#include "module/content/theme_music_handle.h"

#include "engine/core/log.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/module.h"
#include "module/published.h"

namespace vantrel {

VANTREL_REGISTER(ThemeMusicHandle) {
  t.staticField("instance", &ThemeMusicHandle::instance);
  t.field("audioSourceMp3", &ThemeMusicHandle::audioSourceMp3);
  t.field("audioClips", &ThemeMusicHandle::audioClips);
  t.field("musicDir", &ThemeMusicHandle::musicDir);
  t.op("PlaySdcardMusic", &ThemeMusicHandle::PlaySdcardMusic);
  t.op("PauseSdcardMusic", &ThemeMusicHandle::PauseSdcardMusic);
  t.op("StopSdcardMusic", &ThemeMusicHandle::StopSdcardMusic);
  t.op("LoadMusic", &ThemeMusicHandle::LoadMusic);
  t.op("DownloadPlaylist", &ThemeMusicHandle::DownloadPlaylist);
}

namespace {
AudioSource& source(const Ref<AudioSource>& s) {
  if (!s) throw NullReferenceException("the music player has no audio source");
  return *s;
}

}  // namespace

void ThemeMusicHandle::Awake() {
  if (!instance) publish();
}

void ThemeMusicHandle::PlaySdcardMusic() { source(audioSourceMp3).Play(); }
void ThemeMusicHandle::PauseSdcardMusic() { source(audioSourceMp3).Pause(); }
void ThemeMusicHandle::StopSdcardMusic() { source(audioSourceMp3).Stop(); }

void ThemeMusicHandle::LoadMusic() {
  musicDir = published<dontDestroyScript>("no app state").audioPath;
  StartCoroutine("DownloadPlaylist", DownloadPlaylist());
}

Routine ThemeMusicHandle::DownloadPlaylist() {
  audioLoader = AudioClipRequest::GetAudioClip("file://" + musicDir);
  // At least one frame later, never in the frame the read started in: a decode that happened to
  // finish before the first look would otherwise move the song a frame earlier.
  co_await WaitUntilDone(audioLoader);
  const bool ok = guarded("LoadMusic EX", [&] {
    Ref<AudioClip> clip = audioLoader->GetContent();
    audioClips = clip;
    AudioSource& s = source(audioSourceMp3);
    s.setClip(clip);
    published<dontDestroyScript>("no app state").FinalAudioClip = clip;
    s.Play();
  });
  if (ok) {
    loadedPath_ = musicDir;
    co_return;
  }
  if (dontDestroyScript::instance && dontDestroyScript::instance->FinalAudioClip && !loadedPath_.empty()) {
    // A song that cannot be read does not take the place of the one the user had: that one stays
    // the project's song (for respawns and the export) and plays on.
    logLine("The song could not be read from \"" + audioLoader->url() + "\"; the song before it plays on");
    dontDestroyScript::instance->audioPath = loadedPath_;
    guarded("LoadMusic EX", [&] {
      AudioSource& s = source(audioSourceMp3);
      s.setClip(dontDestroyScript::instance->FinalAudioClip);
      s.Play();
    });
  }
  if (dontDestroyScript::instance && dontDestroyScript::instance->isDailogOpen) {
    // Nothing will follow this read; the user is not left behind the host's modal dialog.
    logLine("The song could not be read from \"" + audioLoader->url() + "\"; closing the waiting dialog");
    dontDestroyScript::instance->CloseWaitingDailog();
  }
}

}  // namespace vantrel
