#pragma once
// AudioMixer and AudioMixerGroup: the mixer as an engine asset. Groups carry a volume in dB;
// exposed float parameters name a group's volume and are set and read by name (SetFloat and
// GetFloat). A parameter at -80 dB silences its group; 0 dB leaves it unchanged.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/mixer_graph.h"
#include "engine/core/component.h"
#include "engine/core/registry.h"

namespace vantrel {

class AudioMixer;

/// One group of a mixer; an audio source routes into it through its outputAudioMixerGroup.
class AudioMixerGroup : public Object {
  VANTREL_OBJECT(AudioMixerGroup, Object)
 public:
  AudioMixerGroup() = default;
  AudioMixerGroup(audio::MixerGroupPtr group, const std::shared_ptr<AudioMixer>& mixer);

  /// The mixer the group belongs to; empty when the mixer is gone.
  Ref<AudioMixer> audioMixer() const;
  const audio::MixerGroupPtr& group() const { return group_; }

 private:
  audio::MixerGroupPtr group_;
  std::weak_ptr<AudioMixer> mixer_;
};

class AudioMixer : public Object {
  VANTREL_OBJECT(AudioMixer, Object)
 public:
  AudioMixer();

  /// A mixer with only its master group.
  static Ref<AudioMixer> Create(std::string name);
  /// A mixer from its description (how mixer assets are stored):
  ///   {"name": "PreviewMixer",
  ///    "groups": [{"name": "Music", "parent": "Master"}],          // parent defaults to Master
  ///    "parameters": [{"name": "test", "group": "Music", "value": 0}]}  // value in dB, default 0
  /// Throws std::runtime_error naming the bad part.
  static Ref<AudioMixer> FromJson(const Json& description);

  Ref<AudioMixerGroup> master() const;
  Ref<AudioMixerGroup> addGroup(const std::string& groupName, const Ref<AudioMixerGroup>& parent = nullptr);
  /// Exposes the volume of `group` (the master when empty) as `parameter`, in dB.
  void exposeVolume(const std::string& parameter, const Ref<AudioMixerGroup>& group, float initialDb = 0.0f);

  /// Groups whose name is `subPath`, or whose path from the master ("Master/Music") is; every
  /// group for an empty text.
  std::vector<Ref<AudioMixerGroup>> FindMatchingGroups(std::string_view subPath) const;

  /// Sets an exposed parameter (dB). False for an unknown name, which changes nothing.
  bool SetFloat(const std::string& parameter, float value);
  /// Reads an exposed parameter (dB). False for an unknown name, which leaves value alone.
  bool GetFloat(const std::string& parameter, float& value) const;

  audio::MixerGraph& graph() { return graph_; }
  const audio::MixerGraph& graph() const { return graph_; }

 private:
  Ref<AudioMixerGroup> wrap(const audio::MixerGroupPtr& g) const;
  // The master's wrapper is made on first use: a mixer made by the registry's factory has no
  // handle to itself during construction.
  void ensureMaster() const;
  audio::MixerGraph graph_;
  mutable std::vector<Ref<AudioMixerGroup>> groups_;  // parallel to graph_.groups(), master first
};

}  // namespace vantrel
