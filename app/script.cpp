/*
 * Reads a script of one command per line, checks its syntax as a whole and then plays it against a
 * HostSession. runScript turns the lines into ScriptLine values with parseLine before a Runner
 * creates the session, so after a malformed line nothing has been run. The Runner executes the
 * commands in order and stops at the first nonzero code, which becomes the result. Event lines go
 * through one locked writer to `out`, while messages that name the script go to `err`.
 * addScriptCommand connects all this to the command line.
 */
#include "app/script.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/cli.h"
#include "app/host_session.h"
#include "app/project.h"
#include "app/script_paths.h"
#include "engine/core/player.h"
#include "engine/render/renderer.h"
#include "module/module.h"

namespace vantrel::app {
namespace {

// One parsed command. The verb decides which fields are filled, and Runner::execute uses them
// without checking again, so a new verb needs a branch in both parseLine and execute.
struct ScriptLine {
  int line = 0;
  std::string verb;
  std::vector<std::string> words;  // the words after the verb
  Message message;                 // send, answer, click
  std::string text;                // print/expect path, screenshot file, method
  Json value;                      // expect
  double number = 0;               // frames, run, until-call
};

// Puts the line number into what(), so runScript only has to add the script's path in front.
class MalformedLine : public std::runtime_error {
 public:
  MalformedLine(int line, const std::string& why) : std::runtime_error("line " + std::to_string(line) + ": " + why) {}
};

// "\n" is a line feed and "\\" a backslash; any other backslash stays as it is.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == '\\')) {
      out += s[i + 1] == 'n' ? '\n' : '\\';
      // Skips the second character of the pair, so that it cannot start another escape: two
      // backslashes and an n give one backslash and an n, not a line feed.
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits off the first `n` space-separated words; `rest` is what follows the space after the
// last of them (possibly empty, possibly with spaces of its own).
std::vector<std::string> words(std::string_view line, size_t n, std::string* rest) {
  std::vector<std::string> out;
  size_t i = 0;
  while (out.size() < n && i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    size_t end = line.find(' ', i);
    if (end == std::string_view::npos) end = line.size();
    out.emplace_back(line.substr(i, end - i));
    i = end;
  }
  // Here `i` is at the space after the last word, and just that one space is dropped: with n = 2,
  // "A B  hi" leaves " hi". When the line has fewer than `n` words the rest is empty.
  if (rest) *rest = i < line.size() ? std::string(line.substr(i + 1)) : std::string();
  return out;
}

// A number of the script from 0 to `max` (a documented limit: a script runs at most as long as the
// longest video, kMaxVideoSeconds, or kMaxFrames frames).
double parseNumber(const std::string& s, int line, const char* what, double max) {
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use, so the end pointer is compared to
  // refuse "3x". It also accepts "inf" and "nan", which isfinite turns away.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v) || v < 0 || v > max) {
    std::ostringstream range;
    range << max;
    throw MalformedLine(line, std::string(what) + " must be a number from 0 to " + range.str() + ", not '" +
                                  shortened(s, 40) + "'");
  }
  return v;
}

// `raw` must hold at least one word, or head.at(0) throws std::out_of_range, which is not a
// MalformedLine. runScript meets this by skipping blank lines.
ScriptLine parseLine(int number, const std::string& raw) {
  ScriptLine c;
  c.line = number;
  std::string rest;
  auto head = words(raw, 1, &rest);
  c.verb = head.at(0);
  auto need = [&](size_t min, size_t max, const std::vector<std::string>& w) {
    if (w.size() < min || w.size() > max)
      throw MalformedLine(number, "wrong number of words for '" + shortened(c.verb, 40) + "'");
  };
  if (c.verb == "send" || c.verb == "answer") {
    const size_t n = c.verb == "send" ? 2 : 3;
    std::string arg;
    // The argument keeps its inner spaces: "send A B x y" gives "x y". An answer has one word more
    // in front, the method, so the last two of the `n` words go into the message for both verbs.
    c.words = words(rest, n, &arg);
    need(n, n, c.words);
    if (c.verb == "answer") c.text = c.words[0];
    c.message = {c.words[n - 2], c.words[n - 1], unescape(arg)};
  } else if (c.verb == "click") {
    // Asks for one word more than is allowed, so that a surplus word is counted and refused by
    // need() instead of being dropped unnoticed. Several verbs below do the same.
    c.words = words(rest, 3, nullptr);
    need(2, 2, c.words);
    c.message = {c.words[0], c.words[1], ""};
  } else if (c.verb == "frames") {
    c.words = words(rest, 2, nullptr);
    need(1, 1, c.words);
    c.number = parseNumber(c.words[0], number, "frames", static_cast<double>(kMaxFrames));
    // parseNumber lets fractions such as 2.5 through, and execute would cut them down to a whole
    // count.
    if (c.number != std::floor(c.number)) throw MalformedLine(number, "frames must be a whole number");
  } else if (c.verb == "run") {
    c.words = words(rest, 2, nullptr);
    need(1, 1, c.words);
    c.number = parseNumber(c.words[0], number, "seconds", kMaxVideoSeconds);
  } else if (c.verb == "until-call") {
    c.words = words(rest, 3, nullptr);
    need(1, 2, c.words);
    c.text = c.words[0];
    // Without a second word the limit is 10 seconds.
    c.number = c.words.size() > 1 ? parseNumber(c.words[1], number, "seconds", kMaxVideoSeconds) : 10.0;
  } else if (c.verb == "fail") {
    c.words = words(rest, 2, nullptr);
    need(1, 1, c.words);
    c.text = c.words[0];
  } else if (c.verb == "key") {
    c.words = words(rest, 2, nullptr);
    if (c.words.size() != 1 || c.words[0] != "back") throw MalformedLine(number, "only 'key back' is known");
  } else if (c.verb == "tap" || c.verb == "pause-app" || c.verb == "resume-app") {
    if (!words(rest, 1, nullptr).empty()) throw MalformedLine(number, "'" + c.verb + "' takes nothing");
  } else if (c.verb == "focus") {
    c.words = words(rest, 2, nullptr);
    if (c.words.size() != 1 || (c.words[0] != "on" && c.words[0] != "off"))
      throw MalformedLine(number, "focus takes 'on' or 'off'");
  } else if (c.verb == "toggle") {
    c.words = words(rest, 2, nullptr);
    if (c.words.size() != 1 || c.words[0] != "mute") throw MalformedLine(number, "only 'toggle mute' is known");
  } else if (c.verb == "print") {
    c.words = words(rest, 2, nullptr);
    need(1, 1, c.words);
    c.text = c.words[0];
  } else if (c.verb == "expect") {
    std::string json;
    c.words = words(rest, 1, &json);
    need(1, 1, c.words);
    c.text = c.words[0];
    // The value is the whole remainder of the line, so it may contain spaces. With exceptions
    // turned off a syntax error, or a missing value, yields a discarded Json, which is then
    // reported with its line number.
    c.value = Json::parse(json, nullptr, false);
    if (c.value.is_discarded()) throw MalformedLine(number, "expect needs a JSON value, not '" + shortened(json) + "'");
  } else if (c.verb == "screenshot") {
    c.words = words(rest, 1, &c.text);
    need(1, 1, c.words);
    // Joins a file name that contains spaces again: "my shot.png" was split into "my" and
    // "shot.png".
    c.text = c.words[0] + (c.text.empty() ? "" : " " + c.text);
  } else {
    throw MalformedLine(number, "unknown command '" + shortened(c.verb, 40) + "'");
  }
  return c;
}

// Plays parsed commands in one session. The options are copied, but the two streams are held by
// reference and must outlive the Runner.
class Runner {
 public:
  Runner(const ScriptOptions& options, std::ostream& out, std::ostream& err) : options_(options), out_(out), err_(err) {}

  int run(const std::vector<ScriptLine>& commands) {
    SessionOptions so;
    so.noHost = options_.noHost;
    so.step = options_.step;
    so.dataDir = options_.dataDir;
    so.screenWidth = options_.screenWidth;
    so.screenHeight = options_.screenHeight;
    so.fallbackFonts = options_.fallbackFonts;
    // The session is local to run(), so it is destroyed while the mutex and the stream that its
    // callback uses still exist.
    HostSession session(so, [this](const std::string& line) { emit(line); });
    session_ = &session;
    int code = 0;
    for (const ScriptLine& c : commands) {
      code = execute(c);
      if (code != 0) break;
    }
    out_.flush();
    session_ = nullptr;
    return code;
  }

 private:
  // Lines may come from other threads (a worker's log line, a recorder's callback).
  void emit(const std::string& line) {
    // Held for the text and its line end together, so that lines from different threads do not
    // mix.
    std::lock_guard lock(outMutex_);
    out_ << line << '\n';
  }

  // Returns 0 to go on, 1 when a command fails, times out or finds a mismatch, and 2 when a path
  // cannot be read. Paths are not checked by parseLine, so a bad one shows up only here, after the
  // commands before it have run.
  int execute(const ScriptLine& c) {
    const std::string& v = c.verb;
    Player& player = session_->player();
    if (v == "send") {
      session_->send(c.message);
    } else if (v == "click") {
      session_->send({c.message.object, c.message.operation, ""});
    } else if (v == "answer") {
      session_->answer(c.text, c.message);
    } else if (v == "fail") {
      session_->fail(c.text);
    } else if (v == "frames") {
      for (long i = 0; i < static_cast<long>(c.number); ++i) session_->frame();
    } else if (v == "run") {
      session_->run(c.number);
    } else if (v == "until-call") {
      if (!session_->runUntilCall(c.text, c.number)) {
        // Timeouts and mismatches are written among the events on `out`, in order with what led to
        // them, and not on `err`.
        emit("timeout " + c.text);
        return 1;
      }
    } else if (v == "key") {
      player.injectBackKey();
    } else if (v == "tap") {
      // The tap lands in the middle of the screen: (360, 640) at 720x1280.
      player.injectTap({static_cast<float>(player.screenWidth) / 2, static_cast<float>(player.screenHeight) / 2});
    } else if (v == "pause-app" || v == "resume-app") {
      player.injectPause(v == "pause-app");
    } else if (v == "focus") {
      player.injectFocus(c.words[0] == "on");
    } else if (v == "toggle") {
      std::string problem = module::flipMuteToggle();
      if (!problem.empty()) {
        err_ << "vantrel: " << options_.scriptPath << ": line " << c.line << ": " << problem << '\n';
        return 1;
      }
    } else if (v == "print" || v == "expect") {
      Json value;
      try {
        value = readPath(c.text);
      } catch (const PathError& e) {
        err_ << "vantrel: " << options_.scriptPath << ": line " << c.line << ": " << e.what() << '\n';
        return 2;
      }
      if (v == "print") {
        emit("value " + c.text + ' ' + formatValue(value));
      } else if (!sameValue(value, c.value)) {
        // Shows the value that was found, not the expected one: "expect Time.timeScale 1" prints
        // "mismatch Time.timeScale 0.5" when the scale is 0.5.
        emit("mismatch " + c.text + ' ' + formatValue(value));
        return 1;
      }
    } else if (v == "screenshot") {
      // A screenshot may be the first command of a script, so the session is started before the
      // screen is read.
      session_->start();
      std::string error;
      if (!saveScreenPng(c.text, &error)) {
        err_ << "vantrel: " << options_.scriptPath << ": line " << c.line << ": screenshot " << c.text << ": " << error
             << '\n';
        return 1;
      }
    }
    return 0;
  }

  ScriptOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  std::mutex outMutex_;
  // Set only while run() is executing commands; execute() dereferences it without a check.
  HostSession* session_ = nullptr;
};

}  // namespace

// Besides the codes 0 to 2 it returns 3 when an exception escapes the run, for example while the
// session is being created.
int runScript(const ScriptOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
  std::vector<ScriptLine> commands;
  std::string line;
  int number = 0;
  try {
    while (std::getline(in, line)) {
      // Blank lines and comments count too, so the numbers in messages match those of an editor.
      ++number;
      // getline removes only the line feed. In a file with CRLF line ends "tap" would otherwise
      // arrive with a carriage return and be an unknown command.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t first = line.find_first_not_of(' ');
      // A '#' starts a comment only as the first character after the spaces; further on it belongs
      // to the command.
      if (first == std::string::npos || line[first] == '#') continue;
      commands.push_back(parseLine(number, line.substr(first)));
    }
  } catch (const MalformedLine& e) {
    err << "vantrel: " << options.scriptPath << ": " << e.what() << '\n';
    return 2;
  }
  try {
    return Runner(options, out, err).run(commands);
  } catch (const std::exception& e) {
    err << "vantrel: " << options.scriptPath << ": the module could not run: " << e.what() << '\n';
    return 3;
  }
}

// The options are shared pointers because CLI11 fills them in after this function has returned,
// and the returned action reads them later still.
Command addScriptCommand(CLI::App& app) {
  auto options = std::make_shared<ScriptOptions>();
  auto screen = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("script", "Run the module under a scripted host (see docs/scripted-host.md)");
  cmd->add_flag("--no-host", options->noHost, "Run without the host app: every host call fails");
  cmd->add_option("--step", options->step, "Seconds per frame, 0.001 to 1 (default 1/60)")
      ->check(numberIn(0.001, 1, "(seconds)"));
  cmd->add_option("--data-dir", options->dataDir, "The app's persistent data directory");
  addFallbackFontsOption(cmd, options->fallbackFonts);
  cmd->add_option("--screen", *screen, "Screen size WxH in pixels (default 720x1280)");
  cmd->add_option("SCRIPT", options->scriptPath, "The script file ('-' for standard input)")->required();
  return Command{cmd, [options, screen]() -> int {
    if (!screen->empty()) {
      int w = 0, h = 0;
      char x = 0;
      std::istringstream s(*screen);
      // Reaching the end of the text is part of the test: "720x1280p" reads both numbers but
      // leaves the "p", so it is refused, as is "720x".
      if (!(s >> w >> x >> h) || x != 'x' || w <= 0 || h <= 0 || !s.eof()) {
        return usageError("--screen must look like 720x1280, not '" + shortened(*screen, 40) + "'");
      }
      options->screenWidth = w;
      options->screenHeight = h;
    }
    if (options->scriptPath == "-") return runScript(*options, std::cin, std::cout, std::cerr);
    std::ifstream file(options->scriptPath);
    if (!file) {
      return usageError("cannot read the script " + options->scriptPath + ": " + std::strerror(errno));
    }
    return runScript(*options, file, std::cout, std::cerr);
  }};
}

}  // namespace vantrel::app
