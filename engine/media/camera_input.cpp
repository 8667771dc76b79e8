/*
 * Turns each Capture phase of the player into one request to the frame source, whose callback
 * commits the finished picture to the recorder core. The callback holds the Shared block and not
 * the input, so a picture may come back after the input is gone. Disposal removes the hook first,
 * then flushes the source, then refuses whatever still arrives.
 */
#include "engine/media/camera_input.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/media/recorder_core.h"
#include "engine/render/camera.h"

namespace vantrel::media {

// What a frame still in the frame source needs when it comes back, possibly after dispose.
struct CameraInput::Shared {
  std::shared_ptr<RecorderCore> core;
  std::atomic<bool> stopped{false};
  bool wait = false;
};

namespace {
std::atomic<int> gActive{0};
}

CameraInput::CameraInput(MP4Recorder& recorder, std::shared_ptr<RealtimeClock> clock, std::vector<Ref<Camera>> cameras,
                         std::shared_ptr<FrameSource> source)
    : shared_(std::make_shared<Shared>()),
      clock_(std::move(clock)),
      cameras_(std::move(cameras)),
      source_(source ? std::move(source) : defaultFrameSource()) {
  // Both checks come before the hook and the count, so a constructor that throws leaves nothing to
  // undo.
  if (!clock_) throw std::invalid_argument("Camera input: no clock");
  player_ = Player::currentOrNull();
  if (!player_) throw std::logic_error("Camera input: no player is running");
  shared_->core = recorder.core();
  shared_->wait = clock_->followsFrameClock();
  hook_ = player_->addPhaseHook(FramePhase::Capture, [this] { capture(); });
  ++gActive;
}

int CameraInput::active() { return gActive.load(); }

CameraInput::~CameraInput() { dispose(); }

void CameraInput::dispose() {
  if (hook_ == 0) return;
  // The stored pointer is only compared until it proves to be the current player, which may have
  // changed since construction.
  if (Player::currentOrNull() == player_) player_->removePhaseHook(hook_);
  hook_ = 0;
  --gActive;
  try {
    source_->flush();
  } catch (...) {
    logLine("Camera input: the frame source failed to flush: " + currentExceptionMessage());
  }
  // Set after the flush: set earlier, it would make the callback discard the pictures the flush
  // delivers.
  shared_->stopped = true;
}

void CameraInput::capture() {
  if (clock_->paused() || shared_->core->closed()) return;
  std::vector<Camera*> cams;
  for (const auto& c : cameras_)
    if (c && c->isActiveAndEnabled()) cams.push_back(c.get());
  // A stable sort keeps cameras of equal depth in list order.
  std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  if (cams.empty()) return;

  auto frame = shared_->core->acquireFrame();
  frame->timestampNs = clock_->timestampNs();
  auto shared = shared_;
  FrameReady ready = [shared](std::unique_ptr<VideoFrame> f) {
    if (!f || shared->stopped) return;
    shared->core->commitFrame(std::move(f), shared->wait);
  };
  try {
    if (!source_->requestFrame(cams, std::move(frame), std::move(ready))) return;
  } catch (...) {
    logLine("Camera input: rendering the frame failed: " + currentExceptionMessage());
  }
}

}  // namespace vantrel::media
