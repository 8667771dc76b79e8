#include "engine/record/mp4_recorder.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <stdexcept>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/record/recorder_core.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

namespace vantrel::media {

namespace {

// Audio may wait this long (at the recording's rate) for the encoder before buffers are dropped.
constexpr int64_t kAudioQueueSeconds = 30;

// Recorders still writing, by path: a new recording of the same file waits for the old one to
// finish instead of writing into it at the same time.
std::mutex gPathsMutex;
std::map<std::string, std::weak_ptr<RecorderCore>> gPaths;

// Names tried for one recording: the file name, then with "-2" up to this.
constexpr int kMaxNameSuffix = 1000;

// Creates directory/fileName exclusively, so that no other recording (of this process or another
// sharing the directory) is ever written over; when the name is taken, "-2", "-3", ... go before
// the extension. Returns the path created (an empty file of ours).
std::string createExclusively(const std::filesystem::path& dir, const std::string& fileName) {
  const std::filesystem::path name(fileName);
  const std::string stem = name.stem().string();
  const std::string ext = name.extension().string();
  for (int n = 1; n <= kMaxNameSuffix; ++n) {
    const std::filesystem::path p = dir / (n == 1 ? fileName : stem + "-" + std::to_string(n) + ext);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return p.string();
    }
    if (errno != EEXIST) throw std::runtime_error("cannot create " + p.string() + ": " + std::strerror(errno));
  }
  throw std::runtime_error("cannot create " + (dir / fileName).string() + ": it and " +
                           std::to_string(kMaxNameSuffix - 1) + " suffixed names are all taken");
}

}  // namespace

// ---------------------------------------------------------------- RecorderCore

RecorderCore::RecorderCore(VideoFileEncoderSettings settings, MP4Recorder::Completion onComplete, int queueFrames,
                           std::function<std::string(const RecordingOutcome&)> describe)
    : settings_(std::move(settings)),
      onComplete_(std::move(onComplete)),
      describe_(std::move(describe)),
      queueFrames_(std::max(1, queueFrames)) {}

void RecorderCore::open() {
  writer_ = std::make_unique<VideoFileEncoder>(settings_);
  encoderName_ = writer_->videoEncoderName();
}

std::unique_ptr<VideoFrame> RecorderCore::acquireFrame() {
  std::unique_ptr<VideoFrame> f;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pool_.empty()) {
      f = std::move(pool_.back());
      pool_.pop_back();
    }
  }
  if (!f) f = std::make_unique<VideoFrame>();
  f->width = settings_.width;
  f->height = settings_.height;
  f->rgba.resize(static_cast<size_t>(settings_.width) * settings_.height * 4);
  f->bottomUp = false;
  f->timestampNs = 0;
  f->timeOnly = false;
  return f;
}

void RecorderCore::discard() {
  writer_.reset();
  std::error_code ec;
  if (std::filesystem::is_regular_file(settings_.path, ec)) std::filesystem::remove(settings_.path, ec);
}

void RecorderCore::recycle(std::unique_ptr<VideoFrame> frame) {
  if (!frame || frame->timeOnly) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (pool_.size() < static_cast<size_t>(queueFrames_) + 2) pool_.push_back(std::move(frame));
}

bool RecorderCore::commitFrame(std::unique_ptr<VideoFrame> frame, bool waitForRoom) {
  if (!frame) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!closed_ && video_.size() >= static_cast<size_t>(queueFrames_)) {
    if (waitForRoom) {
      room_.wait(lock, [&] { return closed_ || video_.size() < static_cast<size_t>(queueFrames_); });
    } else {
      ++outcome_.droppedFrames;
      lock.unlock();
      recycle(std::move(frame));
      return false;
    }
  }
  if (closed_) {
    lock.unlock();
    recycle(std::move(frame));
    return false;
  }
  video_.push_back(std::move(frame));
  work_.notify_one();
  return true;
}

void RecorderCore::commitSamples(std::span<const float> interleaved, int channels, int sampleRate,
                                 int64_t timestampNs) {
  if (settings_.channels <= 0 || channels <= 0 || interleaved.empty()) return;
  const int64_t frames = static_cast<int64_t>(interleaved.size()) / channels;
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  if (audioQueued_ + frames > kAudioQueueSeconds * settings_.sampleRate) {
    if (!audioOverflowNoted_) logLine("MP4 recorder: the encoder is behind; audio buffers are being dropped");
    audioOverflowNoted_ = true;
    return;
  }
  audio_.push_back({std::vector<float>(interleaved.begin(), interleaved.end()), channels, sampleRate, timestampNs});
  audioQueued_ += frames;
  work_.notify_one();
}

void RecorderCore::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  work_.notify_all();
  room_.notify_all();
}

bool RecorderCore::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

bool RecorderCore::waitUntilFinished(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeout == std::chrono::milliseconds::max()) {
    done_.wait(lock, [&] { return outcome_.finished; });
    return true;
  }
  return done_.wait_for(lock, timeout, [&] { return outcome_.finished; });
}

MP4Recorder::Outcome RecorderCore::outcome() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcome_;
}

void RecorderCore::fail(const std::string& message) {
  if (failed_) return;
  failed_ = true;
  error_ = message;
  logLine("MP4 recorder: " + message + "; finishing " + settings_.path + " as far as it got");
}

bool RecorderCore::wouldShow(int64_t timestampNs, int64_t nextTimestampNs) const {
  // The frame is current from its own time until the next one arrives; it is shown in every slot
  // settled in between (see onVideo: a slot is settled by a frame later than its time + slack).
  const int64_t slack = std::max<int64_t>(1, slotNs(1) / 1000);
  int64_t slot = std::max<int64_t>(
      0, av_rescale_rnd(timestampNs - slack, settings_.frameRateNum, int64_t{1000000000} * settings_.frameRateDen,
                        AV_ROUND_UP));
  while (slot > 0 && slotNs(slot - 1) + slack >= timestampNs) --slot;
  while (slotNs(slot) + slack < timestampNs) ++slot;
  // Within the encoded range: the first slot of the range it reaches, if any.
  slot = std::max(slot, settings_.firstSlot);
  if (settings_.endSlot >= 0 && slot >= settings_.endSlot) return false;
  return slotNs(slot) + slack < nextTimestampNs;
}

bool RecorderCore::inRange(int64_t slot) const {
  return slot >= settings_.firstSlot && (settings_.endSlot < 0 || slot < settings_.endSlot);
}

bool RecorderCore::partial() const { return settings_.firstSlot > 0 || settings_.endSlot >= 0; }

int64_t RecorderCore::slotNs(int64_t slot) const {
  return av_rescale(slot, int64_t{1000000000} * settings_.frameRateDen, settings_.frameRateNum);
}

void RecorderCore::emitSlot() {
  // Slots outside the encoded range are counted, so that the range's slots keep their times.
  if (inRange(nextSlot_)) {
    if (!currentPicture_) currentPicture_ = writer_->convert(*current_);
    writer_->encodeVideo(*currentPicture_, nextSlot_ - settings_.firstSlot);
  }
  ++nextSlot_;
}

void RecorderCore::onVideo(std::unique_ptr<VideoFrame> frame) {
  const int64_t slack = std::max<int64_t>(1, slotNs(1) / 1000);
  lastNs_ = std::max(lastNs_, frame->timestampNs);
  if (frame->timeOnly) {
    // Time moves on with the picture that is current; the frame itself would never be shown.
    if (current_ && frame->timestampNs >= current_->timestampNs)
      while (slotNs(nextSlot_) + slack < frame->timestampNs) emitSlot();
    // Before any picture, time passes over the slots ahead of the encoded range only: a slot in
    // the range waits for the first picture, which fills it.
    if (!current_)
      while (nextSlot_ < settings_.firstSlot && slotNs(nextSlot_) + slack < frame->timestampNs) ++nextSlot_;
    recycle(std::move(frame));
    return;
  }
  if (frame->width != settings_.width || frame->height != settings_.height) {
    if (!formatNoted_)
      logLine("MP4 recorder: frames of " + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
              " do not fit a " + std::to_string(settings_.width) + "x" + std::to_string(settings_.height) +
              " recording; they are skipped");
    formatNoted_ = true;
    recycle(std::move(frame));
    return;
  }
  if (current_ && frame->timestampNs < current_->timestampNs) {  // out of order: keep time moving forward
    recycle(std::move(frame));
    return;
  }
  // A slot is settled once a frame later than its time (plus rounding slack) arrives.
  if (!current_) {  // the first frame also fills any slots before it, so the picture starts at 0
    current_ = std::move(frame);
    currentPicture_.reset();
    while (slotNs(nextSlot_) + slack < current_->timestampNs) emitSlot();
    return;
  }
  while (slotNs(nextSlot_) + slack < frame->timestampNs) emitSlot();
  recycle(std::move(current_));
  current_ = std::move(frame);
  currentPicture_.reset();
}

void RecorderCore::onAudio(const AudioChunk& chunk) {
  const int rate = settings_.sampleRate;
  const int outCh = settings_.channels;
  if (chunk.sampleRate != rate) {
    if (!audioFormatNoted_)
      logLine("MP4 recorder: audio at " + std::to_string(chunk.sampleRate) + " Hz does not fit a " +
              std::to_string(rate) + " Hz recording; it is skipped");
    audioFormatNoted_ = true;
    return;
  }
  int64_t frames = static_cast<int64_t>(chunk.samples.size()) / chunk.channels;
  int64_t skip = 0;
  const int64_t at = av_rescale(chunk.timestampNs, rate, 1000000000);
  if (at < 0) skip = std::min(frames, -at);  // before the recording began
  const int64_t lag = writer_->audioFramesPushed() - (at + skip);
  const int64_t tolerance = rate / 10;
  if (lag > tolerance) skip = std::min(frames, skip + lag);  // overlaps what is written already
  else if (lag < -tolerance) writer_->pushSilence(-lag);     // a gap: keep the sound in step
  frames -= skip;
  if (frames <= 0) return;
  const float* src = chunk.samples.data() + skip * chunk.channels;
  if (chunk.channels == outCh) {
    writer_->pushAudio(src, frames);
    return;
  }
  std::vector<float> mapped(static_cast<size_t>(frames * outCh));
  for (int64_t f = 0; f < frames; ++f) {
    const float* in = src + f * chunk.channels;
    for (int c = 0; c < outCh; ++c) {
      float v;
      if (outCh == 1) {
        v = 0;
        for (int i = 0; i < chunk.channels; ++i) v += in[i];
        v /= static_cast<float>(chunk.channels);
      } else {
        v = in[std::min(c, chunk.channels - 1)];
      }
      mapped[static_cast<size_t>(f * outCh + c)] = v;
    }
  }
  writer_->pushAudio(mapped.data(), frames);
}

void RecorderCore::run() {
  for (;;) {
    std::unique_ptr<VideoFrame> frame;
    std::deque<AudioChunk> audio;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return closed_ || !video_.empty() || !audio_.empty(); });
      if (video_.empty() && audio_.empty()) break;  // closed and drained
      audio.swap(audio_);
      audioQueued_ = 0;
      if (!video_.empty()) {
        frame = std::move(video_.front());
        video_.pop_front();
        room_.notify_all();
      }
    }
    if (failed_) {
      recycle(std::move(frame));
      continue;
    }
    try {
      for (const auto& chunk : audio) onAudio(chunk);
      if (frame) onVideo(std::move(frame));
    } catch (const std::exception& e) {
      fail(e.what());
    }
    recycle(std::move(frame));
  }
  finish();
}

void RecorderCore::finish() {
  // The last frame fills the slots up to its own time.
  if (!failed_ && current_) {
    try {
      const int64_t slack = std::max<int64_t>(1, slotNs(1) / 1000);
      while (slotNs(nextSlot_) <= current_->timestampNs + slack) emitSlot();
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }
  // A recording encoding part of its slots spans, as the whole one would, every slot up to the
  // last time it saw, whether that came with a picture or (past the range) without one.
  if (!failed_ && partial()) {
    try {
      const int64_t slack = std::max<int64_t>(1, slotNs(1) / 1000);
      while (slotNs(nextSlot_) <= lastNs_ + slack) {
        if (current_) emitSlot();
        else ++nextSlot_;
      }
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }
  current_.reset();
  currentPicture_.reset();
  bool written = false;
  int64_t videoFrames = writer_->videoFramesEncoded();
  int64_t audioFrames = writer_->audioFramesPushed();
  if (describe_) {
    MP4Recorder::Outcome sofar;
    sofar.videoFrames = videoFrames;
    sofar.audioFrames = audioFrames;
    sofar.slots = nextSlot_;
    sofar.error = error_;
    try {
      if (std::string comment = describe_(sofar); !comment.empty()) writer_->setComment(comment);
    } catch (...) {
      logLine("MP4 recorder: describing the recording failed: " + currentExceptionMessage());
    }
  }
  try {
    std::string drainError = writer_->finish(!failed_);
    if (!drainError.empty()) fail(drainError);
    written = true;
  } catch (const std::exception& e) {
    std::error_code ec;
    // Only a regular file is removed: the path may name a device.
    bool removed = std::filesystem::is_regular_file(settings_.path, ec) && std::filesystem::remove(settings_.path, ec);
    logLine(std::string("MP4 recorder: ") + e.what() + (removed ? "; the unfinished file was removed" : ""));
    if (!failed_) {
      failed_ = true;
      error_ = e.what();
    }
  }
  writer_.reset();
#ifdef __GLIBC__
  // The encoder's threads are gone and their pictures freed, but glibc keeps the blocks in the
  // threads' arenas: well over 100 MB at 720 x 1280, held until the process ends and the next
  // recording's peak piled on top of it. Give them back.
  malloc_trim(0);
#endif
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_.fileWritten = written;
    outcome_.error = error_;
    outcome_.videoFrames = videoFrames;
    outcome_.audioFrames = audioFrames;
    outcome_.slots = nextSlot_;
    pool_.clear();
  }
  if (onComplete_) {
    try {
      onComplete_(settings_.path);
    } catch (...) {
      logLine("MP4 recorder: the completion callback failed: " + currentExceptionMessage());
    }
  }
  onComplete_ = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  outcome_.finished = true;
  done_.notify_all();
}

// ---------------------------------------------------------------- MP4Recorder

MP4Recorder::MP4Recorder(int width, int height, float frameRate, int sampleRate, int channelCount,
                         Completion onComplete, int quality, std::string fileName, int bitrate,
                         float keyframeIntervalSeconds, Options options) {
  if (!(frameRate > 0) || !std::isfinite(frameRate))
    throw std::runtime_error("MP4 recorder: invalid frame rate " + std::to_string(frameRate));
  if (!(keyframeIntervalSeconds > 0) || !std::isfinite(keyframeIntervalSeconds))
    throw std::runtime_error("MP4 recorder: invalid keyframe interval " + std::to_string(keyframeIntervalSeconds));
  if (fileName.empty()) throw std::runtime_error("MP4 recorder: no file name");

  std::filesystem::path dir(options.directory.empty() ? Application::persistentDataPath() : options.directory);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir)) {
    throw std::runtime_error("MP4 recorder: cannot create the directory " + dir.string() +
                             (ec ? ": " + ec.message() : std::string()));
  }

  VideoFileEncoderSettings s;
  try {
    s.path = createExclusively(dir, fileName);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("MP4 recorder: ") + e.what());
  }
  s.width = width;
  s.height = height;
  AVRational fps = av_d2q(frameRate, 1001000);
  s.frameRateNum = fps.num;
  s.frameRateDen = fps.den;
  s.videoBitrate = recordingBitrate(quality, bitrate, options.device.value_or(DeviceCapabilities::current()));
  s.keyframeSeconds = keyframeIntervalSeconds;
  s.sampleRate = options.withoutAudio ? 0 : sampleRate;
  s.channels = options.withoutAudio ? 0 : channelCount;
  if (options.firstSlot < 0 || (options.endSlot >= 0 && options.endSlot <= options.firstSlot))
    throw std::runtime_error("MP4 recorder: invalid slot range " + std::to_string(options.firstSlot) + " to " +
                             std::to_string(options.endSlot));
  s.firstSlot = options.firstSlot;
  s.endSlot = options.endSlot;
  if (options.encoderThreads > 0) s.threads = options.encoderThreads;
  s.videoEncoder = options.videoEncoder;
  s.preset = options.preset;
  s.repeatable = options.repeatable;

  // Wait for an earlier recording of the same file to finish before writing it again.
  std::shared_ptr<RecorderCore> previous;
  {
    std::lock_guard<std::mutex> lock(gPathsMutex);
    auto it = gPaths.find(s.path);
    if (it != gPaths.end()) previous = it->second.lock();
  }
  if (previous) previous->waitUntilFinished(std::chrono::milliseconds::max());

  core_ = std::make_shared<RecorderCore>(s, std::move(onComplete), options.queueFrames, std::move(options.describe));
  try {
    core_->open();
  } catch (const std::exception& e) {
    // The file made above is ours and empty.
    std::filesystem::remove(s.path, ec);
    throw std::runtime_error(std::string("MP4 recorder: ") + e.what());
  }
  try {
    thread_ = std::thread([core = core_] { core->run(); });
  } catch (const std::exception& e) {
    core_->discard();
    throw std::runtime_error(std::string("MP4 recorder: cannot start the encoder thread: ") + e.what());
  }
  std::lock_guard<std::mutex> lock(gPathsMutex);
  for (auto it = gPaths.begin(); it != gPaths.end();) it = it->second.expired() ? gPaths.erase(it) : std::next(it);
  gPaths[s.path] = core_;
}

MP4Recorder::~MP4Recorder() {
  dispose();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();  // dropped from its own callback
  else thread_.join();
}

int MP4Recorder::width() const { return core_->settings().width; }
int MP4Recorder::height() const { return core_->settings().height; }
int MP4Recorder::sampleRate() const { return core_->settings().sampleRate; }
int MP4Recorder::channelCount() const { return core_->settings().channels; }
int MP4Recorder::bitrate() const { return static_cast<int>(core_->settings().videoBitrate); }
const std::string& MP4Recorder::path() const { return core_->settings().path; }
const std::string& MP4Recorder::videoEncoderName() const { return core_->videoEncoderName(); }

std::unique_ptr<VideoFrame> MP4Recorder::acquireFrame() { return core_->acquireFrame(); }
bool MP4Recorder::commitFrame(std::unique_ptr<VideoFrame> frame, bool waitForRoom) {
  return core_->commitFrame(std::move(frame), waitForRoom);
}
void MP4Recorder::commitSamples(std::span<const float> interleaved, int channels, int sampleRate,
                                int64_t timestampNs) {
  core_->commitSamples(interleaved, channels, sampleRate, timestampNs);
}
void MP4Recorder::dispose() { core_->close(); }
bool MP4Recorder::isDisposed() const { return core_->closed(); }
bool MP4Recorder::waitUntilFinished(std::chrono::milliseconds timeout) const {
  return core_->waitUntilFinished(timeout);
}
MP4Recorder::Outcome MP4Recorder::outcome() const { return core_->outcome(); }

}  // namespace vantrel::media
