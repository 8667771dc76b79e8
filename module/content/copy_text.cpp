/*
 * Copies text between UI components, once in Start for CopyText, which throws if either text is
 * missing, and every frame for CopyTextMesh, which logs and skips instead.
 */
#include "module/content/copy_text.h"

#include "engine/core/log.h"

namespace vantrel {

VANTREL_REGISTER(CopyText) { t.field("originaltext", &CopyText::originaltext); }

VANTREL_REGISTER(CopyTextMesh) { t.field("simpleText", &CopyTextMesh::simpleText); }

void CopyText::Start() {
  Ref<Text> own = GetComponent<Text>();
  if (!own) throw NullReferenceException("CopyText: its object has no UI text");
  if (!originaltext) throw NullReferenceException("CopyText: originaltext is not set");
  own->text = originaltext->text;
}

void CopyTextMesh::LateUpdate() {
  Ref<StyledText> own = GetComponent<StyledText>();
  if (!own || !simpleText) {
    // A template without its texts: said once, not every frame.
    if (!reported_) logLine(std::string("CopyTextMesh on \"") + (gameObject() ? gameObject()->name : std::string()) +
                            "\": " + (!own ? "its object has no styled text" : "simpleText is not set"));
    // Never reset, so a component reports only its first problem, but copying begins as soon as
    // both texts exist.
    reported_ = true;
    return;
  }
  own->text = simpleText->text;
}

}  // namespace vantrel
