#include "module/content/photo_list.h"

#include <atomic>
#include <memory>
#include <optional>

#include "engine/assets/image_texture.h"
#include "engine/core/log.h"
#include "engine/image/image_list_reader.h"

namespace vantrel::content {

namespace {
constexpr int kPhotoFitSize = 1080;
std::atomic<int> gFitSize{kPhotoFitSize};
}  // namespace

void setPhotoFitSize(int pixels) { gFitSize = pixels > 0 ? pixels : kPhotoFitSize; }

size_t loadPhotoList(const std::vector<std::string>& paths, const std::function<void(Ref<Sprite>)>& add) {
  // Packed: a photo keeps only its compressed pixels until a slot shows it (see PixelSource),
  // so an album costs little more memory than one photo.
  ImageListReader reader(paths, gFitSize.load(), true);
  std::shared_ptr<PixelSource> previous;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::optional<DecodedImage> image = reader.takeNext();
    if (!image || !image->ok()) {
      // Photos after this one are not started any more; those in progress are dropped unseen.
      reader.stop();
      logLine(image ? image->error : "ImageLoader: \"" + paths[i] + "\" was not read");
      return i;
    }
    ImageLoadOptions options;
    options.readable = false;
    options.mipmaps = true;
    options.linear = false;
    Ref<Texture> texture = ImageTexture::MakeTexture(std::move(*image), options);
    // Photos are mostly shown in list order: drawing one prepares the next.
    if (previous && texture->source) previous->next = texture->source;
    previous = texture->source;
    add(Sprite::Create(texture, Rect{0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height)},
                       {0.5f, 0.5f}));
  }
  return paths.size();
}

}  // namespace vantrel::content
