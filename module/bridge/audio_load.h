// The return after an export: the host's verdict on the final video, then back to the preview.
// Also the memory clean-up utility.
#pragma once

#include <string>

#include "engine/core/component.h"

namespace vantrel {

class AudioLoad : public MonoBehaviour {
  VANTREL_OBJECT(AudioLoad, MonoBehaviour)
 public:
  static Ref<AudioLoad> instance;

  void Start() override;
  void addAudioSuccess(std::string ignored);
  void addAudioFail(std::string ignored);

 private:
  Routine returnToPreview();
};

class MemoryOptimize : public MonoBehaviour {
  VANTREL_OBJECT(MemoryOptimize, MonoBehaviour)
 public:
  /// Frees what can be freed: the cache of opened packages.
  static void CleanMomory();
};

}  // namespace vantrel
