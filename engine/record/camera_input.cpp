/*
 * Gives each capture a sequence number and exactly one counted outcome: a picture, a time-only
 * tick or null for nothing. Shared::arrive puts the outcomes back in order before they reach the
 * recorder core, whichever thread brings them. Under a fixed step, wantsFrame asks the core
 * whether a frame would be shown, and the static queries use the same test, so their answers match
 * what capture then does. Disposal unhooks, flushes and only then stops commits.
 */
#include "engine/record/camera_input.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/player.h"
#include "engine/record/recorder_core.h"
#include "engine/scene2d/camera.h"

namespace vantrel::media {

// What a frame still in the frame source needs when it comes back, possibly after dispose.
// Pictures come back from the frame source a frame or two late while a left-out frame is known
// at once: both are committed in capture order, by sequence number.
struct CameraInput::Shared {
  std::shared_ptr<RecorderCore> core;
  std::atomic<bool> stopped{false};
  bool wait = false;
  uint64_t nextSeq = 0;  // main thread

  // Guards nextCommit and waiting. It stays held during commitFrame, so two threads delivering at
  // once cannot commit out of order.
  std::mutex mutex;
  uint64_t nextCommit = 0;
  std::map<uint64_t, std::unique_ptr<VideoFrame>> waiting;  // null: nothing to commit for it

  // The outcome of capture `seq`; the first word on a capture counts.
  void arrive(uint64_t seq, std::unique_ptr<VideoFrame> f) {
    std::lock_guard lock(mutex);
    if (seq < nextCommit || waiting.count(seq)) return;
    waiting.emplace(seq, std::move(f));
    // Commits the unbroken run from nextCommit on. If 4 is due and 5 arrives, 5 waits; when 4
    // comes, both go out. Null entries and entries after the stop still advance the count.
    while (!waiting.empty() && waiting.begin()->first == nextCommit) {
      auto node = waiting.extract(waiting.begin());
      ++nextCommit;
      if (node.mapped() && !stopped) core->commitFrame(std::move(node.mapped()), wait);
    }
  }
};

namespace {
std::atomic<int> gActive{0};
// The inputs capturing now; created, disposed and asked on the main thread.
std::vector<CameraInput*> gInputs;
}

CameraInput::CameraInput(MP4Recorder& recorder, std::shared_ptr<RecordingClock> clock, std::vector<Ref<Camera>> cameras,
                         std::shared_ptr<FrameSource> source)
    : shared_(std::make_shared<Shared>()),
      clock_(std::move(clock)),
      cameras_(std::move(cameras)),
      source_(source ? std::move(source) : defaultFrameSource()) {
  if (!clock_) throw std::invalid_argument("Camera input: no clock");
  player_ = Player::currentOrNull();
  if (!player_) throw std::logic_error("Camera input: no player is running");
  shared_->core = recorder.core();
  shared_->wait = clock_->followsFrameClock();
  // stepNs_ stays 0 unless the recording follows a fixed-step player clock, and then wantsFrame
  // never leaves a frame out. A step of 1/60 s becomes 16,666,667 ns.
  if (shared_->wait)
    if (auto* fixed = dynamic_cast<const FixedStepClock*>(&player_->clock()))
      stepNs_ = std::llround(fixed->stepSeconds() * 1e9);
  hook_ = player_->addPhaseHook(FramePhase::Capture, [this] { capture(); });
  ++gActive;
  gInputs.push_back(this);
}

int CameraInput::active() { return gActive.load(); }

CameraInput::~CameraInput() { dispose(); }

void CameraInput::dispose() {
  if (hook_ == 0) return;
  if (Player::currentOrNull() == player_) player_->removePhaseHook(hook_);
  hook_ = 0;
  --gActive;
  // The list holds plain pointers, so the input must leave it before it is destroyed; the
  // destructor sees to that through dispose.
  gInputs.erase(std::remove(gInputs.begin(), gInputs.end(), this), gInputs.end());
  try {
    source_->flush();
  } catch (...) {
    logLine("Camera input: the frame source failed to flush: " + currentExceptionMessage());
  }
  shared_->stopped = true;
}

bool CameraInput::wantsFrame() const {
  // Until the source has accepted one request, every frame is wanted. A paused clock also gives
  // true, so callers that care about the pause test it themselves.
  if (stepNs_ <= 0 || !drewFrame_ || clock_->paused()) return true;
  const int64_t now = clock_->timestampNs();
  return shared_->core->wouldShow(now, now + stepNs_);
}

bool CameraInput::frameWanted() {
  Player* p = Player::currentOrNull();
  for (const CameraInput* in : gInputs)
    if (in->player_ == p && !in->shared_->core->closed() && in->wantsFrame()) return true;
  return false;
}

bool CameraInput::drawsCamera(const Camera* camera) {
  Player* p = Player::currentOrNull();
  if (!camera || !camera->isActiveAndEnabled()) return false;
  for (const CameraInput* in : gInputs) {
    if (in->player_ != p || in->shared_->core->closed() || in->clock_->paused() || !in->wantsFrame()) continue;
    for (const auto& c : in->cameras_)
      if (c.get() == camera) return true;
  }
  return false;
}

void CameraInput::capture() {
  if (clock_->paused() || shared_->core->closed()) return;
  if (!wantsFrame()) {
    auto tick = std::make_unique<VideoFrame>();
    tick->timeOnly = true;
    tick->timestampNs = clock_->timestampNs();
    // The tick takes a number too, so it queues behind earlier pictures still in the source and
    // time does not run ahead of them.
    shared_->arrive(shared_->nextSeq++, std::move(tick));
    return;
  }
  std::vector<Camera*> cams;
  for (const auto& c : cameras_)
    if (c && c->isActiveAndEnabled()) cams.push_back(c.get());
  std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  // Leaves before a number is taken: a number without an outcome would hold back everything after
  // it.
  if (cams.empty()) return;

  auto frame = shared_->core->acquireFrame();
  frame->timestampNs = clock_->timestampNs();
  auto shared = shared_;
  const uint64_t seq = shared_->nextSeq++;
  FrameReady ready = [shared, seq](std::unique_ptr<VideoFrame> f) { shared->arrive(seq, std::move(f)); };
  try {
    if (!source_->requestFrame(cams, std::move(frame), std::move(ready))) {
      // After a refusal the source never calls ready, so null fills the gap in the sequence.
      shared_->arrive(seq, nullptr);
      return;
    }
    drewFrame_ = true;
  } catch (...) {
    // The source may have delivered the picture before it threw; arrive then ignores this null as
    // a second word on the same number.
    shared_->arrive(seq, nullptr);
    logLine("Camera input: rendering the frame failed: " + currentExceptionMessage());
  }
}

}  // namespace vantrel::media
