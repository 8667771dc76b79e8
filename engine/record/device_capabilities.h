// What the recorder needs to know about the device it runs on.
#pragma once

namespace vantrel::media {

/// Device facts that choose the recording bitrate. The render layer (shader level) and the host
/// (sensors) fill the process-wide value; a recorder may also be given one explicitly.
struct DeviceCapabilities {
  bool hasGyroscope = false;
  /// Graphics shader level: major * 10 + minor of the shading model the GPU supports (OpenGL ES
  /// 3.0 reports 35, ES 2.0 reports 30 by the usual convention). 0: unknown.
  int graphicsShaderLevel = 0;

  /// The process-wide value (all false / 0 until someone sets it). Thread-safe.
  static DeviceCapabilities current();
  static void setCurrent(const DeviceCapabilities& caps);
};

/// The video bitrate in bit/s for a recording of `quality` (the frame width: 720, 480 or 360).
/// On a device with a gyroscope or a shader level of at least 31: 2,502,895 / 1,689,457 /
/// 844,727; on any other: 6,000,000 / 4,000,000 / 2,000,000. Any other quality gets `fallback`.
int recordingBitrate(int quality, int fallback, const DeviceCapabilities& device);

}  // namespace vantrel::media
