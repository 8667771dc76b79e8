/*
 * Fits a fixed theme animation to the user's photos and texts. Start places the photos, computes
 * the running time, and then fills names, days and months, each in its own guarded step so that
 * one failure does not stop the others. The photo list and TotalTime link the steps: loadImage1
 * may lengthen the list, and the time calculation then counts the longer list. Each calculation
 * adds to TotalTime and hands the result to dontDestroyScript and, in the main menu, to the
 * preview's seek bar.
 */
#include "module/animation/video_image_loop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/core/reflect.h"
#include "engine/core/time.h"
#include "module/animation/photo_slots.h"
#include "module/animation/player_names.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/module.h"
#include "module/preview/preview_controller.h"
#include "module/timing/video_preview_time_manager.h"

namespace vantrel {

namespace {
std::tm localNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r writes into the caller's struct, so the result does not depend on the static
  // buffer that localtime shares.
  localtime_r(&now, &local);
  return local;
}

// Lengths of the main, second and third clips of a photo theme, in seconds. Throws
// std::out_of_range when there are fewer than three, NullReferenceException for a missing one.
std::array<float, 3> firstThreeLengths(const std::vector<Ref<AnimationClip>>& anim) {
  if (anim.size() < 3) throw std::out_of_range("anim holds " + std::to_string(anim.size()) + " clips, three are needed");
  return {live(anim[0], "animation clip").length, live(anim[1], "animation clip").length,
          live(anim[2], "animation clip").length};
}

// Text presence as the record's readers see it: set from JSON or assigned a text.
bool hasText(bool flag, const std::string& value) { return flag || !value.empty(); }

// Gives 5 as "05", 2.5 as "03", -3 as "-03" and 125 as "125". Non-finite values leave before the
// integer cast, which is undefined for them. The sign is taken after rounding, so -0.4 becomes
// "00" without a minus.
std::string roundedTwoDigits(float v) {
  double r = std::round(static_cast<double>(v));  // halves away from zero
  if (!std::isfinite(r)) return std::isnan(r) ? "NaN" : (r < 0 ? "-Infinity" : "Infinity");
  bool negative = r < 0;
  std::string digits = std::to_string(static_cast<long long>(std::fabs(r)));
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// Duration entry `k`; a clear failure past the end of the list.
float durationAt(const std::vector<float>& lengths, size_t k) {
  if (k >= lengths.size())
    throw std::out_of_range("imgLength has no entry " + std::to_string(k) + " (it holds " +
                            std::to_string(lengths.size()) + ")");
  return lengths[k];
}

// Whole seconds toward zero, kept as a float.
float truncated(float v) { return std::trunc(v); }
}  // namespace

std::string formatMinutesSeconds(float minutes, float seconds) {
  return roundedTwoDigits(minutes) + ":" + roundedTwoDigits(seconds);
}

VANTREL_REGISTER(VideoImageLoop) {
  t.check([](const VideoImageLoop& s, const CheckReport& report) {
    requirePlayerNames(s.MainpreviewAnim, "MainpreviewAnim", {}, {"isLoop", "isFade", "isFinish"},
                       "the photo events set \"isLoop\", \"isFade\" and \"isFinish\"", report);
    // The theme's length is computed from these when it starts, and that fails without them.
    if (s.anim.size() < 3)
      report("anim", "the photo timeline needs at least three clips (the main photo clip, a second clip, the fade "
                     "clip); it has " + std::to_string(s.anim.size()));
    if (s.imgLength.empty()) report("imgLength", "no photo duration: at least one is needed");
  });
  t.staticField("instance", &VideoImageLoop::instance);
  t.field("VideoImg", &VideoImageLoop::VideoImg);
  t.field("MainpreviewAnim", &VideoImageLoop::MainpreviewAnim);
  t.field("YourName_BDay_video", &VideoImageLoop::YourName_BDay_video);
  t.field("Date_Bday_video", &VideoImageLoop::Date_Bday_video);
  t.field("Month_Bday_video", &VideoImageLoop::Month_Bday_video);
  t.field("remImage", &VideoImageLoop::remImage);
  t.field("fadeImg", &VideoImageLoop::fadeImg);
  t.field("bgImage", &VideoImageLoop::bgImage);
  t.field("isSpecialTheme", &VideoImageLoop::isSpecialTheme);
  t.field("anim", &VideoImageLoop::anim);
  t.field("imgLength", &VideoImageLoop::imgLength);
  t.op("ThemeAnimPause", &VideoImageLoop::ThemeAnimPause);
  t.op("ThemeAnimPlay", &VideoImageLoop::ThemeAnimPlay);
  t.op("loadImage1", &VideoImageLoop::loadImage1);
  t.op("UpdateAnimClipTimes", &VideoImageLoop::UpdateAnimClipTimes);
  t.op("UpdateAnimClipTimes2", &VideoImageLoop::UpdateAnimClipTimes2);
}

void VideoImageLoop::Awake() {
  // Qualified because this class's own publish(float, float) hides the inherited publish() from
  // plain lookup.
  Published::publish();
  Time::setTimeScale(1);
}

void VideoImageLoop::Start() {
  // Must come before the time calculation: for a special theme it can append repeated photos, and
  // these count toward the length.
  loadImage1();
  // Unguarded: a failure leaves the start-up here and the template's texts stay.
  UpdateAnimClipTimes();
  guarded(" VideoImageLoop s1 ex: ", [&] { fillNames(); });
  guarded(" VideoImageLoop s2 ex: ", [&] { fillDays(); });
  guarded(" VideoImageLoop s3 ex: ", [&] { fillMonths(); });
}

// Disables only the player component; the time scale is left alone, so other animations are not
// paused by this.
void VideoImageLoop::ThemeAnimPause() { live(MainpreviewAnim, "MainpreviewAnim").SetEnabled(false); }

void VideoImageLoop::ThemeAnimPlay() { live(MainpreviewAnim, "MainpreviewAnim").SetEnabled(true); }

void VideoImageLoop::loadImage1() {
  guarded("videoimg", [&] {
    std::vector<Ref<Sprite>>& photos = photoList();
    if (photos.empty()) return;
    const size_t slots = VideoImg.size();
    // photos is a reference, so the repeats are appended to the list itself. Three photos A, B, C
    // and five slots give A, B, C, A, B. A second call adds nothing, because the list is then as
    // long as the slots.
    if (isSpecialTheme && photos.size() < slots) {
      // The same pictures again, from the first, until every slot has one.
      for (size_t i = 0; photos.size() < slots; ++i) photos.push_back(photos[i]);
    }
    const size_t count = photos.size();
    // Set before any slot is filled, so if a slot fails inside the guarded block the full count
    // remains.
    remImage = static_cast<int>(count);
    auto fill = [&](size_t j) {
      Image& slot = live(VideoImg[j], "photo slot");
      if (Ref<RectTransform> rt = slot.rectTransform()) rt->setSizeDelta({0, 0});
      showInSlot(VideoImg[j], photos[j]);
    };
    // Ten photos and six slots leave remImage at 4. With fewer photos than slots, the fade layer
    // takes over the picture of the last filled slot; count - 1 is valid there because an empty
    // list has already returned.
    if (count >= slots) {
      for (size_t j = 0; j < slots; ++j) fill(j);
      remImage = static_cast<int>(count - slots);
    } else {
      for (size_t j = 0; j < count; ++j) fill(j);
      showInSlot(fadeImg, live(VideoImg[count - 1], "photo slot").sprite);
      remImage = 0;
    }
  });
}

// The length is the previous total plus all clips, minus the main clip, plus the photo times,
// minus one closing clip X. With clips of 20, 4 and 2, five photos of 3 seconds, eight slots and a
// zero total: 26 - 20 + 15 - 4 = 17. Nothing resets TotalTime, so an identical second call gives
// 34.
void VideoImageLoop::UpdateAnimClipTimes() {
  float S = 0;
  for (const auto& clip : anim) S += live(clip, "animation clip").length;
  const auto [L0, L1, L2] = firstThreeLengths(anim);

  const long n = static_cast<long>(photoList().size());
  const long V = static_cast<long>(VideoImg.size());
  const size_t K = imgLength.size();

  long N = 0;
  float X = 0;
  // X is the fade clip (L2) when there are no photos or the photos exactly match the slots,
  // otherwise the second clip (L1). A special theme also takes L2 with fewer photos than slots.
  // Without photos, one display time per slot is counted.
  if (n <= 0) {
    N = V;
    X = L2;
  } else if (isSpecialTheme) {
    N = n;
    X = n > V ? L1 : L2;
  } else {
    N = n;
    X = n == V ? L2 : L1;
  }
  float P = 0;
  // Checked before the loop because k % K with K = 0 is undefined. With durations 3 and 2, five
  // photos add 3 + 2 + 3 + 2 + 3 = 13.
  if (N > 0 && K == 0) throw std::out_of_range("imgLength has no entries");
  for (long k = 0; k < N; ++k) P += imgLength[static_cast<size_t>(k) % K];

  // Single precision, in this order.
  float withPrevious = S + TotalTime;
  float withoutMain = withPrevious - L0;
  float withPhotos = P + withoutMain;
  TotalTime = withPhotos - X;

  const float minutes = std::floor(TotalTime / 60.0f);
  const float seconds = std::fmod(TotalTime, 60.0f);
  publish(minutes, seconds);
}

void VideoImageLoop::UpdateAnimClipTimes2() {
  guarded(" UpdateAnimClipTimes Ex : ", [&] {
    float S = 0;
    for (const auto& clip : anim) {
      // A missing clip is skipped in the sum only. If it is one of the first three,
      // firstThreeLengths still throws, and the outer guard ends the call with TotalTime
      // unchanged.
      if (!clip) {
        logLine("Anim  : " + std::to_string(anim.size()));
        continue;
      }
      S += clip->length;
    }
    const auto [L0, L1, L2] = firstThreeLengths(anim);

    const long n = static_cast<long>(photoList().size());
    const long V = static_cast<long>(VideoImg.size());
    const size_t K = imgLength.size();

    float P = 0;
    float X = 0;
    auto cyclic = [&](long N) {
      if (N > 0 && K == 0) throw std::out_of_range("imgLength has no entries");
      for (long k = 0; k < N; ++k) P += imgLength[static_cast<size_t>(k) % K];
    };
    if (n <= 0) {
      cyclic(V);
      X = L2;
    } else if (isSpecialTheme) {
      cyclic(n);
      X = n > V ? L1 : L2;
    } else if (n == V) {
      // The inner guard keeps what P has gathered so far and lets the calculation go on. An empty
      // imgLength thus adds no photo time here, while in the cyclic cases it abandons the whole
      // update. Index 0 is passed for K = 0 to avoid the modulo and let durationAt report the
      // empty list.
      guarded(" UpdateAnimClipTimes loop Ex : ", [&] {
        for (long k = 0; k < n; ++k) P += durationAt(imgLength, K == 0 ? 0 : static_cast<size_t>(k) % K);
      });
      X = L2;
    } else {
      guarded(" UpdateAnimClipTimes loop Ex : ", [&] {
        // The wrap is decided by initilizeIndex, which survives between calls, while read starts
        // at 0 each time. With three durations and five photos, the first call reads entries 0, 1,
        // 2, 0, 1 and leaves initilizeIndex at 2; a second such call reads 0, 0, 1, 2, 0.
        size_t read = 0;
        for (long k = 0; k < n; ++k) {
          P += durationAt(imgLength, read);
          if (initilizeIndex == static_cast<int>(K) - 1) {
            initilizeIndex = 0;
            read = 0;
          } else {
            ++initilizeIndex;
            ++read;
          }
        }
      });
      X = L1;
    }

    float withPrevious = S + TotalTime;
    float withoutMain = withPrevious - L0;
    float withPhotos = P + withoutMain;
    TotalTime = withPhotos - X;

    // Fractions are dropped here: a total of 77.6 passes 1 and 17 and logs 01:17, whereas
    // UpdateAnimClipTimes passes about 17.6 seconds, which the log rounds to 01:18.
    const float minutes = std::trunc(std::floor(TotalTime / 60.0f));
    const float seconds = std::trunc(std::fmod(TotalTime, 60.0f));
    publish(minutes, seconds);
  });
}

void VideoImageLoop::publish(float minutes, float seconds) {
  dontDestroyScript::VideoMinutes = minutes;
  dontDestroyScript::VideoSeconds = seconds;
  dontDestroyScript::totalThemeTime = truncated(TotalTime);
  // The times above are stored in every scene; only the main menu also starts the seek bar. It
  // receives the whole-second total, so that must be set first.
  if (SceneManager::activeSceneName() == "MainMenuScene") {
    live(videoPreviewTimeManager::instance, "videoPreviewTimeManager").StartSeekBaars(dontDestroyScript::totalThemeTime);
    live(dontDestroyScript::instance, "dontDestroyScript").startProgress = true;
  }
  logLine("Final time = " + formatMinutesSeconds(minutes, seconds));
}

void VideoImageLoop::fillNames() {
  if (YourName_BDay_video.empty()) return;
  const PreviewController* last = lastPreviewController();
  if (!last) throw NullReferenceException("Object reference not set to an instance of an object (PreviewController)");
  const TextData& record = last->data;
  if (record.data.empty()) return;
  // Stops at the shorter list: surplus texts keep the template's wording and surplus record
  // entries are ignored.
  for (size_t i = 0; i < YourName_BDay_video.size() && i < record.data.size(); ++i)
    live(YourName_BDay_video[i], "name text").text = record.data[i];
}

void VideoImageLoop::fillDays() {
  if (Date_Bday_video.empty()) return;
  std::string day;
  const PreviewController* pc = lastPreviewController();
  // The flag alone is enough, so a record that carries an empty day shows an empty text rather
  // than today's date. Without a controller or a day, today's number is used unpadded, such as
  // "5".
  if (pc && hasText(pc->data.hasBdate, pc->data.Bdate)) day = pc->data.Bdate;
  else day = std::to_string(localNow().tm_mday);
  for (const auto& t : Date_Bday_video) live(t, "day text").text = day;
}

void VideoImageLoop::fillMonths() {
  if (Month_Bday_video.empty()) return;
  std::string month;
  const PreviewController* pc = lastPreviewController();
  // Same rule as for the day. tm_mon counts from 0 for January, which matches the indexes of
  // FullMonth.
  if (pc && hasText(pc->data.hasBmonth, pc->data.Bmonth)) month = pc->data.Bmonth;
  else month = FullMonth[static_cast<size_t>(localNow().tm_mon)];
  for (const auto& t : Month_Bday_video) live(t, "month text").text = month;
}

}  // namespace vantrel
