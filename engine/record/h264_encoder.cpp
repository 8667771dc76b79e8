/*
 * Turns an encoder name into an opened H.264 encoder. openH264Encoder takes the caller's name or
 * else the process-wide choice, then dispatches on it: the two names tied to build macros are
 * checked against them, and other names go on to libavcodec unchecked. The process default is the
 * only state shared between calls.
 */
#include "engine/record/h264_encoder.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace vantrel::media {

namespace {

std::mutex gDefaultMutex;
std::string gDefault;  // set by setDefaultVideoEncoder; empty: not set

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  // {"x264", "openh264"} gives "x264, openh264".
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "none" : out;
}

bool isBuilt(const std::string& name) {
  for (const auto& n : builtVideoEncoders())
    if (n == name) return true;
  return false;
}

}  // namespace

std::vector<std::string> builtVideoEncoders() {
  std::vector<std::string> names;
  // Order matters: defaultVideoEncoder reports the first entry.
  if (VANTREL_WITH_X264) names.push_back("x264");
  if (VANTREL_WITH_OPENH264) names.push_back("openh264");
  return names;
}

void setDefaultVideoEncoder(const std::string& name) {
  // Checked before the lock, so a refused name leaves the old default standing. "libx264" is
  // refused here, though openH264Encoder accepts it.
  if (!name.empty() && !isBuilt(name))
    throw std::invalid_argument("no video encoder \"" + name +
                                "\" in this build (built: " + joined(builtVideoEncoders()) + ")");
  std::lock_guard<std::mutex> lock(gDefaultMutex);
  gDefault = name;
}

// The name chosen for the process, when something chose one.
static std::string chosenVideoEncoder() {
  {
    std::lock_guard<std::mutex> lock(gDefaultMutex);
    if (!gDefault.empty()) return gDefault;
  }
  // A variable set to nothing counts as unset.
  if (const char* env = std::getenv("VANTREL_VIDEO_ENCODER"); env && *env) return env;
  return {};
}

std::string defaultVideoEncoder() {
  if (std::string chosen = chosenVideoEncoder(); !chosen.empty()) return chosen;
  const auto built = builtVideoEncoders();
  // Neither: whichever H.264 encoder libavcodec offers.
  return built.empty() ? std::string() : built.front();
}

std::unique_ptr<H264Encoder> openH264Encoder(const std::string& requested, const H264EncoderSettings& settings) {
  // Not defaultVideoEncoder: an empty result must still mean that nothing was chosen, so that
  // libavcodec gets "" rather than a fixed name.
  const std::string name = requested.empty() ? chosenVideoEncoder() : requested;
  // The build's own choice: libx264 when libavcodec has it, else any H.264 encoder it offers.
  if (name.empty())
    return VANTREL_WITH_X264 || !VANTREL_WITH_OPENH264 ? openFfmpegH264Encoder("", settings)
                                                       : openOpenH264Encoder(settings);
  if (name == "openh264") {
    if (!VANTREL_WITH_OPENH264)
      throw std::runtime_error("this build has no openh264 encoder (built: " + joined(builtVideoEncoders()) + ")");
    return openOpenH264Encoder(settings);
  }
  if (name == "x264" || name == "libx264") {
    if (!VANTREL_WITH_X264)
      throw std::runtime_error("this build has no x264 encoder (built: " + joined(builtVideoEncoders()) + ")");
    return openFfmpegH264Encoder("libx264", settings);
  }
  return openFfmpegH264Encoder(name, settings);
}

#if !VANTREL_WITH_OPENH264
// openH264Encoder tests the macro with a plain if, so its calls are compiled in every build and
// need a definition.
std::unique_ptr<H264Encoder> openOpenH264Encoder(const H264EncoderSettings&) {
  throw std::runtime_error("this build has no openh264 encoder");
}
#endif

}  // namespace vantrel::media
