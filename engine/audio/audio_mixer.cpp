/*
 * Presents the mixer graph as engine objects and builds whole mixers from JSON. The graph owns the
 * volumes and the parent links; each group gets one wrapper here, kept in groups_ in the order of
 * creation with the master at the front. A mixer holds its wrappers strongly while a wrapper
 * points back weakly, so the two don't keep each other alive. Parameter calls go straight through
 * to the graph, and the asset reader at the end turns failures in FromJson into asset errors.
 */
#include "engine/audio/audio_mixer.h"

#include <stdexcept>

#include "engine/core/reflect.h"

namespace vantrel {

VANTREL_REGISTER(AudioMixerGroup) {}
VANTREL_REGISTER(AudioMixer) {}

AudioMixerGroup::AudioMixerGroup(audio::MixerGroupPtr group, const std::shared_ptr<AudioMixer>& mixer)
    : group_(std::move(group)), mixer_(mixer) {
  name = group_ ? group_->name() : std::string();
}

Ref<AudioMixer> AudioMixerGroup::audioMixer() const { return Ref<AudioMixer>(mixer_.lock()); }

AudioMixer::AudioMixer() = default;

// Needs the mixer to be held by a shared handle already, because the wrapper's back link comes
// from shared_from_this. The const cast is there since const lookups such as master() may create
// the first wrapper.
Ref<AudioMixerGroup> AudioMixer::wrap(const audio::MixerGroupPtr& g) const {
  auto self = std::const_pointer_cast<AudioMixer>(std::static_pointer_cast<const AudioMixer>(shared_from_this()));
  auto ref = makeObject<AudioMixerGroup>(g, self);
  groups_.push_back(ref);
  return ref;
}

void AudioMixer::ensureMaster() const {
  if (groups_.empty()) wrap(graph_.master());
}

Ref<AudioMixerGroup> AudioMixer::master() const {
  ensureMaster();
  return groups_.front();
}

Ref<AudioMixer> AudioMixer::Create(std::string mixerName) {
  auto mixer = makeObject<AudioMixer>();
  mixer->name = std::move(mixerName);
  mixer->ensureMaster();
  return mixer;
}

Ref<AudioMixerGroup> AudioMixer::addGroup(const std::string& groupName, const Ref<AudioMixerGroup>& parent) {
  requireAlive();
  // Must run before wrap: otherwise the new group would take the front slot, which master()
  // returns and whose presence stops ensureMaster from adding the master.
  ensureMaster();
  auto g = graph_.addGroup(groupName, parent.get() ? parent->group() : nullptr);
  return wrap(g);
}

void AudioMixer::exposeVolume(const std::string& parameter, const Ref<AudioMixerGroup>& group, float initialDb) {
  requireAlive();
  graph_.exposeVolume(parameter, group.get() ? group->group() : nullptr, initialDb);
}

std::vector<Ref<AudioMixerGroup>> AudioMixer::FindMatchingGroups(std::string_view subPath) const {
  ensureMaster();
  std::vector<Ref<AudioMixerGroup>> out;
  for (const auto& g : groups_) {
    std::string path = g->group()->name();
    // Walks up to the root, putting each parent in front: "Drums" under "Music" becomes
    // "Music/Drums", then "Master/Music/Drums". Only the bare name or the full path matches, so
    // "Music/Drums" finds nothing.
    for (auto p = g->group()->parent(); p; p = p->parent()) path = p->name() + "/" + path;
    if (subPath.empty() || g->group()->name() == subPath || path == subPath) out.push_back(g);
  }
  return out;
}

bool AudioMixer::SetFloat(const std::string& parameter, float value) {
  requireAlive();
  return graph_.setFloat(parameter, value);
}

bool AudioMixer::GetFloat(const std::string& parameter, float& value) const {
  requireAlive();
  return graph_.getFloat(parameter, value);
}

Ref<AudioMixer> AudioMixer::FromJson(const Json& d) {
  if (!d.is_object()) throw std::runtime_error("audio mixer: expected an object");
  auto mixer = Create(d.value("name", std::string("AudioMixer")));
  // Returns the first group of that name among those added so far. A parent must therefore stand
  // earlier in the "groups" array than its children.
  auto groupNamed = [&](const std::string& n) -> Ref<AudioMixerGroup> {
    mixer->ensureMaster();
    for (const auto& g : mixer->groups_) {
      if (g->group()->name() == n) return g;
    }
    throw std::runtime_error("audio mixer: no group named \"" + n + "\"");
  };
  if (d.contains("groups")) {
    const Json& groups = d["groups"];
    if (!groups.is_array()) throw std::runtime_error("audio mixer: \"groups\" must be an array");
    for (const Json& g : groups) {
      if (!g.is_object() || !g.contains("name") || !g["name"].is_string())
        throw std::runtime_error("audio mixer: every group needs a \"name\"");
      const std::string parent = g.value("parent", std::string("Master"));
      mixer->addGroup(g["name"].get<std::string>(), groupNamed(parent));
    }
  }
  // Read after the groups, so a parameter can name any group of the description.
  if (d.contains("parameters")) {
    const Json& params = d["parameters"];
    if (!params.is_array()) throw std::runtime_error("audio mixer: \"parameters\" must be an array");
    for (const Json& p : params) {
      if (!p.is_object() || !p.contains("name") || !p["name"].is_string())
        throw std::runtime_error("audio mixer: every parameter needs a \"name\"");
      // Fetched as Json, not as a float, so that text such as "0" gets the error below.
      const Json value = p.value("value", Json(0.0));
      if (!value.is_number()) throw std::runtime_error("audio mixer: parameter \"value\" must be a number");
      mixer->exposeVolume(p["name"].get<std::string>(), groupNamed(p.value("group", std::string("Master"))),
                          value.get<float>());
    }
  }
  return mixer;
}

}  // namespace vantrel

// Mixer assets in packages and scenes: "*.mixer.json" holds the description FromJson reads.
#include "engine/assets/asset_readers.h"

VANTREL_ASSET_READER(mixer, ".mixer.json", [](const ::vantrel::AssetSource& s) -> ::vantrel::Ref<::vantrel::Object> {
  ::vantrel::Json j = ::vantrel::Json::parse(s.text(), nullptr, false);
  // Parsing runs with exceptions off, so a syntax error shows up as a discarded value.
  if (j.is_discarded()) throw ::vantrel::AssetError("not valid JSON");
  try {
    return ::vantrel::AudioMixer::FromJson(j);
  } catch (const std::exception& e) {
    throw ::vantrel::AssetError(e.what());
  }
})
