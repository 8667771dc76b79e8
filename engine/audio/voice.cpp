/*
 * Turns one clip into interleaved stereo blocks for the mix, resampling and looping on the way.
 * Control calls change the play state under the audio system's lock, and renderLocked, called with
 * that lock held, reads the same state from the rendering side. It has one of two fill methods
 * write the block and move pos_ and frac_ on, then passes the result to the history, the taps and
 * the mix, in that order. Methods ending in Locked expect the caller to hold the lock already.
 */
#include "engine/audio/voice.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_system.h"

namespace vantrel::audio {

// The system is given this object's address, which is why the class cannot be copied. It must also
// outlive the voice, since the destructor and the locking methods use it.
Voice::Voice(AudioSystem& system) : system_(system) { system_.registerVoice(this); }

// Runs before the members are destroyed, so clip, stream and taps still exist while the voice is
// being unregistered.
Voice::~Voice() { system_.unregisterVoice(this); }

void Voice::setClip(ClipDataPtr clip) {
  // The stream is made and the old one stopped outside the lock: starting and joining a decode
  // thread must not hold up the mix.
  std::unique_ptr<ClipStream> stream;
  if (clip && clip->streamed) {
    stream = std::make_unique<ClipStream>(clip->streamed, clip->frequency);
    // Sized once and kept for later clips. Until the first streamed clip arrives stream_ is null
    // and the renderer does not touch this buffer, so it can be resized without the lock.
    if (streamBlock_.empty()) streamBlock_.resize(static_cast<size_t>(ClipStream::kMaxReadFrames) * 2);
  }
  {
    std::lock_guard lock(system_.mutex());
    clip_ = std::move(clip);
    // The old stream moves into the local, which is declared outside this block and so is
    // destroyed after the lock is released. For a clip that is not streamed the local is null, and
    // renderLocked then picks fillLocked.
    stream_.swap(stream);
    state_ = PlayState::Stopped;
    pos_ = 0;
    frac_ = 0.0;
    clearHistoryLocked();
  }
}

ClipDataPtr Voice::clip() const {
  std::lock_guard lock(system_.mutex());
  return clip_;
}

void Voice::play() {
  std::lock_guard lock(system_.mutex());
  if (!clip_ || clip_->frames() == 0) return;
  switch (state_) {
    case PlayState::Paused: break;
    case PlayState::Playing: pos_ = 0; frac_ = 0.0; break;
    case PlayState::Stopped: break;
  }
  state_ = PlayState::Playing;
}

void Voice::pause() {
  std::lock_guard lock(system_.mutex());
  if (state_ == PlayState::Playing) state_ = PlayState::Paused;
}

void Voice::unpause() {
  std::lock_guard lock(system_.mutex());
  if (state_ == PlayState::Paused) state_ = PlayState::Playing;
}

void Voice::stop() {
  std::lock_guard lock(system_.mutex());
  state_ = PlayState::Stopped;
  pos_ = 0;
  frac_ = 0.0;
  clearHistoryLocked();
}

PlayState Voice::state() const {
  std::lock_guard lock(system_.mutex());
  return state_;
}

std::int64_t Voice::timeSamples() const {
  std::lock_guard lock(system_.mutex());
  return pos_;
}

void Voice::setTimeSamples(std::int64_t frames) {
  std::lock_guard lock(system_.mutex());
  // At least 0, so the clamp below has a valid range even for an empty clip. With 100 frames last
  // is 99: a request for 250 gives 99, one for -5 gives 0.
  const std::int64_t last = clip_ ? std::max<std::int64_t>(clip_->frames() - 1, 0) : 0;
  pos_ = std::clamp<std::int64_t>(frames, 0, last);
  frac_ = 0.0;
}

double Voice::timeSeconds() const {
  std::lock_guard lock(system_.mutex());
  return clip_ && clip_->frequency > 0 ? (static_cast<double>(pos_) + frac_) / clip_->frequency : 0.0;
}

void Voice::setTimeSeconds(double seconds) {
  std::int64_t frames = 0;
  {
    std::lock_guard lock(system_.mutex());
    // Written as a negated comparison so that NaN goes to the start along with zero and negative
    // times.
    if (!clip_ || !(seconds > 0)) {
      frames = 0;
    } else {
      // The small addend rescues products that rounding leaves just under a whole frame: 0.29 *
      // 100 comes out as 28.999999999999996, which floor alone would turn into 28 instead of 29.
      frames = static_cast<std::int64_t>(std::floor(seconds * clip_->frequency + 1e-9));
    }
  }
  // Called after the block above has released the lock, because setTimeSamples takes it itself. If
  // the clip changes in between, the frame is clamped to the new clip.
  setTimeSamples(frames);
}

bool Voice::loop() const {
  std::lock_guard lock(system_.mutex());
  return loop_;
}

void Voice::setLoop(bool on) {
  std::lock_guard lock(system_.mutex());
  loop_ = on;
}

float Voice::volume() const {
  std::lock_guard lock(system_.mutex());
  return volume_;
}

void Voice::setVolume(float v) {
  std::lock_guard lock(system_.mutex());
  // clamp would let NaN through and it would spread into the mixed samples, so NaN becomes
  // silence.
  volume_ = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

bool Voice::mute() const {
  std::lock_guard lock(system_.mutex());
  return mute_;
}

void Voice::setMute(bool on) {
  std::lock_guard lock(system_.mutex());
  mute_ = on;
}

MixerGroupPtr Voice::outputGroup() const {
  std::lock_guard lock(system_.mutex());
  return group_;
}

void Voice::setOutputGroup(MixerGroupPtr group) {
  std::lock_guard lock(system_.mutex());
  group_ = std::move(group);
}

int Voice::addTap(AudioTap tap) {
  std::lock_guard lock(system_.mutex());
  // Ids count upwards and are not handed out again after removeTap, so a stale id cannot remove a
  // newer tap.
  const int id = nextTapId_++;
  taps_.emplace_back(id, std::move(tap));
  return id;
}

void Voice::removeTap(int id) {
  std::lock_guard lock(system_.mutex());
  std::erase_if(taps_, [id](const auto& t) { return t.first == id; });
}

void Voice::getSpectrumData(std::span<float> out, int channel, FFTWindow window) {
  // Taken before the system's lock; keep this order wherever both are needed. The system's lock is
  // held just for the copy, so the transform does not hold up the mix.
  std::lock_guard spectrumLock(spectrumMutex_);
  if (channel < 0 || channel > 1) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  {
    std::lock_guard lock(system_.mutex());
    copyHistoryLocked(channel, analyzer_.input());
  }
  analyzer_.compute(window, out);
}

void Voice::getOutputData(std::span<float> out, int channel) const {
  std::fill(out.begin(), out.end(), 0.0f);
  if (channel < 0 || channel > 1) return;
  std::array<float, kHistory> all{};
  {
    std::lock_guard lock(system_.mutex());
    copyHistoryLocked(channel, all);
  }
  const size_t n = std::min(out.size(), all.size());
  // Aligned to the end of out: a short buffer gets the newest samples, and a longer one keeps
  // zeros in front. With 2048 frames of history and room for 3000, the first 952 stay zero.
  std::copy(all.end() - static_cast<std::ptrdiff_t>(n), all.end(), out.end() - static_cast<std::ptrdiff_t>(n));
}

void Voice::clearHistoryLocked() {
  for (auto& h : history_) h.fill(0.0f);
  historyPos_ = 0;
}

void Voice::copyHistoryLocked(int channel, std::span<float> out) const {
  // history_ is a ring whose oldest frame sits at historyPos_.
  const auto& h = history_[static_cast<size_t>(channel)];
  const size_t n = std::min(out.size(), h.size());
  // With historyPos_ at 5 the copy runs h[5], h[6] and so on, wraps, and ends with h[4], the
  // newest. A shorter out would get the oldest frames, so getOutputData copies the whole ring and
  // trims afterwards.
  for (size_t i = 0; i < n; ++i) out[i] = h[(static_cast<size_t>(historyPos_) + i) % kHistory];
}

void Voice::finishLocked() {
  // The end of a clip without loop: stopped and rewound, as stop() would leave it, but the
  // history keeps what was just played.
  state_ = PlayState::Stopped;
  pos_ = 0;
  frac_ = 0.0;
}

// Returns how many frames were written; the rest of the block keeps the zeros renderLocked put
// there. Each pass reads a run at pos_, at most cap frames long, and pos_ moves on by what was
// played, so a short read resumes in the right place.
int Voice::fillStreamLocked(float* block, int frames, int outRate, bool wait) {
  const float vol = volume_;
  const int cap = static_cast<int>(streamBlock_.size() / 2);
  const float* src = streamBlock_.data();
  int i = 0;
  // The end of the song: loop or stop. False when there is nothing to loop over.
  auto atEnd = [&] {
    // An end met at position 0 means there are no frames at all. Looping then would repeat the
    // same empty read forever with the lock held.
    if (loop_ && pos_ > 0) {
      pos_ = 0;
      frac_ = 0.0;
      return true;
    }
    finishLocked();
    return false;
  };

  if (clip_->frequency == outRate) {
    while (i < frames && state_ == PlayState::Playing) {
      const ClipStream::Read r = stream_->read(pos_, streamBlock_.data(), std::min(frames - i, cap), wait);
      if (r.frames == 0) {
        if (r.endAfter && atEnd()) continue;
        break;  // the end, or (real time) the decode has not got here yet: the rest is silence
      }
      float* dst = block + static_cast<size_t>(i) * 2;
      for (int f = 0; f < 2 * r.frames; ++f) dst[f] = src[f] * vol;
      i += r.frames;
      pos_ += r.frames;
      // When atEnd() has rewound for a loop, the pass goes on filling the same block from the
      // start of the song, so there is no gap at the join.
      if (r.endAfter && !atEnd()) break;
    }
    return i;
  }

  // The clip's rate differs from the output's: linear interpolation between neighbouring frames,
  // read a run at a time; a run's last frame waits for the next run unless the song ends there.
  const double step = static_cast<double>(clip_->frequency) / outRate;
  while (i < frames && state_ == PlayState::Playing) {
    // Source frames needed for the remaining output, plus two so that the last one has its right
    // neighbour. For 512 frames at step 0.5 with frac_ 0.25 that is ceil(256.25) + 2 = 259.
    const int want = std::min(cap, static_cast<int>(std::ceil((frames - i) * step + frac_)) + 2);
    const ClipStream::Read r = stream_->read(pos_, streamBlock_.data(), want, wait);
    if (r.frames == 0) {
      if (r.endAfter && atEnd()) continue;
      break;
    }
    const std::int64_t base = pos_;
    const int before = i;
    while (i < frames) {
      const std::int64_t rel = pos_ - base;
      // Leaves the run when its right neighbour is missing but the song goes on. pos_ stays on
      // that frame, so the next read starts with it and the pair is complete.
      if (rel >= r.frames || (rel + 1 >= r.frames && !r.endAfter)) break;
      const float t = static_cast<float>(frac_);
      for (int c = 0; c < 2; ++c) {
        const float a = src[rel * 2 + c];
        const float b = rel + 1 < r.frames ? src[(rel + 1) * 2 + c] : 0.0f;
        block[static_cast<size_t>(i) * 2 + c] = (a + (b - a) * t) * vol;
      }
      ++i;
      // The whole part moves pos_ and the remainder stays in frac_, keeping it in 0 .. 1. From
      // 0.75 with step 1.5 the sum is 2.25: pos_ advances by 2 and frac_ becomes 0.25.
      frac_ += step;
      const double whole = std::floor(frac_);
      frac_ -= whole;
      pos_ += static_cast<std::int64_t>(whole);
    }
    if (pos_ - base >= r.frames && r.endAfter) {
      // Past the end: a loop carries the overshoot into the start, as a clip in memory does.
      const std::int64_t end = base + r.frames;
      if (!loop_ || end <= 0) {
        finishLocked();
        break;
      }
      // For a song of 1000 frames, position 1001 becomes 1. The modulo also covers a song so short
      // that one step jumps over it more than once.
      pos_ = (pos_ - end) % end;
    } else if (i == before) {
      break;  // real time: the next frame is not decoded yet
    }
  }
  return i;
}

int Voice::fillLocked(float* block, int frames, int outRate) {
  const ClipData& clip = *clip_;
  const std::int64_t n = clip.frames();
  const int ch = clip.channels;
  const float* src = clip.samples.data();
  const float vol = volume_;
  int i = 0;
  // Without this check a looping empty clip would make no progress in the copy loop below and
  // would divide by zero at pos_ %= n.
  if (n <= 0 || ch <= 0) {
    finishLocked();
    return 0;
  }
  // Mono clips answer both output channels from channel 0; channels past the second are not asked
  // for.
  auto sampleAt = [&](std::int64_t frame, int c) { return src[frame * ch + std::min(c, ch - 1)]; };

  if (clip.frequency == outRate) {
    while (i < frames && state_ == PlayState::Playing) {
      if (pos_ >= n) {
        if (loop_) pos_ = 0;
        else { finishLocked(); break; }
      }
      // Up to the end of the block or of the clip, whichever is nearer. At position 900 of 1000 a
      // 256-frame block takes 100 frames, then, if looping, 156 from the start.
      const int take = static_cast<int>(std::min<std::int64_t>(frames - i, n - pos_));
      float* dst = block + static_cast<size_t>(i) * 2;
      if (ch >= 2) {
        const float* s = src + pos_ * ch;
        for (int f = 0; f < take; ++f, s += ch) {
          dst[2 * f] = s[0] * vol;
          dst[2 * f + 1] = s[1] * vol;
        }
      } else {
        const float* s = src + pos_;
        for (int f = 0; f < take; ++f) dst[2 * f] = dst[2 * f + 1] = s[f] * vol;
      }
      i += take;
      pos_ += take;
      if (pos_ >= n) {
        if (loop_) pos_ = 0;
        else finishLocked();
      }
    }
    return i;
  }

  // The clip's rate differs from the output's: linear interpolation between neighbouring frames.
  const double step = static_cast<double>(clip.frequency) / outRate;
  while (i < frames && state_ == PlayState::Playing) {
    if (pos_ >= n) {
      if (loop_) pos_ = 0;
      else { finishLocked(); break; }
    }
    // When looping, the last frame blends into the first so the join is smooth; otherwise -1 makes
    // it blend towards zero.
    const std::int64_t next = pos_ + 1 < n ? pos_ + 1 : (loop_ ? 0 : -1);
    const float t = static_cast<float>(frac_);
    for (int c = 0; c < 2; ++c) {
      const float a = sampleAt(pos_, c);
      const float b = next >= 0 ? sampleAt(next, c) : 0.0f;
      block[static_cast<size_t>(i) * 2 + c] = (a + (b - a) * t) * vol;
    }
    ++i;
    frac_ += step;
    const double whole = std::floor(frac_);
    frac_ -= whole;
    pos_ += static_cast<std::int64_t>(whole);
    if (pos_ >= n) {
      if (loop_) pos_ %= n;
      else finishLocked();
    }
  }
  return i;
}

void Voice::renderLocked(float* block, float* mix, int frames, int outRate, bool wait) {
  const size_t n = static_cast<size_t>(frames) * 2;
  // The fill methods write just the frames they play, so the silence after them comes from here.
  std::fill(block, block + n, 0.0f);
  int played = 0;
  if (state_ == PlayState::Playing && clip_)
    played = stream_ ? fillStreamLocked(block, frames, outRate, wait) : fillLocked(block, frames, outRate);

  // The history holds only frames actually played, so a paused or stopped voice keeps (or, after
  // stop, has cleared) its last spectrum instead of decaying into the silence it outputs.
  for (int f = std::max(0, played - kHistory); f < played; ++f) {
    history_[0][static_cast<size_t>(historyPos_)] = block[2 * f];
    history_[1][static_cast<size_t>(historyPos_)] = block[2 * f + 1];
    historyPos_ = (historyPos_ + 1) % kHistory;
  }

  // Runs before the early returns below, so taps also hear muted and silent blocks. A tap that
  // added or removed taps would change the vector during this loop.
  if (!taps_.empty()) {
    const std::span<const float> samples(block, n);
    for (auto& [id, tap] : taps_) tap(samples, 2, outRate);
  }
  if (mute_ || played == 0) return;
  // Read once per block, so a change of group gain takes effect at the next block.
  const float gain = group_ ? group_->totalGain() : 1.0f;
  if (gain == 0.0f) return;
  if (gain == 1.0f) {
    for (size_t k = 0; k < n; ++k) mix[k] += block[k];
  } else {
    for (size_t k = 0; k < n; ++k) mix[k] += block[k] * gain;
  }
}

}  // namespace vantrel::audio
