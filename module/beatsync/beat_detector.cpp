/*
 * Turns the playing song into beat events and drives a separate level meter. Spectrolizer writes
 * one static number, spectrumValue; every SoundSyncer reads it in its own update and detects
 * crossings of its threshold, so the two are linked only through that value. ImageFill takes no
 * part in this and reads the fill amount of its own image.
 */
#include "module/beatsync/beat_detector.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "engine/ui/image.h"
#include "engine/audio/audio_source.h"
#include "module/module.h"
#include "module/published.h"

namespace vantrel {

float Spectrolizer::spectrumValue = 0;

namespace {
constexpr int kSpectrumBins = 128;
// The initializer registers the reset while static objects are set up; spectrumValue is static and
// would otherwise outlive the components that wrote it.
const bool kReset = module::addResetStep([] { Spectrolizer::spectrumValue = 0; });
}  // namespace

VANTREL_REGISTER_RECORD(SpectrolizerSettings) {
  t.field("speed", &SpectrolizerSettings::speed);
  t.field("normalizeLoudness", &SpectrolizerSettings::normalizeLoudness);
}

VANTREL_REGISTER(Spectrolizer) {
  t.staticField("spectrumValue", &Spectrolizer::spectrumValue);
  t.flatten<SpectrolizerSettings>();
}

float Spectrolizer::loudnessGain(std::optional<double> lufs) {
  if (!lufs || !std::isfinite(*lufs)) return 1.0f;
  // A song at -20 LUFS needs +6 dB, a gain of about 2; one at -50 would need 36 dB, is held to 20
  // and gets a gain of 10.
  const double db = std::clamp(kReferenceLufs - *lufs, -kMaxGainDb, kMaxGainDb);
  return static_cast<float>(std::pow(10.0, db / 20.0));
}

// The size matters: Update passes the whole vector as the span to be filled.
void Spectrolizer::Awake() { m_audioSpectrum.assign(kSpectrumBins, 0.0f); }

void Spectrolizer::Update() {
  AudioSource* source = spectrumSource();
  if (!source) return;
  source->GetSpectrumData(std::span<float>(m_audioSpectrum), 0, FFTWindow::Hamming);
  if (normalizeLoudness) {
    // The transform is linear: scaling the bands is scaling the signal before it.
    const Ref<AudioClip> clip = source->clip();
    const float gain = loudnessGain(clip ? clip->loudnessLufs() : std::nullopt);
    if (gain != 1.0f)
      for (float& band : m_audioSpectrum) band *= gain;
  }
  // speed affects the published value only, so spectrum() returns the bands with the loudness gain
  // but without speed.
  if (!m_audioSpectrum.empty()) spectrumValue = m_audioSpectrum[0] * speed;
}

VANTREL_REGISTER(SoundSyncer) {
  t.field("Beats", &SoundSyncer::Beats);
  t.field("timeStep", &SoundSyncer::timeStep);
  t.field("timeToBeat", &SoundSyncer::timeToBeat);
  t.field("restSmoothTime", &SoundSyncer::restSmoothTime);
  t.readOnly<float>("m_previousAudioValue", &SoundSyncer::previousAudioValue);
  t.readOnly<float>("m_audioValue", &SoundSyncer::audioValue);
  t.readOnly<float>("m_timer", &SoundSyncer::beatTimer);
  t.readOnly<bool>("m_isBeat", &SoundSyncer::isBeat);
}

// The zeroed timer enforces timeStep between beats; an override that neither calls this nor clears
// m_timer loses that spacing.
void SoundSyncer::OnBeat() {
  m_timer = 0;
  m_isBeat = true;
}

void SoundSyncer::OnUpdate() {
  // The old value must be saved before the new one is read, or no crossing could be seen. With
  // Beats at 10, 8 to 12 fires the second test and 12 to 9 the first.
  m_previousAudioValue = m_audioValue;
  m_audioValue = Spectrolizer::spectrumValue;
  // A value equal to the threshold counts as below it; comparisons with NaN are false.
  if (m_previousAudioValue > Beats && m_audioValue <= Beats && m_timer > timeStep) OnBeat();
  if (m_previousAudioValue <= Beats && m_audioValue > Beats && m_timer > timeStep) OnBeat();
  m_timer += Time::deltaTime();
}

void SoundSyncer::restart(const char* name, Routine r) {
  // Stopping first keeps two transitions of the same name from writing one property at once.
  StopCoroutine(name);
  StartCoroutine(std::string(name), std::move(r));
}

VANTREL_REGISTER(ImageFill) { t.field("_Object", &ImageFill::_Object); }

void ImageFill::Start() {
  const size_t n = _Object.size();
  _value.assign(n, 0.0f);
  // Four segments get 0.25, 0.5, 0.75 and 1. The comparison in Update is strict, so a fill of 0.5
  // shows only the first. With no segments the loop does not run and step is unused.
  const float step = 1.0f / static_cast<float>(n);
  for (size_t i = 0; i < n; ++i) _value[i] = step * static_cast<float>(i + 1);
}

void ImageFill::Update() {
  Ref<Image> image = GetComponent<Image>();
  if (!image) return;
  const float fill = image->fillAmount();
  // Thresholds are computed once in Start, so the smaller size guards against a segment list that
  // has changed since.
  const size_t n = std::min(_Object.size(), _value.size());
  for (size_t i = 0; i < n; ++i)
    if (_Object[i]) _Object[i]->SetActive(_value[i] < fill);
}

}  // namespace vantrel
