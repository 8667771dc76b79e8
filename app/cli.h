// What every command shares on the command line: how errors are printed, the exit codes, the
// documented limits of numbers and the validators that enforce them with a readable message.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace vantrel::app {

/// Exit codes: 0 done, 1 the command failed, 2 the command line (or a script) is malformed;
/// 130 and 143 stopped by SIGINT and SIGTERM (app/stop_signal.h).
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

/// The longest video an export makes, and the longest a headless preview or a script runs.
constexpr double kMaxVideoSeconds = 1800;
/// Frames of 1/60 s in that time: the most a preview or a script's `frames` runs.
constexpr long kMaxFrames = 108000;
/// The range of --slide-seconds.
constexpr double kMinSlideSeconds = 0.1;
constexpr double kMaxSlideSeconds = 600;

/// Prints "vantrel: MESSAGE" on standard error as one line (line breaks become spaces) and
/// returns kExitFailure.
int failure(const std::string& message);
/// The same, returning kExitUsage.
int usageError(const std::string& message);
/// `text` as one line, at most `max` bytes (longer ones end in "..." and say how long they were):
/// for echoing what a user or a file gave.
std::string shortened(const std::string& text, size_t max = 80);

/// Accepts a decimal number from `min` to `max` (finite), else "must be a number from MIN to MAX
/// UNIT, not 'TEXT'".
CLI::Validator numberIn(double min, double max, const std::string& unit = "");
/// Accepts a whole decimal number from `min` to `max`.
CLI::Validator wholeNumberIn(long min, long max);

/// Why `name` cannot be the MP4 file a command writes, or an empty text: it must end in ".mp4"
/// (any case). Refused: "-" (a video cannot go to standard output: the file's index is written at
/// its front once the video is complete), a name without that extension or with another
/// container's (".mkv", ".mov", ".webm"), since the video would be an MP4 misnamed.
std::string mp4OutputProblem(const std::string& name);

}  // namespace vantrel::app
