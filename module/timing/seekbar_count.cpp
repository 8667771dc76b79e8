/*
 * Runs a seek bar on counters that belong to the caller: Counters holds references, so start and
 * step write straight into the component's own fields.
 */
#include "module/published.h"
#include "module/timing/seekbar_count.h"

#include "engine/core/object.h"
#include "module/timing/time_text.h"

namespace vantrel::seekbar {

void start(Counters c, Text* elapsedLabel, Text* totalLabel, Image* bar, float total) {
  need(elapsedLabel).gameObject()->SetActive(true);
  need(totalLabel).gameObject()->SetActive(true);
  need(bar).gameObject()->SetActive(true);
  c.total = total;
  c.remaining = total;
  c.elapsed = 0;
  totalLabel->text = timeText(total);
}

void step(Counters c, Text* elapsedLabel, Image* bar, float dt) {
  c.remaining = c.remaining - dt;
  // With a total of 20 and 15 left, the fill is 1 - 15/20 = 0.25.
  need(bar).setFillAmount(1.0f - c.remaining / c.total);
  c.elapsed = c.elapsed + dt;
  const float s = secondsPart(c.elapsed);
  if (c.total >= s) need(elapsedLabel).text = timeText(c.elapsed);
}

}  // namespace vantrel::seekbar
