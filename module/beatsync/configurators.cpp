#include "module/beatsync/configurators.h"

#include "engine/core/reflect.h"

namespace vantrel {

namespace {

/// Registers a new synchronizer in the template's record. The user-setting list is filled only
/// for synchronizers affected by user settings; the list of all synchronizers always, when the
/// record is there.
template <class S>
void registerIn(const Ref<ParticleData>& record, bool affected, const Ref<S>& s,
                std::vector<Ref<S>> SynchronizablePlugins::*list) {
  if (!record) return;
  if (affected) (record->_SynchronizablePlugins.*list).push_back(s);
  (record->AllUsedSynchronizablePlugins.*list).push_back(s);
}

}  // namespace

VANTREL_REGISTER(AddInSpectrolizer) {
  t.field("speed", &AddInSpectrolizer::speed);
  t.field("normalizeLoudness", &AddInSpectrolizer::normalizeLoudness);
}

void AddInSpectrolizer::Start() {
  added_ = gameObject()->AddComponent<Spectrolizer>();
  added_->speed = speed;
  added_->normalizeLoudness = normalizeLoudness;
}

VANTREL_REGISTER(AddInSynchronizeColor) {
  t.field("Beats", &AddInSynchronizeColor::Beats);
  t.field("UseWithoutSelf", &AddInSynchronizeColor::UseWithoutSelf);
  t.field("beatColors", &AddInSynchronizeColor::beatColors);
  t.field("restColor", &AddInSynchronizeColor::restColor);
  t.field("_ImageList", &AddInSynchronizeColor::_ImageList);
  t.field("_TextList", &AddInSynchronizeColor::_TextList);
  t.field("_ParticleSystem", &AddInSynchronizeColor::_ParticleSystem);
  t.field("_Lights", &AddInSynchronizeColor::_Lights);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizeColor::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizeColor::_TemplateData);
}

void AddInSynchronizeColor::Start() {
  added_ = gameObject()->AddComponent<SynchronizeColor>();
  SynchronizeColor& s = *added_;
  s.Beats = Beats;
  s.UseWithoutSelf = UseWithoutSelf;
  s.beatColors = beatColors;
  s.restColor = restColor;
  s._ImageList = _ImageList;
  s._TextList = _TextList;
  s._ParticleSystem = _ParticleSystem;
  s._Lights = _Lights;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizeColors);
}

VANTREL_REGISTER(AddInSynchronizeFlare) {
  t.field("Beats", &AddInSynchronizeFlare::Beats);
  t.field("beatBrightness", &AddInSynchronizeFlare::beatBrightness);
  t.field("restBrightness", &AddInSynchronizeFlare::restBrightness);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizeFlare::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizeFlare::_TemplateData);
}

void AddInSynchronizeFlare::Start() {
  added_ = gameObject()->AddComponent<SynchronizeFlare>();
  SynchronizeFlare& s = *added_;
  s.Beats = Beats;
  s.beatBrightness = beatBrightness;
  s.restBrightness = restBrightness;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizeFlare);
}

VANTREL_REGISTER(AddInSynchronizeImageFill) {
  t.field("Beats", &AddInSynchronizeImageFill::Beats);
  t.field("BeatAmount", &AddInSynchronizeImageFill::BeatAmount);
  t.field("RestAmount", &AddInSynchronizeImageFill::RestAmount);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizeImageFill::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizeImageFill::_TemplateData);
}

void AddInSynchronizeImageFill::Start() {
  added_ = gameObject()->AddComponent<SynchronizeImageFill>();
  SynchronizeImageFill& s = *added_;
  s.Beats = Beats;
  s.BeatAmount = BeatAmount;
  s.RestAmount = RestAmount;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizeImageFill);
}

VANTREL_REGISTER(AddInSynchronizeLight) {
  t.field("Beats", &AddInSynchronizeLight::Beats);
  t.field("beatIntensity", &AddInSynchronizeLight::beatIntensity);
  t.field("restIntensity", &AddInSynchronizeLight::restIntensity);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizeLight::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizeLight::_TemplateData);
}

void AddInSynchronizeLight::Start() {
  added_ = gameObject()->AddComponent<SynchronizeLight>();
  SynchronizeLight& s = *added_;
  s.Beats = Beats;
  s.beatIntensity = beatIntensity;
  s.restIntensity = restIntensity;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizeLight);
}

VANTREL_REGISTER(AddInSynchronizeParticle) {
  t.field("Beats", &AddInSynchronizeParticle::Beats);
  t.field("beatSimulation", &AddInSynchronizeParticle::beatSimulation);
  t.field("restSimulation", &AddInSynchronizeParticle::restSimulation);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizeParticle::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizeParticle::_TemplateData);
}

void AddInSynchronizeParticle::Start() {
  added_ = gameObject()->AddComponent<SynchronizeParticle>();
  SynchronizeParticle& s = *added_;
  s.Beats = Beats;
  s.beatSimulation = beatSimulation;
  s.restSimulation = restSimulation;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizeParticle);
}

VANTREL_REGISTER(AddInSynchronizeParticleNoice) {
  t.field("Beats", &AddInSynchronizeParticleNoice::Beats);
  t.field("beatNoice", &AddInSynchronizeParticleNoice::beatNoice);
  t.field("restNoice", &AddInSynchronizeParticleNoice::restNoice);
  t.field("_beatNoice", &AddInSynchronizeParticleNoice::_beatNoice);
  t.field("_restNoice", &AddInSynchronizeParticleNoice::_restNoice);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizeParticleNoice::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizeParticleNoice::_TemplateData);
}

void AddInSynchronizeParticleNoice::Start() {
  added_ = gameObject()->AddComponent<SynchronizeParticleNoice>();
  SynchronizeParticleNoice& s = *added_;
  s.Beats = Beats;
  s.beatNoice = beatNoice;
  s.restNoice = restNoice;
  s._beatNoice = _beatNoice;
  s._restNoice = _restNoice;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizeParticleNoice);
}

VANTREL_REGISTER(AddInSynchronizeParticleSize) {
  t.field("Beats", &AddInSynchronizeParticleSize::Beats);
  t.field("_SelectAxis", &AddInSynchronizeParticleSize::_SelectAxis);
  t.field("beatSize", &AddInSynchronizeParticleSize::beatSize);
  t.field("restSize", &AddInSynchronizeParticleSize::restSize);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizeParticleSize::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizeParticleSize::_TemplateData);
}

void AddInSynchronizeParticleSize::Start() {
  added_ = gameObject()->AddComponent<SynchronizeParticleSize>();
  SynchronizeParticleSize& s = *added_;
  s.Beats = Beats;
  s._SelectAxis = _SelectAxis;
  s.beatSize = beatSize;
  s.restSize = restSize;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizeParticleSize);
}

VANTREL_REGISTER(AddInSynchronizePosition) {
  t.field("Beats", &AddInSynchronizePosition::Beats);
  t.field("beatPos", &AddInSynchronizePosition::beatPos);
  t.field("restPos", &AddInSynchronizePosition::restPos);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizePosition::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizePosition::_TemplateData);
}

void AddInSynchronizePosition::Start() {
  added_ = gameObject()->AddComponent<SynchronizePosition>();
  SynchronizePosition& s = *added_;
  s.Beats = Beats;
  s.beatPos = beatPos;
  s.restPos = restPos;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizePosition);
}

VANTREL_REGISTER(AddInSynchronizeRotation) {
  t.field("Beats", &AddInSynchronizeRotation::Beats);
  t.field("beatSpeed", &AddInSynchronizeRotation::beatSpeed);
  t.field("restSpeed", &AddInSynchronizeRotation::restSpeed);
  t.field("ClockWise", &AddInSynchronizeRotation::ClockWise);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizeRotation::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizeRotation::_TemplateData);
}

void AddInSynchronizeRotation::Start() {
  added_ = gameObject()->AddComponent<SynchronizeRotation>();
  SynchronizeRotation& s = *added_;
  s.Beats = Beats;
  s.beatSpeed = beatSpeed;
  s.restSpeed = restSpeed;
  s.ClockWise = ClockWise;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizeRotation);
}

VANTREL_REGISTER(AddInSynchronizeScale) {
  t.field("Beats", &AddInSynchronizeScale::Beats);
  t.field("beatScale", &AddInSynchronizeScale::beatScale);
  t.field("restScale", &AddInSynchronizeScale::restScale);
  t.field("_ScaleOnAxis", &AddInSynchronizeScale::_ScaleOnAxis);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizeScale::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizeScale::_TemplateData);
}

void AddInSynchronizeScale::Start() {
  added_ = gameObject()->AddComponent<SynchronizeScale>();
  SynchronizeScale& s = *added_;
  s.Beats = Beats;
  s.beatScale = beatScale;
  s.restScale = restScale;
  s._ScaleOnAxis = _ScaleOnAxis;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizeScale);
}

VANTREL_REGISTER(AddInSynchronizeUIGradient) {
  t.field("Beats", &AddInSynchronizeUIGradient::Beats);
  t.field("IsSynchronizeOffset", &AddInSynchronizeUIGradient::IsSynchronizeOffset);
  t.field("IsSynchronizeVerticleHorizontalOffset", &AddInSynchronizeUIGradient::IsSynchronizeVerticleHorizontalOffset);
  t.field("IsSynchronizeRotation", &AddInSynchronizeUIGradient::IsSynchronizeRotation);
  t.field("IsSynchronizeTwoColor", &AddInSynchronizeUIGradient::IsSynchronizeTwoColor);
  t.field("IsSynchronizeFourColor", &AddInSynchronizeUIGradient::IsSynchronizeFourColor);
  t.field("beatOffset", &AddInSynchronizeUIGradient::beatOffset);
  t.field("restOffset", &AddInSynchronizeUIGradient::restOffset);
  t.field("VAndHBeatOffset", &AddInSynchronizeUIGradient::VAndHBeatOffset);
  t.field("VAndHRestOffset", &AddInSynchronizeUIGradient::VAndHRestOffset);
  t.field("Type", &AddInSynchronizeUIGradient::Type);
  t.field("beatRotation", &AddInSynchronizeUIGradient::beatRotation);
  t.field("restRotation", &AddInSynchronizeUIGradient::restRotation);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizeUIGradient::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizeUIGradient::_TemplateData);
}

void AddInSynchronizeUIGradient::Start() {
  added_ = gameObject()->AddComponent<SynchronizeUIGradient>();
  SynchronizeUIGradient& s = *added_;
  s.Beats = Beats;
  s.IsSynchronizeOffset = IsSynchronizeOffset;
  s.IsSynchronizeVerticleHorizontalOffset = IsSynchronizeVerticleHorizontalOffset;
  s.IsSynchronizeRotation = IsSynchronizeRotation;
  s.IsSynchronizeTwoColor = IsSynchronizeTwoColor;
  s.IsSynchronizeFourColor = IsSynchronizeFourColor;
  s.beatOffset = beatOffset;
  s.restOffset = restOffset;
  s.VAndHBeatOffset = VAndHBeatOffset;
  s.VAndHRestOffset = VAndHRestOffset;
  s.Type = Type;
  s.beatRotation = beatRotation;
  s.restRotation = restRotation;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizeUIGradient);
}

VANTREL_REGISTER(AddInSynchronizeUiEffectToneMode) {
  t.field("Beats", &AddInSynchronizeUiEffectToneMode::Beats);
  t.field("BeatAmount", &AddInSynchronizeUiEffectToneMode::BeatAmount);
  t.field("RestAmount", &AddInSynchronizeUiEffectToneMode::RestAmount);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizeUiEffectToneMode::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizeUiEffectToneMode::_TemplateData);
}

void AddInSynchronizeUiEffectToneMode::Start() {
  added_ = gameObject()->AddComponent<SynchronizeUiEffectToneMode>();
  SynchronizeUiEffectToneMode& s = *added_;
  s.Beats = Beats;
  s.BeatAmount = BeatAmount;
  s.RestAmount = RestAmount;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizeUiEffectToneMode);
}

VANTREL_REGISTER(AddInSynchronizeVibration) {
  t.field("Beat", &AddInSynchronizeVibration::Beat);
  t.field("beatVibration", &AddInSynchronizeVibration::beatVibration);
  t.field("restVibration", &AddInSynchronizeVibration::restVibration);
  t.field("_IsAffectedToUserSetting", &AddInSynchronizeVibration::_IsAffectedToUserSetting);
  t.field("_TemplateData", &AddInSynchronizeVibration::_TemplateData);
}

void AddInSynchronizeVibration::Start() {
  added_ = gameObject()->AddComponent<SynchronizeVibration>();
  SynchronizeVibration& s = *added_;
  s.beatVibration = beatVibration;
  s.restVibration = restVibration;
  s._IsAffectedToUserSetting = _IsAffectedToUserSetting;
  registerIn(_TemplateData, _IsAffectedToUserSetting, added_, &SynchronizablePlugins::_SynchronizeVibration);
}

}  // namespace vantrel
