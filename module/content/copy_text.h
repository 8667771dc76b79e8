// Small theme components that mirror one text into another.
#pragma once

#include "engine/core/component.h"
#include "engine/core/reflect.h"
#include "engine/ui/text.h"

namespace vantrel {

/// Before its first frame, once: the UI text of its own object takes the text of `originaltext`.
class CopyText : public RoutineBehaviour {
  VANTREL_OBJECT(CopyText, RoutineBehaviour)
 public:
  Ref<Text> originaltext;
  void Start() override;
};

/// Every frame, after all updates: the styled text of its own object follows `simpleText`.
class CopyTextMesh : public RoutineBehaviour {
  VANTREL_OBJECT(CopyTextMesh, RoutineBehaviour)
 public:
  Ref<Text> simpleText;
  void LateUpdate() override;

 private:
  bool reported_ = false;
};

}  // namespace vantrel
