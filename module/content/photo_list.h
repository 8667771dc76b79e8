// Loading the user's photo list into sprites, the one way both photo messages do it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/assets/texture.h"

namespace vantrel::content {

/// Loads the photos at `paths` for the preview: each scaled to fit 1080 pixels, kept only on the
/// graphics side, with mipmaps, in gamma colour space, as a sprite over the whole photo with its
/// pivot at the centre. The files decode side by side on worker threads, but `add` receives the
/// sprites on this thread in list order, and the list stops at the first photo that cannot be
/// loaded exactly as a plain loop would: that photo's reason is logged, nothing after it is
/// added or logged. Returns the index of that photo, or paths.size() when all loaded.
size_t loadPhotoList(const std::vector<std::string>& paths, const std::function<void(Ref<Sprite>)>& add);

/// The size photos are scaled to fit (default 1080), for a run that only needs the timeline, not
/// the pictures: a run that counts an export's frames reads them small. 0 puts back the default.
void setPhotoFitSize(int pixels);

}  // namespace vantrel::content
