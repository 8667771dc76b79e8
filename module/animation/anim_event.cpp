/*
 * Counts the photos played in a theme's slots and decides at each count whether to load more, end
 * the sequence or go on. falseValue clears the flags and sets totalImage back to 1;
 * CheckImageCount then advances cntImageCount within a slot cycle and totalImage across cycles,
 * and BGChange turns totalImage into the background photo. The loading progress, remImage, lives
 * in the shared VideoImageLoop, so both objects must be on the same pass.
 */
#include "module/animation/anim_event.h"

#include <stdexcept>
#include <string>

#include "engine/core/log.h"
#include "engine/core/reflect.h"
#include "module/animation/photo_slots.h"
#include "module/animation/player_names.h"
#include "module/animation/video_image_loop.h"

namespace vantrel {

namespace {
// Photo k of the list; a clear failure past its end.
const Ref<Sprite>& photoAt(const std::vector<Ref<Sprite>>& photos, int k) {
  if (k < 0 || k >= static_cast<int>(photos.size()))
    throw std::out_of_range("no photo " + std::to_string(k) + " among " + std::to_string(photos.size()));
  return photos[static_cast<size_t>(k)];
}

const Ref<Image>& slotAt(const VideoImageLoop& loop, int j) {
  if (j < 0 || j >= static_cast<int>(loop.VideoImg.size()))
    throw std::out_of_range("no slot " + std::to_string(j) + " among " + std::to_string(loop.VideoImg.size()));
  return loop.VideoImg[static_cast<size_t>(j)];
}
}  // namespace

VANTREL_REGISTER(Anim_event) {
  t.check([](const Anim_event& s, const CheckReport& report) {
    Ref<GameObject> go = s.gameObject();
    Ref<Animator> own = go ? go->GetComponent<Animator>() : Ref<Animator>();
    requirePlayerNames(own, "", {}, {"isFinish", "isFade"}, "the photo events set \"isFinish\" and \"isFade\"", report);
  });
  t.op("falseValue", &Anim_event::falseValue);
  t.op("DefaultImagePreview", &Anim_event::DefaultImagePreview);
  t.op("CheckImageCount", &Anim_event::CheckImageCount);
  t.op("BGChange", &Anim_event::BGChange);
  t.op("isVideoFinish", &Anim_event::isVideoFinish);
}

Animator& Anim_event::ownPlayer() const { return live(GetComponent<Animator>(), "Animator"); }

void Anim_event::falseValue() {
  try {
    VideoImageLoop& loop = live(VideoImageLoop::instance, "VideoImageLoop");
    Animator& theme = live(loop.MainpreviewAnim, "MainpreviewAnim");
    theme.SetBool("isLoop", false);
    theme.SetBool("isFade", false);
    theme.SetBool("isFinish", false);
    isAnimationFinish = false;
    totalImage = 1;
    Image& bg = live(loop.bgImage, "bgImage");
    bg.color = Color{50.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f, 1.0f};
    // An empty photo list throws here and is logged; the flags, the counter and the dark colour
    // are already set by then.
    bg.sprite = photoAt(photoList(), 0);
  } catch (...) {
    logLine("False Value Error");
  }
}

void Anim_event::DefaultImagePreview() {
  if (photoList().empty()) ownPlayer().SetBool("isFinish", true);
}

void Anim_event::CheckImageCount() {
  const std::vector<Ref<Sprite>>& photos = photoList();
  const int n = static_cast<int>(photos.size());
  if (n < 1) return;
  VideoImageLoop& loop = live(VideoImageLoop::instance, "VideoImageLoop");
  const int V = static_cast<int>(loop.VideoImg.size());
  const int rem = loop.remImage;

  // At this point totalImage is the zero-based index of the next photo to load. With 5 photos, 3
  // slots and remImage 2, counting from 1, the third call puts photos 3 and 4 into slots 0 and 1.
  if (n > V && !isAnimationFinish && cntImageCount == V) {
    if (rem > V) {
      for (int j = 0; j < V; ++j) showInSlot(slotAt(loop, j), photoAt(photos, totalImage + j));
      loop.remImage = rem - V;
    } else {
      for (int j = 0; j < rem; ++j) showInSlot(slotAt(loop, j), photoAt(photos, totalImage + j));
      // remImage keeps its value from here on: it is now the length of the last cycle, which the
      // count is compared with below.
      isAnimationFinish = true;
      showInSlot(loop.fadeImg, live(slotAt(loop, rem - 1), "photo slot").sprite);
    }
    cntImageCount = 0;
  }

  int c = cntImageCount;
  // Reads c by reference, so it must run before c is zeroed. A full last cycle sets "isFinish", a
  // partial one "isFade": in the example above the fifth call has c = 2 and sets "isFade".
  auto endSequence = [&] { ownPlayer().SetBool(c == V ? "isFinish" : "isFade", true); };
  if (c == n) {
    endSequence();
    c = 0;
  }
  if (isAnimationFinish && loop.remImage == c) {
    endSequence();
    c = 0;
  }
  cntImageCount = c + 1;
  totalImage = totalImage + 1;
}

void Anim_event::BGChange() {
  try {
    const std::vector<Ref<Sprite>>& photos = photoList();
    const int k = totalImage - 1;
    // Once the sequence has ended, totalImage is past the list (5 photos give k = 5), and the
    // background keeps its picture.
    if (photos.empty() || k < 0 || k >= static_cast<int>(photos.size())) return;
    live(live(VideoImageLoop::instance, "VideoImageLoop").bgImage, "bgImage").sprite = photos[static_cast<size_t>(k)];
  } catch (...) {
    // The background keeps its picture.
  }
}

void Anim_event::isVideoFinish() {
  try {
    ownPlayer().SetBool("isFinish", true);
  } catch (...) {
    logLine("IsVideo Finish Error");
  }
}

}  // namespace vantrel
