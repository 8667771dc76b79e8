#pragma once
// Whole-file audio decoding with FFmpeg: any container and codec libavformat and libavcodec know
// (MP3, AAC/M4A, Ogg Vorbis, Opus, FLAC, WAV, ...), resampled to float stereo at one rate.

#include <atomic>
#include <string>

#include "engine/audio/clip_data.h"

namespace vantrel::audio {

struct DecodeResult {
  ClipDataPtr clip;     // null when nothing could be decoded
  std::string error;    // empty on success; set whenever clip is null
  bool truncated = false;  // the file ended or failed part-way; clip holds what decoded before
};

// Decodes the audio file at `path` (a plain file-system path, used as given: no URL escaping,
// no protocol prefixes interpreted) into interleaved float stereo at `sampleRate` Hz.
// Never throws for bad input: a missing, unreadable or non-audio file gives an error and a null
// clip; a file that breaks off part-way gives the samples decoded up to the break. When `cancel`
// is given and becomes true, decoding stops early and the result is an error "cancelled".
// The first call caps every single FFmpeg allocation of the process at 128 MB
// (see decoder.cpp), so that a header's size field cannot make FFmpeg allocate gigabytes.
DecodeResult decodeAudioFile(const std::string& path, int sampleRate,
                             const std::atomic<bool>* cancel = nullptr);

}  // namespace vantrel::audio
