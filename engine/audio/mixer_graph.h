#pragma once
// The mixer: groups in a tree under one master group, each with a volume in dB, and exposed
// float parameters that name a group's volume so that it can be set and read by name.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::audio {

// One group of a mixer. Its gain applies to everything routed to it and to its child groups.
// The volume is atomic: the main thread sets it while the mixing thread reads it.
class MixerGroup {
 public:
  MixerGroup(std::string name, std::shared_ptr<MixerGroup> parent)
      : name_(std::move(name)), parent_(std::move(parent)) {}

  const std::string& name() const { return name_; }
  const std::shared_ptr<MixerGroup>& parent() const { return parent_; }

  float volumeDb() const { return volumeDb_.load(std::memory_order_relaxed); }
  void setVolumeDb(float db) { volumeDb_.store(db, std::memory_order_relaxed); }

  // Linear gain of this group and all its ancestors (product of their dB gains).
  float totalGain() const;

 private:
  std::string name_;
  std::shared_ptr<MixerGroup> parent_;
  std::atomic<float> volumeDb_{0.0f};
};

using MixerGroupPtr = std::shared_ptr<MixerGroup>;

// A mixer with its groups and exposed parameters. Build it (addGroup, exposeVolume) on the main
// thread before routing sources to it; setFloat and getFloat may be called at any time.
class MixerGraph {
 public:
  explicit MixerGraph(std::string name = "Mixer");

  const std::string& name() const { return name_; }
  const MixerGroupPtr& master() const { return master_; }

  // Adds a group under `parent` (the master when null) and returns it. Group names are not
  // required to be unique; findGroup returns the first match.
  MixerGroupPtr addGroup(const std::string& name, MixerGroupPtr parent = nullptr);
  MixerGroupPtr findGroup(const std::string& name) const;
  const std::vector<MixerGroupPtr>& groups() const { return groups_; }  // master first

  // Exposes the volume of `group` as the float parameter `parameter`, in dB, starting at
  // `initialDb`. Re-exposing a name rebinds it.
  void exposeVolume(const std::string& parameter, MixerGroupPtr group, float initialDb = 0.0f);

  // Sets an exposed parameter. Returns false (and changes nothing) for an unknown name.
  bool setFloat(const std::string& parameter, float value);
  // Reads an exposed parameter. Returns false (and leaves value alone) for an unknown name.
  bool getFloat(const std::string& parameter, float& value) const;
  std::vector<std::string> parameterNames() const;

 private:
  std::string name_;
  MixerGroupPtr master_;
  std::vector<MixerGroupPtr> groups_;
  std::map<std::string, MixerGroupPtr> parameters_;
};

}  // namespace vantrel::audio
