#pragma once
// AudioSettings: the output format as scripts read it, and the audio system's place in the frame
// loop.

#include "engine/audio/audio_format.h"

namespace vantrel {

class Player;

using AudioSpeakerMode = audio::SpeakerMode;

struct AudioSettings {
  /// The rate every clip is decoded to and the mix runs at (44100 or 48000).
  static int outputSampleRate();
  /// Stereo: the number of the mode (2) is the channel count.
  static AudioSpeakerMode speakerMode();

  /// Hooks the audio system into `player`'s frame loop, once per player (AudioSource does this
  /// when it wakes; hosts may call it up front). After LateUpdate of each frame, with a
  /// fixed-step clock, it renders exactly the samples of the frame's unscaled duration; with a
  /// real-time clock it makes sure a real-time output (the platform's device, else the null device) is
  /// pulling the mix. The output returns to fixed step when the player goes away.
  static void attach(Player& player);
};

}  // namespace vantrel
