/*
 * Registers the fields of the text elements by name, the shared ones on `TextBase` and the
 * outline's on `StyledText`.
 */
#include "engine/ui/text.h"

#include "engine/core/reflect.h"

namespace vantrel {

VANTREL_REGISTER(TextBase) {
  t.field("text", &TextBase::text);
  t.field("font", &TextBase::font);
  t.field("fontSize", &TextBase::fontSize);
  t.field("alignment", &TextBase::alignment);
  t.field("lineSpacing", &TextBase::lineSpacing);
  t.field("wordWrap", &TextBase::wordWrap);
  t.field("bestFit", &TextBase::bestFit);
  t.field("minFontSize", &TextBase::minFontSize);
}

// Declares no fields of its own; its constructor changes just the default colour.
VANTREL_REGISTER(Text) {}

VANTREL_REGISTER(StyledText) {
  t.field("outlineWidth", &StyledText::outlineWidth);
  t.field("outlineColor", &StyledText::outlineColor);
}

}  // namespace vantrel
