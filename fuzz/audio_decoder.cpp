// Fuzz target for the audio decoder front: any bytes written to a file and decoded as a song
// (the decoder reads files only). Probing picks the container and codec from the bytes. An
// error or a truncated clip is fine; a crash, a leak or undefined behaviour is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
  std::remove(path.c_str());
  return 0;
}
