// Time labels: minutes and seconds as "MM:SS".
#pragma once

#include <string>

namespace vantrel {

/// Writes an integer with at least two digits ("05", "62", "-03").
std::string twoDigits(long long v);
/// `seconds` as minutes and seconds of the hour: floor(T mod 60) and floor(T / 60) mod 60, so
/// 90 gives "01:30" and 3725 gives "02:05".
std::string timeText(float seconds);
/// The seconds and minutes parts that timeText shows.
float secondsPart(float seconds);
float minutesPart(float seconds);
/// A float as its shortest round-trip decimal text ("17.5", "45", "0.1").
std::string floatText(float v);

}  // namespace vantrel
