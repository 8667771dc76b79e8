/*
 * Connects the audio source component to the voice that does the playing. The component checks its
 * own state, keeps the clip and group handles for its getters, and hands the voice the data behind
 * them. Position, volume, loop and mute live in the voice alone. Waking hooks the audio system
 * into the current player's frame loop; enabling may start playback, and disabling or destroying
 * stops it.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <limits>

#include "engine/audio/audio_settings.h"
#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"

namespace vantrel {

// Properties go through their accessors so that a reflected write reaches the voice as well.
// playOnAwake can be a plain field because it is only read when the source is enabled.
VANTREL_REGISTER(AudioSource) {
  t.property<Ref<AudioClip>>("clip", &AudioSource::clip, &AudioSource::setClip);
  t.field("playOnAwake", &AudioSource::playOnAwake);
  t.property<bool>("loop", &AudioSource::loop, &AudioSource::setLoop);
  t.property<float>("volume", &AudioSource::volume, &AudioSource::setVolume);
  t.property<bool>("mute", &AudioSource::mute, &AudioSource::setMute);
  t.property<Ref<AudioMixerGroup>>("outputAudioMixerGroup", &AudioSource::outputAudioMixerGroup,
                                   &AudioSource::setOutputAudioMixerGroup);
  t.property<float>("time", &AudioSource::time, &AudioSource::setTime);
  t.property<int>("timeSamples", &AudioSource::timeSamples, &AudioSource::setTimeSamples);
  t.readOnly<bool>("isPlaying", &AudioSource::isPlaying);
  t.op("Play", &AudioSource::Play);
  t.op("Pause", &AudioSource::Pause);
  t.op("UnPause", &AudioSource::UnPause);
  t.op("Stop", &AudioSource::Stop);
}

// Made here and not in Awake, so clip, volume and the other settings can be applied before the
// source wakes.
AudioSource::AudioSource() : voice_(std::make_unique<audio::Voice>(audio::AudioSystem::instance())) {}

AudioSource::~AudioSource() = default;

void AudioSource::Awake() {
  // Attaching again to the same player returns early, so many sources can wake without adding more
  // hooks.
  if (Player* p = Player::currentOrNull()) AudioSettings::attach(*p);
}

void AudioSource::OnEnable() {
  // Runs at every enable, not just the first, so switching a source off and on plays its clip
  // again.
  if (playOnAwake && clip_.get()) Play();
}

void AudioSource::OnDisable() { voice_->stop(); }

void AudioSource::OnDestroy() { voice_->stop(); }

void AudioSource::setClip(Ref<AudioClip> c) {
  requireAlive();
  clip_ = std::move(c);
  // An empty handle passes null, which takes the clip away from the voice.
  voice_->setClip(clip_.get() ? clip_->data() : nullptr);
}

void AudioSource::Play() {
  requireAlive();
  if (!isActiveAndEnabled()) {
    logLine("Can not play a disabled audio source");
    return;
  }
  voice_->play();
}

void AudioSource::Pause() {
  requireAlive();
  voice_->pause();
}

void AudioSource::UnPause() {
  requireAlive();
  voice_->unpause();
}

void AudioSource::Stop() {
  requireAlive();
  voice_->stop();
}

// Answers false for a destroyed source, where the playback calls go through requireAlive.
bool AudioSource::isPlaying() const { return !isDestroyed() && voice_->isPlaying(); }

// A float gets coarse in long clips: at 600 seconds its steps are about 0.00006 s, nearly 3 frames
// at 48 kHz. timeSamples avoids this rounding.
float AudioSource::time() const { return static_cast<float>(voice_->timeSeconds()); }

void AudioSource::setTime(float seconds) {
  requireAlive();
  voice_->setTimeSeconds(seconds);
}

int AudioSource::timeSamples() const {
  // The voice counts in 64 bits; the result stops at the largest int, reached after about 12.4
  // hours at 48 kHz.
  return static_cast<int>(std::min<std::int64_t>(voice_->timeSamples(), std::numeric_limits<int>::max()));
}

void AudioSource::setTimeSamples(int frames) {
  requireAlive();
  voice_->setTimeSamples(frames);
}

bool AudioSource::loop() const { return voice_->loop(); }
void AudioSource::setLoop(bool on) { voice_->setLoop(on); }
float AudioSource::volume() const { return voice_->volume(); }
void AudioSource::setVolume(float v) { voice_->setVolume(v); }
bool AudioSource::mute() const { return voice_->mute(); }
void AudioSource::setMute(bool on) { voice_->setMute(on); }

void AudioSource::setOutputAudioMixerGroup(Ref<AudioMixerGroup> g) {
  group_ = std::move(g);
  voice_->setOutputGroup(group_.get() ? group_->group() : nullptr);
}

void AudioSource::GetSpectrumData(std::span<float> samples, int channel, FFTWindow window) {
  requireAlive();
  voice_->getSpectrumData(samples, channel, window);
}

void AudioSource::GetOutputData(std::span<float> samples, int channel) const {
  requireAlive();
  voice_->getOutputData(samples, channel);
}

int AudioSource::addTap(AudioTap tap) { return voice_->addTap(std::move(tap)); }
void AudioSource::removeTap(int id) { voice_->removeTap(id); }

}  // namespace vantrel
