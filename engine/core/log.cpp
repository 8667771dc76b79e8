/*
 * Delivers each log line to stderr, to the added files and to the registered sinks, all held in
 * one shared state behind one mutex. logLine keeps that mutex for the whole delivery, so lines
 * from different threads do not mix, and a sink must not call back into these functions.
 * LogCapture is itself a sink that stores lines under its own lock, taken after the shared one.
 */
#include "engine/core/log.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <memory>

namespace vantrel {
namespace {

struct LogState {
  std::mutex mutex;
  std::map<int, LogSink> sinks;
  int nextId = 1;
  bool toStderr = true;
  std::vector<std::shared_ptr<std::ofstream>> files;
};

LogState& state() {
  static LogState* s = new LogState();  // never destroyed: threads may log during shutdown
  return *s;
}

}  // namespace

void logLine(std::string_view text) {
  LogState& s = state();
  std::string line(text);
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.toStderr) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
  for (auto& f : s.files) *f << line << '\n' << std::flush;
  for (auto& [id, sink] : s.sinks) sink(line);
}

int addLogSink(LogSink sink) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Ids only count up, so an id that was removed does not come to mean another sink.
  int id = s.nextId++;
  s.sinks.emplace(id, std::move(sink));
  return id;
}

void removeLogSink(int id) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sinks.erase(id);
}

void setLogToStderr(bool on) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.toStderr = on;
}

bool addLogFile(const std::string& path) {
  // Append mode keeps what the file already holds. A failed open registers nothing.
  auto f = std::make_shared<std::ofstream>(path, std::ios::app);
  if (!*f) return false;
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.files.push_back(std::move(f));
  return true;
}

LogCapture::LogCapture() {
  id_ = addLogSink([this](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  });
}

// Sinks run under the shared mutex, so once removal returns, no call can still be using this
// object.
LogCapture::~LogCapture() { removeLogSink(id_); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::has(std::string_view line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_)
    if (l == line) return true;
  return false;
}

bool LogCapture::contains(std::string_view part) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

std::string currentExceptionMessage() {
  try {
    // Rethrows the exception being handled in order to inspect it, so call this only from a catch
    // block; with none active, it terminates the program.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace vantrel
