// The frame step and the start shared by both seek bars.
#pragma once

#include "engine/ui/image.h"
#include "engine/ui/text.h"

namespace vantrel::seekbar {

struct Counters {
  float& total;
  float& remaining;
  float& elapsed;
};

/// Shows the labels and the bar and resets the counters to `total`.
void start(Counters c, Text* elapsedLabel, Text* totalLabel, Image* bar, float total);
/// One frame of `dt` seconds: the bar fills and the elapsed label follows while its seconds part
/// does not exceed the total.
void step(Counters c, Text* elapsedLabel, Image* bar, float dt);

}  // namespace vantrel::seekbar
