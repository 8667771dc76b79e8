// The export progress display: a percentage and a message while the video is being recorded.
#pragma once

#include "engine/core/component.h"
#include "engine/ui/text.h"

namespace vantrel {

class VideoProgressManager : public RoutineBehaviour {
  VANTREL_OBJECT(VideoProgressManager, RoutineBehaviour)
 public:
  /// Declared; never set.
  static Ref<VideoProgressManager> instance;

  /// Percentage.
  Ref<Text> displayPer;
  /// Message.
  Ref<Text> messageDisaply;

  void Awake() override;
  void Start() override;
  void Update() override;

  float remaining() const { return CurrentTime; }
  float totalLength() const { return TotalLength; }

 private:
  float CurrentTime = 0;
  float TotalLength = 0;
};

}  // namespace vantrel
