/*
 * Drives colours, intensities, brightness, fill, tone and gradient values toward a beat value on
 * each beat and back toward a rest value in between. An OnBeat calls the base first and then hands
 * a named routine to restart; an OnUpdate calls the base update and relaxes only while m_isBeat is
 * clear. That flag is the switch between the two sides, and the colour and gradient routines
 * defined here clear it as their last step. SynchronizeColor also needs Start to have run, because
 * its routine and its update work on the targets cached there.
 */
#include "module/beatsync/look_synchronizers.h"

#include "engine/core/random.h"
#include "engine/core/reflect.h"

namespace vantrel {

namespace {

// Shared by the reads and writes of the tint, so a fade starts from the same property it changes.
constexpr const char* kTint = ParticleSystemRenderer::kTintColor;

/// The own material instance of an emitter's renderer; empty without emitter or renderer.
Ref<Material> materialOf(const Ref<ParticleSystem>& ps) {
  if (!ps) return {};
  Ref<ParticleSystemRenderer> r = ps->renderer();
  if (!r) return {};
  return r->material();
}

Color tintOf(Material* m) { return m->GetColor(kTint); }

}  // namespace

// ---------------------------------------------------------------- SynchronizeColor

VANTREL_REGISTER_RECORD(SynchronizeColorSettings) {
  t.field("UseWithoutSelf", &SynchronizeColorSettings::UseWithoutSelf);
  t.field("beatColors", &SynchronizeColorSettings::beatColors);
  t.field("restColor", &SynchronizeColorSettings::restColor);
  t.field("_ImageList", &SynchronizeColorSettings::_ImageList);
  t.field("_TextList", &SynchronizeColorSettings::_TextList);
  t.field("_ParticleSystem", &SynchronizeColorSettings::_ParticleSystem);
  t.field("_Lights", &SynchronizeColorSettings::_Lights);
  t.field("_IsAffectedToUserSetting", &SynchronizeColorSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizeColor) {
  t.flatten<SynchronizeColorSettings>();
  // These two fields belong to the component and not to the settings record, so copying a record
  // onto it leaves them untouched.
  t.field("_LigthType", &SynchronizeColor::_LigthType);
  t.field("_light2D", &SynchronizeColor::_light2D);
}

// Looks the components up again on each call and returns the first match. The order must stay the
// same as in Start, because callers use the result to choose which cached member to drive: an
// object with both an Image and a Text gives Own::Image, and Start has then filled only m_img.
SynchronizeColor::Own SynchronizeColor::ownKind() const {
  if (GetComponent<Image>()) return Own::Image;
  if (GetComponent<Text>()) return Own::Text;
  if (GetComponent<ParticleSystem>()) return Own::Particle;
  if (GetComponent<Light>()) return Own::Light;
  if (GetComponent<Light2D>()) return Own::Light2D;
  return Own::None;
}

// Fills at most one own-object target, the first one found, and does so in list mode too. The
// material list is appended to without being cleared, so Start is expected to run once.
void SynchronizeColor::Start() {
  if (auto img = GetComponent<Image>()) {
    m_img = img;
  } else if (auto txt = GetComponent<Text>()) {
    m_txt = txt;
  } else if (auto ps = GetComponent<ParticleSystem>()) {
    m_ParticleMaterial = materialOf(ps);
  } else if (auto light = GetComponent<Light>()) {
    m_Light = light;
  } else if (auto light2D = GetComponent<Light2D>()) {
    m_Light2D = light2D;
  }
  // The flag is read here once for the materials. If it is switched on after Start the material
  // list stays empty, and the loops over the emitters then skip them by their bounds checks.
  if (UseWithoutSelf) {
    // One entry per emitter (empty for an emitter without renderer), so indices stay aligned.
    for (const auto& ps : _ParticleSystem) _m_particleMaterial.push_back(materialOf(ps));
  }
}

void SynchronizeColor::OnBeat() {
  SoundSyncer::OnBeat();
  // White stands in for an empty list, which also keeps the index expression from running on it.
  // The index relies on the integer Range leaving out its upper bound: three colours give Range(0,
  // 3), and the valid indices are 0, 1 and 2. The same colour may come up twice in a row.
  const Color c = beatColors.empty() ? Color::white()
                                     : beatColors[static_cast<size_t>(Random::Range(0, static_cast<int>(beatColors.size())))];
  lastBeatColor_ = c;
  restart("MoveToColor", MoveToColor(c));
}

// The target is taken by value, so the coroutine keeps its own copy after OnBeat's local is gone.
// Both modes finish by clearing m_isBeat, which lets OnUpdate start relaxing.
Routine SynchronizeColor::MoveToColor(Color target) {
  if (!UseWithoutSelf) {
    switch (ownKind()) {
      case Own::Image:
        co_await transition(m_img, &Graphic::color, target);
        break;
      case Own::Text:
        co_await transition(m_txt, &Graphic::color, target);
        break;
      case Own::Particle: {
        // A local Ref stays in the coroutine frame, so the fade keeps to one material even if the
        // member is reassigned while it is suspended.
        Ref<Material> m = m_ParticleMaterial;
        if (m) {
          Material* mat = m.get();
          // The tint is reached through GetColor and SetColor and is not a plain member, hence the
          // getter and setter pair in place of a member pointer.
          co_await approach(target, [mat] { return tintOf(mat); }, [mat](Color c) { mat->SetColor(kTint, c); });
        }
        break;
      }
      // Lights take the colour in one step with no await, so the visible fade is only the way back
      // to restColor.
      case Own::Light:
        if (m_Light) m_Light->color = target;
        break;
      case Own::Light2D:
        if (m_Light2D) m_Light2D->color = target;
        break;
      case Own::None:
        break;
    }
    // Reached for each own kind, including None and a missing material, so relaxing is not held up
    // when there was nothing to move.
    m_isBeat = false;
    co_return;
  }

  // List images and texts jump to the colour at once, unlike the own image or text, which fades.
  for (const auto& img : _ImageList)
    if (img) img->color = target;
  for (const auto& txt : _TextList)
    if (txt) txt->color = target;
  // The materials move one after the other, each from its present colour with its own timer.
  for (size_t i = 0; i < _ParticleSystem.size(); ++i) {
    // Skips emitters without a material and entries added to _ParticleSystem after Start, which
    // have no matching index.
    if (i >= _m_particleMaterial.size() || !_m_particleMaterial[i]) continue;
    Ref<Material> m = _m_particleMaterial[i];
    Material* mat = m.get();
    co_await approach(target, [mat] { return tintOf(mat); }, [mat](Color c) { mat->SetColor(kTint, c); });
  }
  // Lights come after the awaited fades: with two usable emitters they change only once both fades
  // have finished, one after the other.
  for (const auto& light : _Lights)
    if (light) light->color = target;
  for (const auto& light : _light2D)
    if (light) light->color = target;
  m_isBeat = false;
}

// The base update runs first, so a change it makes to m_isBeat already counts in this frame.
void SynchronizeColor::OnUpdate() {
  SoundSyncer::OnUpdate();
  if (m_isBeat) return;
  // Used only for the materials, which are blended by hand; relax takes no factor. With a factor
  // of 0.1 and a rest value of 0, a channel at 1 goes to 0.9 and then 0.81, so the steps shrink as
  // it nears rest.
  const float k = restFactor();
  if (!UseWithoutSelf) {
    switch (ownKind()) {
      case Own::Image: relax(m_img, &Graphic::color, restColor); break;
      case Own::Text: relax(m_txt, &Graphic::color, restColor); break;
      case Own::Particle:
        if (m_ParticleMaterial) m_ParticleMaterial->SetColor(kTint, beatsync::lerp(tintOf(m_ParticleMaterial.get()), restColor, k));
        break;
      case Own::Light: relax(m_Light, &Light::color, restColor); break;
      case Own::Light2D: relax(m_Light2D, &Light2D::color, restColor); break;
      case Own::None: break;
    }
    return;
  }
  for (const auto& img : _ImageList) relax(img, &Graphic::color, restColor);
  for (const auto& txt : _TextList) relax(txt, &Graphic::color, restColor);
  // Bounded by both lists, since their lengths can differ when emitters were added or the mode was
  // switched after Start.
  for (size_t i = 0; i < _ParticleSystem.size() && i < _m_particleMaterial.size(); ++i)
    if (Material* m = _m_particleMaterial[i].get(); m && _m_particleMaterial[i])
      m->SetColor(kTint, beatsync::lerp(tintOf(m), restColor, k));
  for (const auto& light : _Lights) relax(light, &Light::color, restColor);
  for (const auto& light : _light2D) relax(light, &Light2D::color, restColor);
}

// ---------------------------------------------------------------- SynchronizeLight

VANTREL_REGISTER_RECORD(SynchronizeLightSettings) {
  t.field("beatIntensity", &SynchronizeLightSettings::beatIntensity);
  t.field("restIntensity", &SynchronizeLightSettings::restIntensity);
  t.field("_IsAffectedToUserSetting", &SynchronizeLightSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizeLight) {
  t.field("_LigthType", &SynchronizeLight::_LigthType);
  t.flatten<SynchronizeLightSettings>();
}

void SynchronizeLight::OnBeat() {
  SoundSyncer::OnBeat();
  // Must agree with the test in OnUpdate; otherwise one light would be raised and the other
  // relaxed.
  if (_LigthType == beatsync::LightType::_3D)
    restart("LightIntensity", transition(GetComponent<Light>(), &Light::intensity, beatIntensity));
  else
    restart("LightIntensity", transition(GetComponent<Light2D>(), &Light2D::intensity, beatIntensity));
}

void SynchronizeLight::OnUpdate() {
  SoundSyncer::OnUpdate();
  if (m_isBeat) return;
  if (_LigthType == beatsync::LightType::_3D) relax(GetComponent<Light>(), &Light::intensity, restIntensity);
  else relax(GetComponent<Light2D>(), &Light2D::intensity, restIntensity);
}

// ---------------------------------------------------------------- SynchronizeFlare

VANTREL_REGISTER_RECORD(SynchronizeFlareSettings) {
  t.field("beatBrightness", &SynchronizeFlareSettings::beatBrightness);
  t.field("restBrightness", &SynchronizeFlareSettings::restBrightness);
  t.field("_IsAffectedToUserSetting", &SynchronizeFlareSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizeFlare) {
  t.flatten<SynchronizeFlareSettings>();
}

// The flare is looked up on each beat and each resting frame, not cached, so one that is added or
// replaced later is picked up.
void SynchronizeFlare::OnBeat() {
  SoundSyncer::OnBeat();
  restart("FlareBrightness", transition(GetComponent<LensFlare>(), &LensFlare::brightness, beatBrightness));
}

void SynchronizeFlare::OnUpdate() {
  SoundSyncer::OnUpdate();
  if (!m_isBeat) relax(GetComponent<LensFlare>(), &LensFlare::brightness, restBrightness);
}

// ---------------------------------------------------------------- SynchronizeImageFill

VANTREL_REGISTER_RECORD(SynchronizeImageFillSettings) {
  t.field("BeatAmount", &SynchronizeImageFillSettings::BeatAmount);
  t.field("RestAmount", &SynchronizeImageFillSettings::RestAmount);
  t.field("_IsAffectedToUserSetting", &SynchronizeImageFillSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizeImageFill) {
  t.flatten<SynchronizeImageFillSettings>();
  t.field("Speed", &SynchronizeImageFill::Speed);
}

void SynchronizeImageFill::OnBeat() {
  SoundSyncer::OnBeat();
  Ref<Image> img = GetComponent<Image>();
  // The lambdas below dereference the image, so a missing one must not reach them. Restarting with
  // nothingToMove keeps the beat going through the same routine name.
  if (!img) {
    restart("ImageFill", nothingToMove());
    return;
  }
  restart("ImageFill",
          transition(BeatAmount, [img] { return img->fillAmount(); }, [img](float v) { img->setFillAmount(v); }));
}

// Moves the fill part of the way to RestAmount each resting frame: with a factor of 0.5 and a rest
// of 0.1, a fill of 0.9 becomes 0.5 and then 0.3.
void SynchronizeImageFill::OnUpdate() {
  SoundSyncer::OnUpdate();
  if (m_isBeat) return;
  if (Ref<Image> img = GetComponent<Image>()) img->setFillAmount(beatsync::lerp(img->fillAmount(), RestAmount, restFactor()));
}

// ---------------------------------------------------------------- SynchronizeUiEffectToneMode

VANTREL_REGISTER_RECORD(SynchronizeUiEffectToneModeSettings) {
  t.field("BeatAmount", &SynchronizeUiEffectToneModeSettings::BeatAmount);
  t.field("RestAmount", &SynchronizeUiEffectToneModeSettings::RestAmount);
  t.field("_IsAffectedToUserSetting", &SynchronizeUiEffectToneModeSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizeUiEffectToneMode) {
  t.flatten<SynchronizeUiEffectToneModeSettings>();
}

// With the default settings a beat takes the tone level to 1, and OnUpdate lets it sink back
// toward 0.1.
void SynchronizeUiEffectToneMode::OnBeat() {
  SoundSyncer::OnBeat();
  restart("UIEffectToneLevel", transition(GetComponent<UIToneEffect>(), &UIToneEffect::toneLevel, BeatAmount));
}

void SynchronizeUiEffectToneMode::OnUpdate() {
  SoundSyncer::OnUpdate();
  if (!m_isBeat) relax(GetComponent<UIToneEffect>(), &UIToneEffect::toneLevel, RestAmount);
}

// ---------------------------------------------------------------- SynchronizeUIGradient

VANTREL_REGISTER_RECORD(SynchronizeUIGradientSettings) {
  t.field("IsSynchronizeOffset", &SynchronizeUIGradientSettings::IsSynchronizeOffset);
  t.field("IsSynchronizeVerticleHorizontalOffset", &SynchronizeUIGradientSettings::IsSynchronizeVerticleHorizontalOffset);
  t.field("IsSynchronizeRotation", &SynchronizeUIGradientSettings::IsSynchronizeRotation);
  t.field("IsSynchronizeTwoColor", &SynchronizeUIGradientSettings::IsSynchronizeTwoColor);
  t.field("IsSynchronizeFourColor", &SynchronizeUIGradientSettings::IsSynchronizeFourColor);
  t.field("beatOffset", &SynchronizeUIGradientSettings::beatOffset);
  t.field("restOffset", &SynchronizeUIGradientSettings::restOffset);
  t.field("VAndHBeatOffset", &SynchronizeUIGradientSettings::VAndHBeatOffset);
  t.field("VAndHRestOffset", &SynchronizeUIGradientSettings::VAndHRestOffset);
  t.field("Type", &SynchronizeUIGradientSettings::Type);
  t.field("beatRotation", &SynchronizeUIGradientSettings::beatRotation);
  t.field("restRotation", &SynchronizeUIGradientSettings::restRotation);
  t.field("_IsAffectedToUserSetting", &SynchronizeUIGradientSettings::_IsAffectedToUserSetting);
}

VANTREL_REGISTER(SynchronizeUIGradient) {
  t.flatten<SynchronizeUIGradientSettings>();
  // Both are running state of the component, exposed through getters and kept out of the settings
  // record that configurators copy.
  t.readOnly<float>("speed", &SynchronizeUIGradient::currentSpeed);
  t.readOnly<float>("startRotation", &SynchronizeUIGradient::wrapRotation);
}

void SynchronizeUIGradient::OnUpdate() {
  Ref<UIGradient> g = GetComponent<UIGradient>();
  // The spin stands before the m_isBeat test so that it goes on during a beat; after the early
  // return it would stop whenever a beat is running. The wrap precedes the step: at 181 degrees,
  // with speed 90 and a frame of 0.02 seconds, the angle is set to -180 and then to -178.2.
  // Exactly 180 does not wrap yet.
  if (IsSynchronizeRotation && Type == beatsync::RotationType::BySpeed && g) {
    if (g->rotation() > 180) g->setRotation(startRotation);
    g->setRotation(g->rotation() + Time::deltaTime() * speed);
  }
  SoundSyncer::OnUpdate();
  if (m_isBeat) return;
  const float k = restFactor();
  if (IsSynchronizeOffset) relax(g, &UIGradient::offset, restOffset);
  if (IsSynchronizeVerticleHorizontalOffset) relax(g, &UIGradient::offset2D, VAndHRestOffset);
  if (IsSynchronizeRotation) {
    // In BySpeed mode restRotation is a spin rate, so the speed relaxes and the angle keeps
    // turning; this needs no gradient. Otherwise it is an angle and is blended directly.
    if (Type == beatsync::RotationType::BySpeed) speed = beatsync::lerp(speed, restRotation, k);
    else if (g) g->setRotation(beatsync::lerp(g->rotation(), restRotation, k));
  }
}

// Each aspect has its own routine name, so offset, two-dimensional offset and rotation can move
// side by side. The settings are passed as arguments, so a running routine keeps the target it was
// started with.
void SynchronizeUIGradient::OnBeat() {
  SoundSyncer::OnBeat();
  if (IsSynchronizeOffset) restart("UIGradientOffset", UIGradientOffset(beatOffset));
  if (IsSynchronizeVerticleHorizontalOffset)
    restart("UIGradientVerticleAndHorizontalOffset", UIGradientVerticleAndHorizontalOffset(VAndHBeatOffset));
  if (IsSynchronizeRotation) restart("UIGradientRotation", UIGradientRotation(beatRotation));
}

// Tests the flag again inside the routine, so one that is off by then skips the move but still
// clears m_isBeat.
Routine SynchronizeUIGradient::UIGradientOffset(float target) {
  if (IsSynchronizeOffset) co_await transition(GetComponent<UIGradient>(), &UIGradient::offset, target);
  m_isBeat = false;
}

Routine SynchronizeUIGradient::UIGradientVerticleAndHorizontalOffset(Vector2 target) {
  if (IsSynchronizeVerticleHorizontalOffset) co_await transition(GetComponent<UIGradient>(), &UIGradient::offset2D, target);
  m_isBeat = false;
}

// The target's meaning depends on Type: 90 is 90 degrees per second with BySpeed and an angle of
// 90 degrees otherwise. With BySpeed only the rate is faded here, and OnUpdate turns it into
// movement.
Routine SynchronizeUIGradient::UIGradientRotation(float target) {
  if (IsSynchronizeRotation) {
    if (Type == beatsync::RotationType::BySpeed) {
      co_await transition(target, [this] { return speed; }, [this](float v) { speed = v; });
    } else if (Ref<UIGradient> g = GetComponent<UIGradient>()) {
      // The lambdas hold only the raw pointer; g is declared in the condition and so stays in
      // scope until the awaited move ends.
      UIGradient* p = g.get();
      co_await transition(target, [p] { return p->rotation(); }, [p](float v) { p->setRotation(v); });
    }
  }
  m_isBeat = false;
}

}  // namespace vantrel
