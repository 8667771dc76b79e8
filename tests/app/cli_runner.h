// Runs the built vantrel program as a user does, with standard output and error apart, and reads
// the video frames it writes.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module/content/content_fixture.h"
#include "tests/engine/record/recorder_probe.h"

namespace vantrel::test::cli {

namespace fs = std::filesystem;

inline const std::string kVantrel = VANTREL_BINARY_DIR "/bin/vantrel";
inline const std::string kSamples = VANTREL_BINARY_DIR "/packages/";
inline const std::string kTestPackages = VANTREL_BINARY_DIR "/test-packages/";

struct Result {
  int code = -1;
  std::string out, err;
};

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Runs `args` (quoted where needed) through the program, after `prefix` (an environment or a
/// wrapper such as xvfb-run). The exit code is -1 when it did not exit normally.
inline Result vantrel(const std::string& args, const std::string& prefix = "") {
  static int runs = 0;
  const fs::path err = scratch() / ("cli-" + std::to_string(runs++) + ".err");
  Result r;
  FILE* p = popen((prefix + quote(kVantrel) + " " + args + " 2>" + quote(err.string())).c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = slurp(err);
  return r;
}

/// The lines of `text`.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
  if (at < text.size()) out.push_back(text.substr(at));
  return out;
}

/// A fresh path for an output file.
inline std::string outFile(const std::string& name) {
  const fs::path p = scratch() / "cli-out" / name;
  fs::create_directories(p.parent_path());
  fs::remove(p);
  return p.string();
}

/// The luma planes of every frame of a video, `width` x `height` each.
struct Frames {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> luma;
};

inline Frames decodeLuma(const std::string& file) {
  Frames f;
  media::test::decodeStream(file, AVMEDIA_TYPE_VIDEO, [&](const AVFrame& frame) {
    f.width = frame.width;
    f.height = frame.height;
    std::vector<uint8_t> y(static_cast<size_t>(frame.width) * frame.height);
    for (int r = 0; r < frame.height; ++r)
      std::memcpy(&y[static_cast<size_t>(r) * frame.width], frame.data[0] + r * frame.linesize[0], frame.width);
    f.luma.push_back(std::move(y));
  });
  return f;
}

}  // namespace vantrel::test::cli
