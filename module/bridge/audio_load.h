// The return after an export: the host's verdict on the final video, then back to the preview.
// Also the memory clean-up utility.
#pragma once

#include <atomic>
#include <string>

#include "engine/core/component.h"
#include "module/published.h"

namespace vantrel {

class AudioLoad : public RoutineBehaviour, public Published<AudioLoad> {
  VANTREL_OBJECT(AudioLoad, RoutineBehaviour)
 public:
  /// A finished video has been handed to the host (createVideo or WithAudiocreateVideo) and its
  /// answer has not come yet. Set just before the hand-over call, on whichever thread makes it.
  static std::atomic<bool> answerAwaited;

  void Start() override;
  /// The return to the preview, once per hand-over: an answer with no video waiting for it (a
  /// host that answers twice) is logged and ignored.
  void addAudioSuccess(std::string ignored);
  void addAudioFail(std::string ignored);

 private:
  Routine returnToPreview();
};

class MemoryOptimize : public RoutineBehaviour {
  VANTREL_OBJECT(MemoryOptimize, RoutineBehaviour)
 public:
  /// Frees what can be freed: the cache of opened packages.
  static void CleanMomory();
};

}  // namespace vantrel
