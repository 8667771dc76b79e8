/*
 * Runs the module in a Player within this process and plays the host app around it. Each frame
 * steps the player and then the host's UI tasks; a call from the module passes through called,
 * which reports it to the sink, counts it, gives it to the handler and sends the prepared answers
 * back as messages. The constructor changes settings of the whole process, such as the Java bridge
 * and the renderer's flags, and teardown sets them back, so two sessions must not overlap.
 */
#include "app/host_session.h"

#include <optional>

#include "app/script_paths.h"
#include "app/system_fonts.h"

#include "engine/assets/font_fallback.h"
#include "engine/audio/audio_system.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/player.h"
#include "app/desktop_host.h"
#include "engine/render/renderer.h"
#include "module/module.h"

namespace vantrel::app {

Json callArgsJson(const std::vector<JavaValue>& args) {
  Json a = Json::array();
  for (const auto& v : args) {
    if (auto s = std::get_if<std::string>(&v)) a.push_back(*s);
    else if (auto b = std::get_if<bool>(&v)) a.push_back(*b);
    else if (auto i = std::get_if<int>(&v)) a.push_back(*i);
    else if (auto o = std::get_if<std::shared_ptr<JavaObject>>(&v)) a.push_back(*o ? Json((*o)->className()) : Json());
    else a.push_back(nullptr);
  }
  return a;
}

std::string escapeLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

namespace {

// The engine's fallback fonts for a session. They stay for the process (a later session with the
// same setting keeps the fonts already opened).
void setFallbackFonts(const std::vector<std::string>& paths) {
  static std::optional<std::vector<std::string>> current;
  // An unset optional differs even from an empty list, so the first call always sets the fonts.
  if (current == paths) return;
  current = paths;
  if (paths.empty())
    FontFallback::setSourceProvider(systemFallbackFonts);
  else
    FontFallback::setSources(paths);
}

}  // namespace

HostSession::HostSession(const SessionOptions& options, LineSink sink) : options_(options), sink_(std::move(sink)) {
  try {
    if (!options_.dataDir.empty()) Application::setPersistentDataPath(options_.dataDir);
    module::resetState();
    std::unique_ptr<FrameClock> clock;
    // The export passes 1/60 for fixed steps and 0 for real time.
    if (options_.step > 0) clock = std::make_unique<FixedStepClock>(options_.step);
    else clock = std::make_unique<RealTimeClock>();
    player_ = std::make_unique<Player>(std::move(clock));
    player_->screenWidth = options_.screenWidth;
    player_->screenHeight = options_.screenHeight;
    setFallbackFonts(options_.fallbackFonts);
    if (options_.window) {
      Renderer::setPresentToWindow(true);
    } else {
      // Nobody sees an off-screen run until it asks for a screenshot (or records).
      Renderer::setDrawOnlyWhenWatched(true);
    }
    if (options_.realtimeAudio) audio::AudioSystem::instance().startRealtime();
    setLogToStderr(false);
    // The sink holds a pointer to this session, so teardown has to remove it.
    logSink_ = addLogSink([this](const std::string& line) { emit("log " + escapeLine(line)); });
    if (!options_.noHost) {
      host_ = DesktopHost::create();
      host_->onCall([this](const std::string& m, const std::vector<JavaValue>& a) { called(m, a); });
      host_->onEvent([this](const std::string& kind, const std::string& text) {
        emit("host " + kind + ' ' + escapeLine(text));
      });
      // Set once both handlers are in place, so that no call or event goes unheard.
      setJavaBridge(host_);
    } else {
      setJavaBridge(nullptr);
    }
    module::registerScenes(*player_);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the settings changed so far are put
    // back here.
    teardown();
    throw;
  }
}

HostSession::~HostSession() { teardown(); }

void HostSession::teardown() {
  // The player goes first, while the log sink is still there for anything its destruction logs.
  player_.reset();
  if (logSink_) removeLogSink(logSink_);
  logSink_ = 0;
  setLogToStderr(true);
  Renderer::setDrawOnlyWhenWatched(false);
  if (options_.window) Renderer::setPresentToWindow(false);
  if (options_.realtimeAudio) audio::AudioSystem::instance().stopRealtime();
  setJavaBridge(nullptr);
  module::resetState();
}

void HostSession::emit(const std::string& line) {
  if (sink_) sink_(line);
}

void HostSession::called(const std::string& method, const std::vector<JavaValue>& args) {
  emit("call " + method + ' ' + formatValue(callArgsJson(args)));
  {
    std::lock_guard lock(mutex_);
    ++callCounts_[method];
  }
  // The lock is free here, so the handler may use answer or callCount itself. The answers are
  // looked up afterwards, so one it adds already serves this call.
  if (handler_) handler_(method, args);
  std::vector<Message> replies;
  {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(method);
    if (it != answers_.end()) replies = it->second;
  }
  for (const Message& m : replies) player_->SendMessage(m.object, m.operation, m.argument);
}

void HostSession::send(const Message& m) { player_->SendMessage(m.object, m.operation, m.argument); }

// Answers add up: the export gives two for SaveVideo, and each such call sends both in that order.
void HostSession::answer(const std::string& method, const Message& m) {
  std::lock_guard lock(mutex_);
  answers_[method].push_back(m);
}

void HostSession::fail(const std::string& method) {
  if (host_) host_->removeMethod(method);
}

int HostSession::callCount(const std::string& method) const {
  // The lock is needed because calls may come from another thread, such as the recorder's.
  std::lock_guard lock(mutex_);
  auto it = callCounts_.find(method);
  return it == callCounts_.end() ? 0 : it->second;
}

// Put off until the first frame or run, so answers and handlers set before then are ready when the
// module starts.
void HostSession::start() {
  if (started_) return;
  started_ = true;
  module::start(*player_);
}

void HostSession::frame() {
  start();
  player_->frame();
  if (host_) host_->runUiTasks();
}

void HostSession::run(double seconds) {
  start();
  // Sixty steps of 1/60 s can add up to a hair under 1 s; the slack prevents a 61st frame.
  const double until = player_->unscaledTime() + seconds - 1e-9;
  while (player_->unscaledTime() < until) frame();
}

bool HostSession::runUntilCall(const std::string& method, double seconds) {
  start();
  // Counted after start, so a call made while the module starts does not end the wait.
  const int before = callCount(method);
  const double until = player_->unscaledTime() + seconds;
  while (callCount(method) == before) {
    // The count is checked before the time, so a call in the last frame allowed still gives true.
    if (player_->unscaledTime() >= until - 1e-9) return false;
    frame();
  }
  return true;
}

}  // namespace vantrel::app
