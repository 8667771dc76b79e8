/*
 * Turns a percentage and a frame count into the progress display of an export. Both come either
 * from update, which reads the module's text and the recording clock after a frame, or from
 * report, which is handed them. The two share the start time, a frame count that never falls and
 * the estimate of the time left, and both draw through show, which drops what would repeat the
 * last drawing. The end of an export goes through done, an interruption through clear.
 */
#include "app/export_progress.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "engine/core/player.h"
#include "module/bridge/dont_destroy_script.h"
#include "module/content/theme_parts.h"
#include "module/export/replay_cam.h"
#include "module/timing/video_progress_manager.h"

namespace vantrel::app {
namespace {

// The module's percentage: the text of its progress display; -1 while there is none.
int modulePercent(Player& player) {
  for (const Ref<GameObject>& root : player.roots()) {
    if (!root) continue;
    Ref<VideoProgressManager> m = root->GetComponentInChildren<VideoProgressManager>(true);
    if (!m || !m->displayPer) continue;
    const std::string& t = m->displayPer->text;
    int v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Only text that is a number from end to end counts: "45" gives 45, while "45%" or an empty
    // text sends the search on to the next root.
    if (ec == std::errc() && p == t.data() + t.size()) return std::clamp(v, 0, 100);
  }
  return -1;
}

}  // namespace

double ExportProgress::themeSeconds() {
  // 2 minutes and 15 seconds give 135; a timed length of zero falls back to the total theme time.
  const double timed = dontDestroyScript::VideoMinutes * 60.0 + dontDestroyScript::VideoSeconds;
  return timed > 0 ? timed : static_cast<double>(dontDestroyScript::totalThemeTime);
}

bool ExportProgress::themeSecondsAreTheVideos() {
  return content::slideshowTemplatePresent() && !content::photoThemePresent();
}

void ExportProgress::update(Player& player) {
  const bool recording = ReplayCam::instance && ReplayCam::instance->capturing();
  // The start is taken once, at the first capturing frame. After that recording_ stays set, so the
  // percentage is still shown when capturing has ended.
  if (recording && !recording_) started_ = std::chrono::steady_clock::now();
  recording_ = recording_ || recording;
  if (!recording_) return;
  // Frames of the video: the file runs at 30 frames a second of the recording clock's time (the
  // player's under a fixed step, the wall clock's in real time, paused spells left out), so the
  // count is read from that clock; frame i stands for time i / 30.
  if (recording && ReplayCam::instance->Clock) {
    const int64_t ns = ReplayCam::instance->Clock->timestampNs();
    // At exactly 1 s the index is 30, so 31 frames exist.
    frames_ = std::max(frames_, static_cast<long>(ns * 30 / 1000000000) + 1);
  }
  const int percent = modulePercent(player);
  if (percent < 0) return;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // 25% after 10 s leaves 10 * 75 / 25 = 30 s. At 0% there is no rate to go by, and -1 hides the
  // estimate.
  const double left = percent > 0 ? elapsed * (100 - percent) / percent : -1;
  show(percent, frames_, left, false);
}

void ExportProgress::report(int percent, long frames) {
  const auto now = std::chrono::steady_clock::now();
  if (!recording_) started_ = now;
  recording_ = true;
  frames_ = std::max(frames_, frames);
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  const double left = percent > 0 ? elapsed * (100 - percent) / percent : -1;
  show(percent, frames_, left, false);
}

void ExportProgress::show(int percent, long frames, double left, bool force) {
  const std::string leftText = left >= 0 ? ", about " + std::to_string(static_cast<long>(left + 0.5)) + " s left" : "";
  if (terminal_) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && percent == lastPercent_ && now - lastDraw_ < std::chrono::milliseconds(200)) return;
    lastDraw_ = now;
    lastPercent_ = percent;
    constexpr int kWidth = 30;
    // The percentage must stay within 0 to 100: 50 fills 15 of the 30 cells, but 104 would make
    // the number of dots negative.
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    std::fprintf(out_, "\r\033[Kexporting [%s] %3d%%  %ld frames%s", bar.c_str(), percent, frames, leftText.c_str());
    std::fflush(out_);
    drawn_ = true;
  } else {
    const int line = percent / 10;
    if (!force && line == lastLine_) return;
    lastLine_ = line;
    lastLineFrames_ = frames;
    std::fprintf(out_, "exporting: %d%% (%ld frames%s)\n", percent, frames, leftText.c_str());
    std::fflush(out_);
  }
}

void ExportProgress::done(long fileFrames) {
  if (fileFrames > 0) frames_ = fileFrames;
  // Without a terminal, a 100% line that already showed the final count is not printed twice.
  if (terminal_ || lastLine_ != 10 || lastLineFrames_ != frames_) show(100, frames_, 0, true);
  if (terminal_) std::fprintf(out_, "\n");
  drawn_ = false;
}

void ExportProgress::clear() {
  if (terminal_ && drawn_) std::fprintf(out_, "\r\033[K");
  drawn_ = false;
}

}  // namespace vantrel::app
