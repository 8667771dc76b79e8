/*
 * Keeps a tree of volume groups and a map from parameter names to groups. Setting a parameter
 * stores a dB value in its group, and totalGain() picks it up on its next walk from that group to
 * the root.
 */
#include "engine/audio/mixer_graph.h"

#include "engine/audio/audio_format.h"

namespace vantrel::audio {

float MixerGroup::totalGain() const {
  float gain = 1.0f;
  // Volumes are loaded one by one, so a change made during the walk may or may not be included.
  // Once the product is zero no ancestor can raise it, hence the early exit.
  for (const MixerGroup* g = this; g; g = g->parent_.get()) {
    gain *= dbToGain(g->volumeDb());
    if (gain == 0.0f) break;
  }
  return gain;
}

MixerGraph::MixerGraph(std::string name)
    : name_(std::move(name)), master_(std::make_shared<MixerGroup>("Master", nullptr)) {
  groups_.push_back(master_);
}

MixerGroupPtr MixerGraph::addGroup(const std::string& name, MixerGroupPtr parent) {
  auto group = std::make_shared<MixerGroup>(name, parent ? std::move(parent) : master_);
  groups_.push_back(group);
  return group;
}

MixerGroupPtr MixerGraph::findGroup(const std::string& name) const {
  for (const auto& g : groups_) {
    if (g->name() == name) return g;
  }
  return nullptr;
}

void MixerGraph::exposeVolume(const std::string& parameter, MixerGroupPtr group, float initialDb) {
  if (!group) group = master_;
  // Overwrites the group's current volume even if another parameter already exposes it; both names
  // then share that one value.
  group->setVolumeDb(initialDb);
  parameters_[parameter] = std::move(group);
}

bool MixerGraph::setFloat(const std::string& parameter, float value) {
  auto it = parameters_.find(parameter);
  if (it == parameters_.end()) return false;
  it->second->setVolumeDb(value);
  return true;
}

bool MixerGraph::getFloat(const std::string& parameter, float& value) const {
  auto it = parameters_.find(parameter);
  if (it == parameters_.end()) return false;
  value = it->second->volumeDb();
  return true;
}

std::vector<std::string> MixerGraph::parameterNames() const {
  std::vector<std::string> names;
  for (const auto& [name, group] : parameters_) names.push_back(name);
  return names;
}

}  // namespace vantrel::audio
