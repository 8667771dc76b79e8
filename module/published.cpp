#include "module/published.h"

#include "module/bridge/dont_destroy_script.h"
#include "module/content/theme_music_handle.h"
#include "module/preview/preview_controller.h"

namespace vantrel {

PreviewController& preview() { return published<PreviewController>("no preview controller"); }

ThemeMusicHandle& music() { return published<ThemeMusicHandle>("no music player"); }

int currentOrientation() { return appState().ThemeOrientation; }

}  // namespace vantrel
