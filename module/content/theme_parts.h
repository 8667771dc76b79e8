// What the content components need to know about the running theme: which kind of theme is
// published, and the slideshow restart that every respawn of a slideshow theme runs.
#pragma once

#include <array>
#include <string>

#include "engine/core/component.h"
#include "module/content/text_data.h"

namespace vantrel {

class dontDestroyScript;

namespace content {

/// A photo theme is running (its VideoImageLoop is published).
bool photoThemePresent();
/// A slideshow theme is running (its SlideShowTemplate is published).
bool slideshowTemplatePresent();
/// The slideshow's transition driver is published.
bool slideshowTransitionPresent();
/// The three transition objects of the published slideshow: portrait, insta portrait, square.
std::array<Ref<GameObject>, 3> slideshowTransitionObjects();
/// Sets IsSlideshow, restarts the slideshow time counter, gives the sequencer `photos`, restarts
/// the transition animation and the slideshow, then sets IsSlideshowStarted and
/// IsLoadedAllSlideshowData.
void restartSlideshowTiming(dontDestroyScript& app, int photos);

/// The photo theme's name texts: text k becomes element k of the record's "data"; stops with a
/// failure at the first missing element, the texts before it set.
void setPhotoThemeNames(const TextData& record);
/// Every day text of the photo theme becomes the record's Bdate.
void setPhotoThemeDays(const TextData& record);
/// Every month text of the photo theme becomes the record's Bmonth.
void setPhotoThemeMonths(const TextData& record);

/// How many of the user's texts the running theme shows: the most that one of its parts holds,
/// among the name texts of a photo timeline and the current orientation's editable texts of a
/// template record, in the theme instance and the particle instance. 0 without either.
size_t userTextPlaces();

/// Makes `tmpl` at the origin with no rotation, stores it in `slot`, then attaches it under the
/// object tagged `tag`, keeping its local placement (stored first, so a failed attach leaves no
/// untracked instance).
void instantiateInto(Ref<GameObject>& slot, const Ref<class Template>& tmpl, const std::string& tag);

}  // namespace content
}  // namespace vantrel
