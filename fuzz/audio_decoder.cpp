// Fuzz target for the audio decoder front: any bytes written to a file and decoded as a song
// (the decoder reads files only), whole and then as a stream that seeks. Probing picks the
// container and codec from the bytes. An error or a truncated clip is fine; a crash, a leak or
// undefined behaviour is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/audio/decoder.h"
#include "engine/core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    vantrel::setLogToStderr(false);
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/fuzz_audio_decoder." + std::to_string(getpid());
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  vantrel::audio::DecodeResult result = vantrel::audio::decodeAudioFile(path, 44100);
  if (!result.clip && result.error.empty()) __builtin_trap();  // a null clip always has a reason
  // The way a song streams: a block, a seek into the middle, a block, back to the start, a block.
  std::string error;
  if (auto decoder = vantrel::audio::AudioDecoder::open(path, 44100, error)) {
    std::vector<float> block(2 * 2048);
    decoder->read(block.data(), 2048);
    decoder->seek(static_cast<std::int64_t>(size % 9973) * 7);
    decoder->read(block.data(), 2048);
    decoder->seek(0);
    decoder->read(block.data(), 2048);
  } else if (error.empty()) {
    __builtin_trap();  // a refusal always has a reason
  }
  std::remove(path.c_str());
  return 0;
}
