// One run of the module under the desktop host: the player with its clock, the desktop host app
// with its answers to host calls, the engine log, and the clean slate before and after. The
// scripted host, `vantrel export` and `vantrel preview` all run the module through a session.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/registry.h"
#include "engine/host/java_bridge.h"

namespace vantrel {
class Player;
class DesktopHost;
}  // namespace vantrel

namespace vantrel::app {

/// A host message: object, operation, one text argument.
struct Message {
  std::string object, operation, argument;
};

struct SessionOptions {
  /// No host app: every host call fails, the activity handles stay null.
  bool noHost = false;
  /// Seconds per frame; 0 runs on the wall clock (frames last as long as they take).
  double step = 1.0 / 60.0;
  /// Real-time sound through the audio device (with a real-time clock).
  bool realtimeAudio = false;
  /// Draw into a window instead of off-screen (the window must be opened before the session).
  bool window = false;
  std::string dataDir;
  int screenWidth = 720;
  int screenHeight = 1280;
  /// Fallback fonts (files or folders, in order) for characters the texts' own fonts lack;
  /// empty: fontconfig's, asked only when a text first needs one.
  std::vector<std::string> fallbackFonts;
};

/// The arguments of a host call as a JSON array (texts, booleans, numbers, objects by class name).
Json callArgsJson(const std::vector<JavaValue>& args);
/// A text with line feeds and carriage returns written as \n and \r, to keep it on one line.
std::string escapeLine(std::string_view s);

class HostSession {
 public:
  /// What the session reports, one line each: "call METHOD ARGS", "log TEXT", "host KIND TEXT".
  /// May be called from other threads (a worker's log line, a recorder's callback).
  using LineSink = std::function<void(const std::string& line)>;
  /// Sees each host call after it was reported and before the stored answers are sent.
  using CallHandler = std::function<void(const std::string& method, const std::vector<JavaValue>& args)>;

  /// Sets the process up for a run (data directory, fresh module state, the player, the host app,
  /// the log routed to `sink`, the module's scenes). Throws std::runtime_error when the module
  /// cannot be set up; the process is left as it was then.
  HostSession(const SessionOptions& options, LineSink sink);
  /// Ends the run and puts the process back (log to standard error, no bridge, fresh state).
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  Player& player() { return *player_; }
  /// The host app; null with noHost.
  DesktopHost* host() { return host_.get(); }

  /// The host sends a message, delivered before the next frame.
  void send(const Message& m);
  /// From now on each call of `method` is answered with `m` (after any earlier answers).
  void answer(const std::string& method, const Message& m);
  /// From now on the host has no such method.
  void fail(const std::string& method);
  void onCall(CallHandler handler) { handler_ = std::move(handler); }
  /// Calls of `method` so far.
  int callCount(const std::string& method) const;

  /// Starts the module (the player loads the first scene), once; the first frame does it too.
  void start();
  /// One frame, then the tasks the host's UI thread was given.
  void frame();
  /// Runs frames until `seconds` of unscaled time have passed.
  void run(double seconds);
  /// Runs frames until the module calls `method` once more; false when `seconds` pass first.
  bool runUntilCall(const std::string& method, double seconds);

 private:
  void teardown();
  void emit(const std::string& line);
  void called(const std::string& method, const std::vector<JavaValue>& args);

  SessionOptions options_;
  LineSink sink_;
  CallHandler handler_;
  std::unique_ptr<Player> player_;
  std::shared_ptr<DesktopHost> host_;
  mutable std::mutex mutex_;  // guards answers_ and callCounts_: calls come from other threads too
  std::map<std::string, std::vector<Message>> answers_;
  std::map<std::string, int> callCounts_;
  int logSink_ = 0;
  bool started_ = false;
};

}  // namespace vantrel::app
