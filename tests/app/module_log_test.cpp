// The levels the desktop program gives the module's log lines, and the lines a level shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/module_log.h"

namespace vantrel::app {
namespace {

// Checks how the text of a module log line decides its level and how a printer's level decides
// what reaches the output. The first test gives texts straight to moduleLineLevel; the other two
// send lines and notes to a ModuleLogPrinter over a temporary file and read that file back. A note
// brings its own level and gains a prefix, a printed line comes out as it is, and both pass the
// same threshold.
TEST(ModuleLogLevels, LinesByWhatTheySay) {
  const struct {
    const char* line;
    LogLevel level;
  } cases[] = {
      // A part of the project that is not used, an export that fails.
      {"Photo could not be loaded: \"/p/a.jpg\"; the photo list ends before it", LogLevel::Error},
      {"LoadMusic EXThe song file cannot be read", LogLevel::Error},
      {"load Exno scene template \"X\" could be loaded from \"/t.pkg\"", LogLevel::Error},
      {"E5 : BeatPulse", LogLevel::Error},
      {"The overlay \"Leak\" could not be loaded from \"/o.pkg\"", LogLevel::Error},
      {"Video export failed: the recording cannot start", LogLevel::Error},
      // Other failures: a step's prefix and its message, and the engine's reports.
      {" BW Theme s1 ex: no preview controller", LogLevel::Warning},
      {"particle Camera Add Ex :Object reference not set to an instance of an object", LogLevel::Warning},
      {"Rendering is off: no EGL display", LogLevel::Warning},
      {"something the program has never seen", LogLevel::Warning},
      // Progress.
      {"Final time = 00:08", LogLevel::Info},
      {"Recording finished : /data/Vantrel-251226-120535.mp4", LogLevel::Info},
      // Chatter.
      {"ShowWaitingDailog Call", LogLevel::Debug},
      {"audio adddddd success", LogLevel::Debug},
      {"setTexture call portrait", LogLevel::Debug},
      {" MotionManage call 1", LogLevel::Debug},
      {"json data :{\"data\":[]}", LogLevel::Debug},
  };
  for (const auto& c : cases) EXPECT_EQ(moduleLineLevel(c.line), c.level) << c.line;
}

// At Warning, the E5 line (Error) and the BW line (Warning) pass, the other two lines are dropped
// and both notes pass. At Quiet not even the error note comes out.
TEST(ModuleLogLevels, ALevelShowsItsLinesAndTheMoreImportantOnes) {
  const char* const lines[] = {"E5 : BeatPulse", " BW Theme s1 ex: x", "Final time = 00:08", "ShowWaitingDailog Call"};
  const struct {
    LogLevel shown;
    const char* expected;
  } cases[] = {
      {LogLevel::Quiet, ""},
      {LogLevel::Error, "E5 : BeatPulse\nvantrel: error: e\n"},
      {LogLevel::Warning, "E5 : BeatPulse\n BW Theme s1 ex: x\nvantrel: error: e\nvantrel: warning: w\n"},
      {LogLevel::Info,
       "E5 : BeatPulse\n BW Theme s1 ex: x\nFinal time = 00:08\nvantrel: error: e\nvantrel: warning: w\n"},
      {LogLevel::Debug,
       "E5 : BeatPulse\n BW Theme s1 ex: x\nFinal time = 00:08\nShowWaitingDailog Call\nvantrel: error: e\n"
       "vantrel: warning: w\n"},
  };
  for (const auto& c : cases) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      // The inner block destroys the printer before the file is read and closed, so the printer
      // never outlives the FILE it writes to.
      ModuleLogPrinter printer(c.shown, out);
      for (const char* l : lines) printer.print(l);
      printer.note(LogLevel::Error, "e");
      printer.note(LogLevel::Warning, "w");
    }
    std::rewind(out);
    std::string printed;
    for (int ch; (ch = std::fgetc(out)) != EOF;) printed += static_cast<char>(ch);
    std::fclose(out);
    EXPECT_EQ(printed, c.expected) << static_cast<int>(c.shown);
  }
}

// An export keeps the lines until it is done, so that a failure is its one line.
TEST(ModuleLogLevels, HeldLinesComeOutWhenFlushed) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // Can be called again while the printer is still in use: fflush pushes out buffered text before
  // the rewind, and reading up to end of file leaves the position where the next write must go.
  auto printed = [&] {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;) text += static_cast<char>(ch);
    return text;
  };
  ModuleLogPrinter printer(LogLevel::Warning, out);
  printer.hold();
  printer.print(" BW Theme s1 ex: x");
  printer.print("ShowWaitingDailog Call");
  printer.note(LogLevel::Warning, "w");
  // The first line and the note pass the Warning level, yet nothing may show during the hold. The
  // Debug line is missing even after the flush: holding does not get a line past the level.
  EXPECT_EQ(printed(), "");
  printer.flush();
  EXPECT_EQ(printed(), " BW Theme s1 ex: x\nvantrel: warning: w\n");
  printer.print("E5 : T");
  EXPECT_EQ(printed(), " BW Theme s1 ex: x\nvantrel: warning: w\nE5 : T\n") << "printed as they come after a flush";
  std::fclose(out);
}

}  // namespace
}  // namespace vantrel::app
