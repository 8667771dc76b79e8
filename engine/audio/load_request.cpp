/*
 * Turns a file URL into a playable clip and a loudness figure on a worker thread. The job's
 * constructor starts the thread, which strips the URL prefix, loads through loadAudioClip, hands
 * the outcome to songLoudness and only then sets done_. Short files end up as samples in memory,
 * longer ones as a path and a length. Failures travel as text in DecodeResult, and one cancel flag
 * reaches the decoder, the optional pass and the loudness measure.
 */
#include "engine/audio/load_request.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "engine/audio/audio_format.h"
#include "engine/audio/loudness.h"
#include "engine/core/background.h"

namespace vantrel::audio {

// A URL shorter than the prefix simply compares unequal, and path is left untouched when the
// result is false.
bool filePathOfUrl(const std::string& url, std::string& path) {
  const size_t n = std::strlen(kFileUrlPrefix);
  if (url.compare(0, n, kFileUrlPrefix) != 0) return false;
  path = url.substr(n);
  return true;
}

namespace {

DecodeResult loadClip(const std::string& path, int sampleRate, const LoadOptions& options,
                      const std::atomic<bool>* cancel) {
  DecodeResult result;
  std::string error;
  std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(path, sampleRate, error, cancel);
  if (!decoder) {
    result.error = error;
    return result;
  }
  // Decode up to the whole-clip limit; a file that ends within it is held whole, as it always was.
  const std::int64_t limit =
      std::max<std::int64_t>(0, static_cast<std::int64_t>(options.wholeClipSeconds * sampleRate));
  std::vector<float> out;
  constexpr int kBlockFrames = 8192;
  {
    // The extra block covers the resize made before each read, so a correct stated length causes
    // no reallocation: 100,000 stated frames under the limit reserve room for 108,192. With no
    // length stated the guess is ten seconds, again capped by the limit.
    const std::int64_t stated = decoder->statedFrames();
    const std::int64_t expect = stated > 0 ? std::min(stated, limit) : std::min<std::int64_t>(limit, 10LL * sampleRate);
    out.reserve(static_cast<size_t>(expect + kBlockFrames) * kOutputChannels);
  }
  std::int64_t decoded = 0;
  for (;;) {
    // The one frame past the limit tells a file that ends exactly there from a longer one. At
    // 48,000 Hz and 45 seconds the limit is 2,160,000: after 263 full blocks want is 5,505. A file
    // of exactly the limit gives 5,504, a short read, while a longer one fills the request and the
    // next want is 0.
    const int want = static_cast<int>(std::min<std::int64_t>(kBlockFrames, limit + 1 - decoded));
    if (want <= 0) break;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(want) * kOutputChannels);
    const int got = decoder->read(out.data() + at, want);
    out.resize(at + static_cast<size_t>(got) * kOutputChannels);
    decoded += got;
    if (got < want) break;
  }
  // Checked before atEnd(), so that samples from an interrupted decode are not handed on as a
  // clip.
  if (decoder->cancelled()) {
    result.error = "cancelled";
    return result;
  }
  auto clip = std::make_shared<ClipData>();
  clip->channels = kOutputChannels;
  clip->frequency = sampleRate;
  if (decoder->atEnd()) {
    result.truncated = decoder->truncated();
    if (out.empty()) {
      result.error = "no audio could be decoded from " + path;
      return result;
    }
    out.shrink_to_fit();
    clip->samples = std::move(out);
  } else {
    // Longer than a whole clip: the voices that play it decode it as they go.
    std::vector<float>().swap(out);
    std::int64_t frames = decoder->statedFrames();
    if (frames < decoded) {
      // No length stated (or one shorter than what has decoded already): count it.
      std::vector<float> block(static_cast<size_t>(kBlockFrames) * kOutputChannels);
      // Carries on from where the first loop stopped, so the final position includes the frames
      // already dropped; the block's contents are not used.
      while (decoder->read(block.data(), kBlockFrames) > 0) {
      }
      if (decoder->cancelled()) {
        result.error = "cancelled";
        return result;
      }
      frames = decoder->positionFrames();
    }
    clip->streamed = std::make_shared<StreamedFile>(path, frames);
  }
  // The pass takes its flag by reference, so a null cancel needs a real flag in its place.
  static const std::atomic<bool> kNeverCancelled{false};
  if (options.pass) options.pass(path, *clip, cancel ? *cancel : kNeverCancelled);
  result.clip = std::move(clip);
  return result;
}

}  // namespace

DecodeResult loadAudioClip(const std::string& path, int sampleRate, const LoadOptions& options,
                           const std::atomic<bool>* cancel) {
  // Nothing escapes: a worker thread that threw would end the process.
  DecodeResult result;
  try {
    return loadClip(path, sampleRate, options, cancel);
  } catch (const std::bad_alloc&) {
    result.error = "out of memory while reading " + path;
  } catch (const std::exception& e) {
    result.error = e.what();
  } catch (...) {
    result.error = "reading " + path + " failed";
  }
  result.clip.reset();
  return result;
}

std::optional<double> songLoudness(const DecodeResult& decoded, const std::atomic<bool>* cancel) noexcept {
  // Runs on the worker: nothing may leave it. A song that cannot be measured plays unnormalised.
  try {
    if (!decoded.clip) return std::nullopt;
    const ClipData& clip = *decoded.clip;
    if (!clip.streamed) return measureLoudness(clip);
    LoudnessMeter meter(clip.frequency, kOutputChannels);
    const auto limit = static_cast<std::int64_t>(kLoudnessPassSeconds * clip.frequency);
    const std::string error = decodeAudioBlocks(
        clip.streamed->path, clip.frequency,
        [&](std::span<const float> block, int, int) {
          // The block that crosses the limit is still measured whole. At 48,000 Hz the limit is
          // 28,800,000 frames.
          meter.add(block);
          return meter.framesAdded() < limit;
        },
        cancel);
    if (!error.empty()) return std::nullopt;
    return meter.integratedLufs();
  } catch (...) {
    return std::nullopt;
  }
}

AudioLoadJob::AudioLoadJob(std::string url, int sampleRate, LoadOptions options) : url_(std::move(url)) {
  // The worker writes result_ before publishing done_ (release); readers check done_ (acquire)
  // before reading result_, so no lock is needed.
  BackgroundWork::begin();
  worker_ = std::thread([this, sampleRate, options = std::move(options)] {
    std::string path;
    if (!filePathOfUrl(url_, path)) {
      result_.error = "unsupported URL (only file:// is read): " + url_;
    } else {
      result_ = loadAudioClip(path, sampleRate, options, &cancel_);
      loudness_ = songLoudness(result_, &cancel_);
    }
    // This store publishes loudness_ as well as result_, so both must be written before it.
    done_.store(true, std::memory_order_release);
    BackgroundWork::end();
  });
}

AudioLoadJob::~AudioLoadJob() {
  // Relaxed is enough because the flag carries no other data. The join must come before the
  // members are destroyed, since the thread works on them through this.
  cancel_.store(true, std::memory_order_relaxed);
  if (worker_.joinable()) worker_.join();
}

void AudioLoadJob::wait() {
  if (worker_.joinable()) worker_.join();
}

std::optional<double> AudioLoadJob::loudnessLufs() const { return done() ? loudness_ : std::nullopt; }

const DecodeResult& AudioLoadJob::result() const {
  // A reference taken before done() stays bound to this empty result, so callers must ask again
  // afterwards.
  static const DecodeResult kPending{};
  return done() ? result_ : kPending;
}

}  // namespace vantrel::audio
