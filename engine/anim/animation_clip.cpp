/*
 * Samples float curves by time and puts hand-filled clips in order. evaluate searches keys by
 * bisection, so keys out of time order must go through normalize first.
 */
#include "engine/anim/animation_clip.h"

#include <algorithm>

#include "engine/core/reflect.h"

namespace vantrel {

VANTREL_REGISTER(AnimationClip) {
  t.field("length", &AnimationClip::length);
  t.field("loop", &AnimationClip::loop);
}

float AnimationCurve::evaluate(float seconds) const {
  if (keys.empty()) return 0;
  if (!(seconds > keys.front().time)) return keys.front().value;  // also catches NaN
  if (seconds >= keys.back().time) return keys.back().value;
  // The checks above leave a time strictly inside the key range, so `next` is neither begin nor
  // end and `next - 1` is valid.
  auto next = std::upper_bound(keys.begin(), keys.end(), seconds,
                               [](float t, const Keyframe& k) { return t < k.time; });
  const Keyframe& k1 = *next;
  const Keyframe& k0 = *(next - 1);
  float span = k1.time - k0.time;
  if (span <= 0) return k1.value;
  // Keys at 1 s and 3 s sampled at 1.5 s give s = 0.25.
  float s = (seconds - k0.time) / span;
  switch (k0.interpolation) {
    case KeyInterpolation::Constant:
      return k0.value;
    case KeyInterpolation::Linear:
      return k0.value + (k1.value - k0.value) * s;
    case KeyInterpolation::Smooth: {
      float s2 = s * s, s3 = s2 * s;
      float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
      // Tangents are slopes per second, so `span` scales them to the segment.
      return h00 * k0.value + h10 * span * k0.outTangent + h01 * k1.value + h11 * span * k1.inTangent;
    }
  }
  return k0.value;
}

// The views point into `property` and last only while it is unchanged; the split is at the first
// dot.
std::pair<std::string_view, std::string_view> AnimationCurve::fieldAndPart() const {
  std::string_view p = property;
  auto dot = p.find('.');
  if (dot == std::string_view::npos) return {p, {}};
  return {p.substr(0, dot), p.substr(dot + 1)};
}

void AnimationClip::normalize() {
  // Stability keeps the declared order of equal times.
  std::stable_sort(events.begin(), events.end(),
                   [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
  for (auto& c : curves)
    std::stable_sort(c.keys.begin(), c.keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

}  // namespace vantrel
